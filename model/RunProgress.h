#pragma once

#include <cstdint>

namespace vandrel {

// Where a run's act phase stands: the actions and the bytes of copies done, of those planned.
struct RunProgress {
    std::uint64_t actionsDone = 0;
    std::uint64_t actionsPlanned = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesPlanned = 0;
};

}  // namespace vandrel

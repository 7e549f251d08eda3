#include "support/FileSizeLimit.h"

namespace vandrel::testing {

// Windows has no per-process limit on file sizes: Active() stays false.
ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
    (void)bytes;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() = default;

}  // namespace vandrel::testing

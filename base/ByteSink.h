#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vandrel {

// Where the bytes of a file being written go. The platform's sink writes to an open file; tests
// put a decorator in front of it that fails after a number of bytes, as a full disk would.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all of `bytes`; false with a reason in `error` when they could not all be written.
    virtual bool Write(std::string_view bytes, std::string& error) = 0;
};

}  // namespace vandrel

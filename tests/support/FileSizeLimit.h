#pragma once

#include <cstdint>

namespace vandrel::testing {

// A real "disk full" for every file this process writes while the object lives: no file can
// grow beyond `bytes` (POSIX: RLIMIT_FSIZE, writes then fail with EFBIG). Active() is false
// where the platform has no such limit; tests then skip. Keep checks (their output) after it
// ends.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool Active() const { return active_; }

  private:
    bool active_ = false;
    std::uint64_t oldSoft_ = 0;
    std::uint64_t oldHard_ = 0;
    void (*oldSignal_)(int) = nullptr;
};

}  // namespace vandrel::testing

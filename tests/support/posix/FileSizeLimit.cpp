#include "support/FileSizeLimit.h"

#include <signal.h>
#include <sys/resource.h>

namespace vandrel::testing {

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) {
        return;
    }
    oldSoft_ = old.rlim_cur;
    oldHard_ = old.rlim_max;
    rlimit limit = old;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (active_) {
        // Without this the kernel ends the process at the first write beyond the limit.
        oldSignal_ = signal(SIGXFSZ, SIG_IGN);
    }
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    if (active_) {
        const rlimit old{static_cast<rlim_t>(oldSoft_), static_cast<rlim_t>(oldHard_)};
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldSignal_);
    }
}

}  // namespace vandrel::testing

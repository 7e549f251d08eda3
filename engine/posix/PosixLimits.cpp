#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <thread>

#include "engine/PlatformLimits.h"

namespace vandrel {

std::size_t OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

unsigned CopyThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 2 : (cores > 16 ? 16 : cores);
}

void ShareAllocatorPools() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void PrepareOpenFileTable() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    // Enough for the waiting folders' two handles each, the walks, the listings ahead and
    // the copies in flight; no more, so that a child process inherits a modest limit.
    constexpr rlim_t kWanted = 16384;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > limit.rlim_cur)) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kWanted ? kWanted : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    // The table grows to a power of two above the highest number used; closing the number
    // keeps the table as large.
    const rlim_t top =
        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 8192 ? 8192 : limit.rlim_cur;
    if (top > 1) {
        const int high = static_cast<int>(top) - 1;
        if (dup2(STDERR_FILENO, high) == high) {
            close(high);
        }
    }
}

bool PlatformFoldsLetterCase() {
    return false;
}

}  // namespace vandrel

#include <sys/resource.h>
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

bool PlatformFoldsLetterCase() {
    return false;
}

}  // namespace vandrel

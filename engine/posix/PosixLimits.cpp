#include <sys/resource.h>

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

}  // namespace vandrel

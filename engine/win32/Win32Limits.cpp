#include <thread>

#include "engine/PlatformLimits.h"

namespace vandrel {

// Windows has no small per-process handle limit.
std::size_t OpenFileLimit() {
    return 16384;
}

unsigned CopyThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 2 : (cores > 16 ? 16 : cores);
}

// The process heap is shared by every thread already.
void ShareAllocatorPools() {}

// Handles live in a table the kernel grows without such a cost.
void PrepareOpenFileTable() {}

bool PlatformFoldsLetterCase() {
    return true;
}

}  // namespace vandrel

#pragma once

#include <cstddef>

namespace vandrel {

// How many files and folders this process may hold open at once.
std::size_t OpenFileLimit();

// How many threads a run's act phase copies on: sized to the machine.
unsigned CopyThreads();

// True where file names never differ in letter case alone (Windows): exclusion patterns then
// ignore letter case whatever the run's case option.
bool PlatformFoldsLetterCase();

// Called once at the start of the process, before any thread: the run's threads share a few
// allocator pools instead of each keeping one of its own, which on a small run is a fifth of the
// memory it takes.
void ShareAllocatorPools();

// Called once at the start of the process, before any thread: raises the soft limit of open
// files to the hard one and makes the process's table of descriptors as large as a run will
// use. A threaded process that grows the table waits for the kernel's grace period each time,
// which a run holding thousands of folders open would otherwise pay again and again.
void PrepareOpenFileTable();

}  // namespace vandrel

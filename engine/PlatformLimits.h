#pragma once

#include <cstddef>

namespace vandrel {

// How many files and folders this process may hold open at once.
std::size_t OpenFileLimit();

// How many threads a run's act phase copies on: sized to the machine.
unsigned CopyThreads();

}  // namespace vandrel

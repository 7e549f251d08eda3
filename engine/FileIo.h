#pragma once

#include <cstdio>
#include <string>

namespace vandrel {

// Whole-file services of the platform for the two text files the program keeps (settings and
// report). Paths are UTF-8; Windows converts them at its boundary.

// fopen with a UTF-8 path. `denyWrite` asks that other programs may read but not write the file
// while it is open, where the platform can enforce it (Windows).
std::FILE* OpenFile(const std::string& path, const char* mode, bool denyWrite = false);

// The folder of the running program file, with a final separator, or empty when unknown.
std::string ProgramFolder();

}  // namespace vandrel

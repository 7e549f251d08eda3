#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vandrel {

// Whole-file services of the platform for the two text files the program keeps (settings and
// report). Paths are UTF-8; Windows converts them at its boundary.

// fopen with a UTF-8 path. `denyWrite` asks that other programs may read but not write the file
// while it is open, where the platform can enforce it (Windows).
std::FILE* OpenFile(const std::string& path, const char* mode, bool denyWrite = false);

// The folder of the running program file, with a final separator, or empty when unknown.
std::string ProgramFolder();

// The two text files as the platform stores them. POSIX: UTF-8 as it is. Windows: a file that
// starts with a UTF-8 BOM or is valid UTF-8 reads as UTF-8, any other as the system ANSI code
// page (CP932 on Japanese Windows), so a file of an earlier version loads unchanged; text is
// written in the ANSI code page when every character round-trips through it, else as UTF-8
// with a BOM. Decoding drops the BOM.
std::string DecodeStoredText(std::string_view stored);
std::string EncodeStoredText(std::string_view text);

}  // namespace vandrel

#pragma once

#include <cstdint>
#include <string_view>

#include "base/win32/Windows.h"
#include "engine/FileSystem.h"

namespace vandrel::win32 {

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC; FileTime holds seconds and
// nanoseconds since the Unix epoch. A zero FILETIME is a time the file system does not keep.
FileTime ToFileTime(const FILETIME& time);
// False when the time lies before 1601 or beyond what a FILETIME holds.
bool FromFileTime(const FileTime& time, FILETIME& result);

// The step in nanoseconds in which a file system of this name, as the volume reports it, keeps
// write times: 2 s for FAT, FAT16 and FAT32, 10 ms for exFAT, 100 ns (a FILETIME's tick) for
// every other.
std::int64_t WriteTimeStep(std::wstring_view fileSystemName);

}  // namespace vandrel::win32

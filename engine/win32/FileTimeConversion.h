#pragma once

#include "engine/FileSystem.h"
#include "base/win32/Windows.h"

namespace vandrel::win32 {

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC; FileTime holds seconds and
// nanoseconds since the Unix epoch. A zero FILETIME is a time the file system does not keep.
FileTime ToFileTime(const FILETIME& time);
// False when the time lies before 1601 or beyond what a FILETIME holds.
bool FromFileTime(const FileTime& time, FILETIME& result);

}  // namespace vandrel::win32

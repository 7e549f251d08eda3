#pragma once

#include <string>
#include <string_view>

#include "base/win32/Windows.h"

namespace vandrel::win32 {

// Opens, creates, deletes and renames entries relative to an open folder handle through the
// native calls of ntdll (resolved at run time), so that an operation reaches the entry of
// that very folder whatever happened to the folder's path meanwhile, and a name is taken as
// it is: no trailing dot or space stripped, no reserved device name (CON, NUL.txt) mapped.
// Failures leave the Win32 error code in GetLastError.

// What NtCreateFile is to do when the entry exists or does not.
enum class NtDisposition : ULONG { Open = 1, Create = 2 };

// Whether an open stops at a reparse point (a link or junction is opened as itself) or is led
// on by it, as to the content of a cloud placeholder.
enum class NtReparse { OpenItself, Follow };

// Create options of NtCreateFile.
inline constexpr ULONG kNtDirectoryFile = 0x00000001;
inline constexpr ULONG kNtSequentialOnly = 0x00000004;
inline constexpr ULONG kNtNonDirectoryFile = 0x00000040;

// `name` below `directory` (a single entry name; empty opens the folder itself). Synchronous
// I/O, backup semantics, names compared without regard to letter case. INVALID_HANDLE_VALUE
// on failure.
HANDLE OpenAt(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG share,
              NtDisposition disposition, ULONG options, ULONG attributes = 0,
              NtReparse reparse = NtReparse::OpenItself);

// Deletes the entry open as `file` (opened with DELETE access): with POSIX semantics where the
// volume offers them (the name goes at once, even while others hold the entry open), else
// when the last handle closes. A read-only file and a folder that is not empty fail.
bool DeleteByHandle(HANDLE file);

// Renames the entry open as `file` (opened with DELETE access) to `name` in `directory`,
// replacing an existing file of that name when `replace` is set.
bool RenameByHandle(HANDLE file, HANDLE directory, std::wstring_view name, bool replace);

}  // namespace vandrel::win32

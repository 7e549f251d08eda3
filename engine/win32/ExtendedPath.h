#pragma once

#include <string>
#include <string_view>

namespace vandrel::win32 {

// The `\\?\` form of a path (`\\?\UNC\server\share\...` for a share), which the system takes
// as written: absolute, `.` and `..` resolved and `/` read as `\` here, but no trailing dot or
// space stripped and no reserved device name (CON, NUL.txt) mapped, so an entry is reached by
// its own name; long paths need the form anyway. A relative or drive-relative path is made
// absolute from the current folder. A path already in `\\?\` or `\\.\` form stays as it is.
std::wstring ExtendedPath(std::string_view path);

}  // namespace vandrel::win32

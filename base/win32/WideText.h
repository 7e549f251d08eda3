#pragma once

#include <string>
#include <string_view>

namespace vandrel::win32 {

// UTF-8 <-> UTF-16 at the boundary of the wide-character API. A Windows name may hold a lone
// surrogate; it travels as its three-byte form (WTF-8) and comes back unchanged, so no file
// name is ever lost. Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// True when `text` is valid UTF-8 (surrogate code points excluded).
bool IsValidUtf8(std::string_view text);

// The form of a path for the wide API: as given below 248 characters (the limit
// CreateDirectoryW puts on an ordinary path), else absolute in the `\\?\` long-path form,
// which also lifts the 260-character limit of every other call.
std::wstring NativePath(std::string_view path);

}  // namespace vandrel::win32

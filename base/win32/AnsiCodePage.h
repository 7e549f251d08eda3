#pragma once

#include <string>
#include <string_view>

namespace vandrel::win32 {

// The system ANSI code page (CP932 on Japanese Windows) for the two text files.

// Encodes `text` (UTF-16) in the ANSI code page; false when a character does not round-trip.
bool EncodeAnsi(std::wstring_view text, std::string& encoded);
// Decodes ANSI code-page bytes.
std::wstring DecodeAnsi(std::string_view bytes);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace vandrel::win32

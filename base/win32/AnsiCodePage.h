#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::win32 {

// The system ANSI code page (CP932 on Japanese Windows) for the two text files. Texts of any
// size: the conversions go in pieces that fit the int counts of the Windows calls.

// Encodes `text` (UTF-16) in the ANSI code page; false when a character does not round-trip.
bool EncodeAnsi(std::wstring_view text, std::string& encoded);
// Decodes ANSI code-page bytes.
std::wstring DecodeAnsi(std::string_view bytes);
// True when `bytes` hold no sequence that the code page cannot decode.
bool IsValidAnsi(std::string_view bytes);

// The length of the longest prefix of `bytes` that ends after a byte below 0x40, 0 when there
// is none. Such a byte is always a character of its own, in UTF-8 and in the double-byte code
// pages alike (their second bytes start at 0x40), so text cut there decodes piece by piece as
// it does whole.
std::size_t CharacterBoundary(std::string_view bytes);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace vandrel::win32

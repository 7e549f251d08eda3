#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// Decodes one UTF-8 character at `at` into `code` and returns its length; 0 for bytes that are
// no character: a bad lead or continuation byte, a sequence cut short, an overlong form, a code
// point above U+10FFFF. With `allowSurrogates`, the three-byte form of a lone surrogate
// (WTF-8, which Windows names may need) is accepted; otherwise it is no character either.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& code, bool allowSurrogates);

// Appends the UTF-8 form of `code` (at most U+10FFFF) to `out`.
void EncodeUtf8(char32_t code, std::string& out);

}  // namespace vandrel

/*
 * Converts between UTF-8 bytes and code points, one character per call. The decoder takes the
 * payload bits of the lead byte, shifts in six more from each continuation byte and judges the
 * finished code point; the encoder does the reverse and appends. Neither keeps state, so a caller
 * walks a text by adding the returned length to its position.
 */
#include "base/Utf8.h"

namespace vandrel {

// `at` must be below text.size(), as the lead byte is read unchecked. `code` may already hold a
// partial value when 0 is returned.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& code,
                       bool allowSurrogates) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and F5 upwards only codes above U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // E2 82 AC: 2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // E0 80 80 gives 0, below the three-byte minimum 0x800, so it is refused as overlong.
    if (code < minimum || code > 0x10FFFF) {
        return 0;
    }
    if (code >= 0xD800 && code <= 0xDFFF && !allowSurrogates) {
        return 0;
    }
    return length;
}

void EncodeUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace vandrel

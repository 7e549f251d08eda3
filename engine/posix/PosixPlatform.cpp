/*
 * Supplies the POSIX side of three platform services: the path separator, the closing of a native
 * handle and the lower-casing of names. Folding walks a name once: ASCII letters are lowered by
 * arithmetic, other characters are decoded to a code point, lowered by the C library and encoded
 * again. The lowering goes through a locale object of its own, so the locale set for the process
 * does not change the result.
 */
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include "engine/FileHandle.h"
#include "engine/PathText.h"

namespace vandrel {

const char kPathSeparator = '/';

bool CloseNativeHandle(std::intptr_t native) {
    return close(static_cast<int>(native)) == 0;
}

namespace {

// Decodes one UTF-8 character at `at`; 0 length for an invalid sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; the check also keeps the loop below
    // from reading past it.
    if (at + length > text.size()) {
        return 0;
    }
    // Each continuation byte adds six bits: for C3 89 the lead leaves 0x03, and (0x03 << 6) | 0x09
    // gives 0xC9, É.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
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

// Created on the first call and kept for the life of the process; null when the system has no such
// locale, which the caller has to check.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string FoldLetterCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    const locale_t locale = Utf8Locale();
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char lead = static_cast<unsigned char>(name[at]);
        if (lead < 0x80) {
            folded += (lead >= 'A' && lead <= 'Z') ? static_cast<char>(lead + ('a' - 'A'))
                                                   : static_cast<char>(lead);
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(name, at, code);
        // An invalid byte, or a non-ASCII one when there is no locale, is copied as it stands and
        // the walk moves on by one, so no byte of the name is lost.
        if (length == 0 || locale == static_cast<locale_t>(0)) {
            folded += name[at];
            ++at;
            continue;
        }
        const wint_t lower = towlower_l(static_cast<wint_t>(code), locale);
        EncodeUtf8(static_cast<char32_t>(lower), folded);
        // Advances by the length read, since the lower-case form may take a different number of
        // bytes.
        at += length;
    }
    return folded;
}

}  // namespace vandrel

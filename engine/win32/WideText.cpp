/*
 * Converts text between UTF-8 and UTF-16 and builds path strings that Windows accepts beyond its
 * usual length limit. Widen and IsValidUtf8 share one decoder but differ in strictness: Widen lets
 * lone surrogates through, since Narrow writes them for file names that hold them, while
 * IsValidUtf8 refuses them. Neither conversion fails; bytes that cannot be decoded become U+FFFD.
 */
#include "engine/win32/WideText.h"

#include <vector>

#include "engine/win32/Windows.h"

namespace vandrel::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at `at`. Returns its length, 0 for bytes that are no character.
// With `allowSurrogates`, the three-byte form of a lone surrogate is accepted.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& code, bool allowSurrogates) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, 0xF5 and above only codes past U+10FFFF, and
    // 0x80 to 0xBF are continuation bytes, so none of them may lead.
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
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 for zero, and codes past the end of Unicode, such
    // as F4 90 80 80 (0x110000).
    if (code < minimum || code > 0x10FFFF) {
        return 0;
    }
    if (code >= 0xD800 && code <= 0xDFFF && !allowSurrogates) {
        return 0;
    }
    return length;
}

void Encode(char32_t code, std::string& out) {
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

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::wstring Widen(std::string_view text) {
    std::wstring wide;
    // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        std::size_t length = Decode(text, at, code, true);
        if (length == 0) {
            code = kReplacement;
            // Skipping a single byte lets decoding resume at the next possible lead; a cut-off E2
            // 82 thus gives two replacement characters.
            length = 1;
        }
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
        at += length;
    }
    return wide;
}

std::string Narrow(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size() * 3 / 2);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const wchar_t unit = text[at];
        // A surrogate without its partner falls to the other branch and is written as three bytes,
        // which Widen turns back into the same unit.
        if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
            const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                  (static_cast<char32_t>(text[at + 1]) - 0xDC00);
            Encode(code, narrow);
            ++at;
        } else {
            Encode(static_cast<char32_t>(unit), narrow);
        }
    }
    return narrow;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Decode(text, at, code, false);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::wstring NativePath(std::string_view path) {
    std::wstring wide = Widen(path);
    // CreateDirectoryW stops at 248 characters, sooner than the 260 of MAX_PATH.
    constexpr std::size_t kOrdinaryLimit = 248;
    if (wide.size() < kOrdinaryLimit || wide.starts_with(L"\\\\?\\") ||
        wide.starts_with(L"\\\\.\\")) {
        return wide;
    }
    // Windows does not normalise a path behind `\\?\`, so it must be made absolute first, with
    // dots resolved and slashes turned. This call returns the size needed, terminator included.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::vector<wchar_t> full(needed + 1);
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the length excludes the terminator; a value as large as the buffer means that the
    // path no longer fits.
    if (length == 0 || length >= full.size()) {
        return wide;
    }
    std::wstring absolute(full.data(), length);
    // `\\server\share\f` loses its two backslashes and becomes `\\?\UNC\server\share\f`.
    if (absolute.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    }
    return L"\\\\?\\" + absolute;
}

}  // namespace vandrel::win32

/*
 * Converts between UTF-8 and the UTF-16 that the wide Windows calls take, and prepares paths for
 * those calls. Widen and Narrow let a lone surrogate through while IsValidUtf8 refuses it, so text
 * narrowed from one fails that check. NativePath builds on Widen and asks Windows for the absolute
 * path only when the widened one is long.
 */
#include "base/win32/WideText.h"

#include <vector>

#include "base/Utf8.h"
#include "base/win32/Windows.h"

namespace vandrel::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::wstring Widen(std::string_view text) {
    std::wstring wide;
    // Enough for any input: one to three bytes give one unit, four bytes give two.
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        std::size_t length = DecodeUtf8(text, at, code, /*allowSurrogates=*/true);
        if (length == 0) {
            code = kReplacement;
            // Skipping a single byte keeps the loop moving and resumes at the next one, so each
            // undecodable byte yields its own U+FFFD.
            length = 1;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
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
        if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
            const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                  (static_cast<char32_t>(text[at + 1]) - 0xDC00);
            EncodeUtf8(code, narrow);
            ++at;
        } else {
            EncodeUtf8(static_cast<char32_t>(unit), narrow);
        }
    }
    return narrow;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(text, at, code, /*allowSurrogates=*/false);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::wstring NativePath(std::string_view path) {
    std::wstring wide = Widen(path);
    constexpr std::size_t kOrdinaryLimit = 248;
    if (wide.size() < kOrdinaryLimit || wide.starts_with(L"\\\\?\\") ||
        wide.starts_with(L"\\\\.\\")) {
        return wide;
    }
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    // The second call returns the length without the terminator; one that reaches the buffer's
    // size means the path grew between the two calls.
    std::vector<wchar_t> full(needed + 1);
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return wide;
    }
    std::wstring absolute(full.data(), length);
    // `\\server\share` becomes `\\?\UNC\server\share`: its two leading backslashes give way to the
    // prefix.
    if (absolute.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    }
    return L"\\\\?\\" + absolute;
}

}  // namespace vandrel::win32

#include <vector>

#include "base/FileIo.h"
#include "base/win32/AnsiCodePage.h"
#include "base/win32/StoredEncoding.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {

std::string ProgramFolder() {
    // Grows the buffer until the whole path fits: a program deep in a long path still finds
    // its folder.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            const std::wstring path(buffer.data(), length);
            const std::size_t separator = path.find_last_of(L'\\');
            if (separator == std::wstring::npos) {
                return {};
            }
            return win32::Narrow(std::wstring_view(path).substr(0, separator + 1));
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string DecodeStoredText(std::string_view stored) {
    TextForm form = TextForm::Native;
    return DecodeStoredText(stored, form);
}

std::string DecodeStoredText(std::string_view stored, TextForm& form) {
    if (stored.starts_with(win32::kUtf16LeBom)) {
        form = TextForm::Utf16LeWithBom;
        return win32::Narrow(win32::DecodeUtf16Le(stored.substr(win32::kUtf16LeBom.size())));
    }
    if (stored.starts_with(win32::kUtf8Bom)) {
        form = TextForm::Utf8WithBom;
        return std::string(stored.substr(win32::kUtf8Bom.size()));
    }
    win32::StoredEncoding encoding;
    encoding.Add(stored);
    if (encoding.IsUtf8()) {
        form = TextForm::Utf8;
        return std::string(stored);
    }
    form = TextForm::Native;
    return win32::Narrow(win32::DecodeAnsi(stored));
}

std::string EncodeStoredText(std::string_view text, TextForm form) {
    switch (form) {
        case TextForm::Utf16LeWithBom:
            return std::string(win32::kUtf16LeBom) + win32::EncodeUtf16Le(win32::Widen(text));
        case TextForm::Utf8WithBom:
            return std::string(win32::kUtf8Bom) + std::string(text);
        case TextForm::Utf8:
            // Without its mark only while it reads back as UTF-8 (or as the same ASCII): text
            // of two-byte characters alone would read as the code page.
            if (DecodeStoredText(text) == text) {
                return std::string(text);
            }
            return std::string(win32::kUtf8Bom) + std::string(text);
        case TextForm::Native:
            break;
    }
    // The code page, unless its bytes would read back as UTF-8 (a kanji and a half-width
    // katakana can make a valid three-byte UTF-8 character): what is written reads as itself.
    std::string encoded;
    if (win32::EncodeAnsi(win32::Widen(text), encoded) && DecodeStoredText(encoded) == text) {
        return encoded;
    }
    return std::string(win32::kUtf8Bom) + std::string(text);
}

}  // namespace vandrel

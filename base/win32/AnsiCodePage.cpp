#include "base/win32/AnsiCodePage.h"

#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel::win32 {

bool EncodeAnsi(std::wstring_view text, std::string& encoded) {
    encoded.clear();
    if (text.empty()) {
        return true;
    }
    const int size = static_cast<int>(text.size());
    if (GetACP() == CP_UTF8) {
        // The code page is UTF-8 itself; only a lone surrogate has no place in it.
        const std::string utf8 = Narrow(text);
        if (!IsValidUtf8(utf8)) {
            return false;
        }
        encoded = utf8;
        return true;
    }
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                           0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
        return false;
    }
    encoded.resize(static_cast<std::size_t>(length));
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, encoded.data(), length,
                            nullptr, &usedDefault) != length ||
        usedDefault) {
        return false;
    }
    // Some code pages map a character to bytes that read back as another one.
    return DecodeAnsi(encoded) == text;
}

std::wstring DecodeAnsi(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring decoded(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, decoded.data(), length);
    return decoded;
}

}  // namespace vandrel::win32

#include "base/win32/StoredEncoding.h"

#include "base/win32/AnsiCodePage.h"
#include "base/win32/WideText.h"

namespace vandrel::win32 {

void StoredEncoding::Add(std::string_view piece) {
    if (validUtf8_ && !IsValidUtf8(piece)) {
        validUtf8_ = false;
    }
    if (!validUtf8_) {
        return;  // the code page it is, whatever else the bytes hold
    }
    if (!longUtf8_) {
        for (const char c : piece) {
            // In valid UTF-8 a byte from 0xE0 leads a character of three or four bytes.
            if (static_cast<unsigned char>(c) >= 0xE0) {
                longUtf8_ = true;
                break;
            }
        }
    }
    if (!longUtf8_ && validAnsi_ && !IsValidAnsi(piece)) {
        validAnsi_ = false;
    }
}

std::wstring DecodeUtf16Le(std::string_view bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

std::string EncodeUtf16Le(std::wstring_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<unsigned>(text[i]);
        bytes[2 * i] = static_cast<char>(unit & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
}

}  // namespace vandrel::win32

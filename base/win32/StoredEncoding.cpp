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

}  // namespace vandrel::win32

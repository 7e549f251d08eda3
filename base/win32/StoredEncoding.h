#pragma once

#include <string>
#include <string_view>

namespace vandrel::win32 {

// Notepad's "Unicode": UTF-16 little-endian after this mark, which Windows' own settings-file
// functions read as well.
inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// UTF-16LE bytes (without the mark) to UTF-16 and back. An odd last byte holds no character
// and is dropped.
std::wstring DecodeUtf16Le(std::string_view bytes);
std::string EncodeUtf16Le(std::wstring_view text);

// How the bytes of a stored text file without a BOM are read, decided from what they hold,
// piece by piece (pieces cut at CharacterBoundary): as UTF-8 when they are valid UTF-8 and
// either hold a character of three or more bytes or are no valid code-page text; otherwise in
// the ANSI code page. Every Japanese character takes three bytes in UTF-8, while the
// half-width katakana of CP932, one byte each, pair up into valid two-byte UTF-8 (ﾏｲﾃｽ,
// CF B2 C3 BD, reads as the Greek and Latin ϲý), so a file of an earlier version loads as it
// was written.
class StoredEncoding {
  public:
    void Add(std::string_view piece);
    bool IsUtf8() const { return validUtf8_ && (longUtf8_ || !validAnsi_); }
    // True once no later piece can change the answer: the bytes are no UTF-8.
    bool IsDecided() const { return !validUtf8_; }

  private:
    bool validUtf8_ = true;
    bool longUtf8_ = false;
    bool validAnsi_ = true;
};

}  // namespace vandrel::win32

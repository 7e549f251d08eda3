#include "base/win32/AnsiCodePage.h"

#include <climits>

#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel::win32 {
namespace {

// The largest piece handed to one conversion call, well inside an int even when its
// conversion grows it.
constexpr std::size_t kPiece = std::size_t{1} << 28;

// The next piece of `bytes`: whole characters, at most kPiece bytes where a boundary allows.
std::string_view NextBytes(std::string_view bytes) {
    if (bytes.size() <= kPiece) {
        return bytes;
    }
    const std::size_t cut = CharacterBoundary(bytes.substr(0, kPiece));
    return bytes.substr(0, cut != 0 ? cut : kPiece);
}

// The next piece of `text`, never between the two halves of a surrogate pair.
std::wstring_view NextUnits(std::wstring_view text) {
    if (text.size() <= kPiece) {
        return text;
    }
    std::size_t cut = kPiece;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) {
        --cut;
    }
    return text.substr(0, cut);
}

bool EncodePiece(std::wstring_view text, std::string& encoded) {
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                           0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
        return false;
    }
    const std::size_t at = encoded.size();
    encoded.resize(at + static_cast<std::size_t>(length));
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, encoded.data() + at,
                               length, nullptr, &usedDefault) == length &&
           !usedDefault;
}

}  // namespace

std::size_t CharacterBoundary(std::string_view bytes) {
    for (std::size_t at = bytes.size(); at > 0; --at) {
        if (static_cast<unsigned char>(bytes[at - 1]) < 0x40) {
            return at;
        }
    }
    return 0;
}

bool EncodeAnsi(std::wstring_view text, std::string& encoded) {
    encoded.clear();
    if (text.empty()) {
        return true;
    }
    if (GetACP() == CP_UTF8) {
        // The code page is UTF-8 itself; only a lone surrogate has no place in it.
        const std::string utf8 = Narrow(text);
        if (!IsValidUtf8(utf8)) {
            return false;
        }
        encoded = utf8;
        return true;
    }
    for (std::wstring_view rest = text; !rest.empty();) {
        const std::wstring_view piece = NextUnits(rest);
        if (!EncodePiece(piece, encoded)) {
            encoded.clear();
            return false;
        }
        rest.remove_prefix(piece.size());
    }
    // Some code pages map a character to bytes that read back as another one.
    if (DecodeAnsi(encoded) != text) {
        encoded.clear();
        return false;
    }
    return true;
}

std::wstring DecodeAnsi(std::string_view bytes) {
    std::wstring decoded;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::string_view piece = NextBytes(rest);
        const int size = static_cast<int>(piece.size());
        const int length = MultiByteToWideChar(CP_ACP, 0, piece.data(), size, nullptr, 0);
        if (length > 0) {
            const std::size_t at = decoded.size();
            decoded.resize(at + static_cast<std::size_t>(length));
            MultiByteToWideChar(CP_ACP, 0, piece.data(), size, decoded.data() + at, length);
        }
        rest.remove_prefix(piece.size());
    }
    return decoded;
}

bool IsValidAnsi(std::string_view bytes) {
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::string_view piece = NextBytes(rest);
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, piece.data(),
                                static_cast<int>(piece.size()), nullptr, 0) <= 0) {
            return false;
        }
        rest.remove_prefix(piece.size());
    }
    return true;
}

}  // namespace vandrel::win32

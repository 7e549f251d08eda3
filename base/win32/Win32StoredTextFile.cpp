#include <io.h>
#include <share.h>

#include "base/StoredTextFile.h"
#include "base/win32/AnsiCodePage.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

std::string ReadFromStart(std::FILE* file) {
    std::string content;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return content;
    }
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, got);
    }
    return content;
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool StoredTextFile::Open(const std::string& path, bool truncate) {
    Close();
    const std::wstring native = win32::NativePath(path);
    encoding_ = Encoding::Ansi;
    if (!truncate) {
        file_ = _wfsopen(native.c_str(), L"r+b", _SH_DENYWR);
        if (file_ != nullptr) {
            // Appending goes on in the encoding the file has; a file of ASCII alone is
            // still open to the code page.
            const std::string existing = ReadFromStart(file_);
            if (existing.starts_with(win32::kUtf8Bom) ||
                (!IsAscii(existing) && win32::IsValidUtf8(existing))) {
                encoding_ = Encoding::Utf8;
            }
            if (std::ferror(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0) {
                Close();
                return false;
            }
            return true;
        }
        if (GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return false;  // it exists but cannot be opened: never replace it
        }
    }
    file_ = _wfsopen(native.c_str(), L"w+b", _SH_DENYWR);
    return file_ != nullptr;
}

bool StoredTextFile::Write(std::string_view text) {
    if (file_ == nullptr) {
        return false;
    }
    if (text.empty()) {
        return true;
    }
    if (encoding_ == Encoding::Ansi) {
        std::string encoded;
        if (win32::EncodeAnsi(win32::Widen(text), encoded)) {
            return std::fwrite(encoded.data(), 1, encoded.size(), file_) == encoded.size();
        }
        // The code page cannot hold this piece: what the file holds so far becomes UTF-8
        // with a BOM. That is never shorter than its code-page form, so writing it from the
        // start covers every old byte.
        if (std::fflush(file_) != 0) {
            return false;
        }
        const std::string existing = ReadFromStart(file_);
        if (std::ferror(file_) != 0) {
            return false;
        }
        const std::string converted =
            std::string(win32::kUtf8Bom) + win32::Narrow(win32::DecodeAnsi(existing));
        if (std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(converted.data(), 1, converted.size(), file_) != converted.size() ||
            std::fflush(file_) != 0 ||
            _chsize_s(_fileno(file_), static_cast<long long>(converted.size())) != 0 ||
            std::fseek(file_, 0, SEEK_END) != 0) {
            return false;
        }
        encoding_ = Encoding::Utf8;
    }
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

}  // namespace vandrel

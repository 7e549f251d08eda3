#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <string>

#include "base/StoredTextFile.h"
#include "base/win32/AnsiCodePage.h"
#include "base/win32/StoredEncoding.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 16;

// A stream over an open handle of a file on disk, which then belongs to the stream; the
// handle is closed when that fails.
std::FILE* Adopt(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "r+b");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}

HANDLE HandleOf(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Feeds the file from its start to `consume`, in pieces of whole characters
// (CharacterBoundary), 64-bit offsets throughout, until its end or until `consume` returns
// false. False when reading failed.
template <typename Consume>
bool ReadPieces(std::FILE* file, Consume consume) {
    if (_fseeki64(file, 0, SEEK_SET) != 0) {
        return false;
    }
    std::string pending;
    char buffer[kReadPiece];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        pending.append(buffer, got);
        std::size_t cut = win32::CharacterBoundary(pending);
        if (cut == 0 && pending.size() >= 16 * kReadPiece) {
            cut = pending.size();  // no boundary in a megabyte: not text of ours
        }
        if (cut != 0) {
            if (!consume(std::string_view(pending).substr(0, cut))) {
                return true;
            }
            pending.erase(0, cut);
        }
    }
    if (std::ferror(file) != 0) {
        return false;
    }
    if (!pending.empty()) {
        (void)consume(std::string_view(pending));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string TemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::size_t separator = path.find_last_of("\\/");
    const std::string leaf = separator == std::string::npos ? path : path.substr(separator + 1);
    return FolderOf(path) + "." + leaf + "." + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++) + ".tmp";
}

}  // namespace

bool StoredTextFile::Open(const std::string& path, Existing existing) {
    const bool truncate = existing == Existing::Truncate;
    Close();
    // Others may read it while it is open, not write it. OPEN_ALWAYS: a file that exists but
    // cannot be opened is never replaced.
    const HANDLE handle =
        CreateFileW(win32::NativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = FileError::Last(FileStep::Open);
        return false;
    }
    // Only a file on disk: a pipe or a device (CON, NUL) is refused, and never emptied.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        error_ = FileError(FileStep::Refused, 0);
        CloseHandle(handle);
        return false;
    }
    if (truncate && !SetEndOfFile(handle)) {
        error_ = FileError::Last(FileStep::Write);
        CloseHandle(handle);
        return false;
    }
    file_ = Adopt(handle);
    if (file_ == nullptr) {
        error_ = FileError::Last(FileStep::Open);
        return false;
    }
    path_ = path;
    encoding_ = Encoding::Ansi;
    if (!truncate) {
        // Appending goes on in the encoding the file has; a file of ASCII alone is still open
        // to the code page.
        char head[3] = {};
        const std::size_t got = std::fread(head, 1, sizeof head, file_);
        if (std::string_view(head, got) == win32::kUtf8Bom) {
            encoding_ = Encoding::Utf8;
        } else {
            win32::StoredEncoding stored;
            // Bytes that are no UTF-8 decide it at once: a report of an earlier version is
            // not read to its end.
            if (!ReadPieces(file_, [&](std::string_view piece) {
                    stored.Add(piece);
                    return !stored.IsDecided();
                })) {
                error_ = FileError::Last(FileStep::Read);
                Close();
                return false;
            }
            if (stored.IsUtf8()) {
                encoding_ = Encoding::Utf8;
            }
        }
    }
    if (_fseeki64(file_, 0, SEEK_END) != 0) {
        error_ = FileError::Last(FileStep::Open);
        Close();
        return false;
    }
    return true;
}

bool StoredTextFile::ConvertToUtf8() {
    if (std::fflush(file_) != 0) {
        return false;
    }
    // The text so far goes to a new file beside the old one, in UTF-8 with a BOM; the new
    // file replaces the old only when it is complete and on the disk. Until then the old
    // file is whole, whatever fails (a full disk, a crash).
    const std::wstring temporary = win32::NativePath(TemporaryBeside(path_));
    // FILE_SHARE_DELETE: it is renamed while open, and stays open as the report.
    const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::FILE* converted = Adopt(handle);
    if (converted == nullptr) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    bool ok = std::fwrite(win32::kUtf8Bom.data(), 1, win32::kUtf8Bom.size(), converted) ==
              win32::kUtf8Bom.size();
    bool written = true;
    ok = ok &&
         ReadPieces(file_,
                    [&](std::string_view piece) {
                        const std::string text = win32::Narrow(win32::DecodeAnsi(piece));
                        written =
                            std::fwrite(text.data(), 1, text.size(), converted) == text.size();
                        return written;
                    }) &&
         written;
    ok = ok && std::fflush(converted) == 0 && FlushFileBuffers(HandleOf(converted));
    const std::wstring target = win32::NativePath(path_);
    if (ok) {
        // The old file keeps its hidden or system bit in the new one.
        const DWORD old = GetFileAttributesW(target.c_str());
        if (old != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(temporary.c_str(),
                               old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
        }
        // A file open without FILE_SHARE_DELETE cannot be replaced: the old one is let go
        // first.
        std::fclose(file_);
        file_ = nullptr;
        ok = MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) {
        std::fclose(converted);
        DeleteFileW(temporary.c_str());
        if (file_ != nullptr) {
            (void)_fseeki64(file_, 0, SEEK_END);  // a write follows a read only after a seek
        }
        return false;
    }
    file_ = converted;
    encoding_ = Encoding::Utf8;
    ++replacements_;
    return _fseeki64(file_, 0, SEEK_END) == 0;
}

bool StoredTextFile::Write(std::string_view text) {
    if (file_ == nullptr) {
        error_ = FileError(FileStep::Write, ERROR_INVALID_HANDLE);
        return false;
    }
    if (text.empty()) {
        return true;
    }
    std::string encoded;
    std::string_view bytes = text;
    if (encoding_ == Encoding::Ansi) {
        if (win32::EncodeAnsi(win32::Widen(text), encoded)) {
            bytes = encoded;
        } else if (!ConvertToUtf8()) {
            // The code page cannot hold this piece and the turn into UTF-8 failed.
            error_ = FileError::Last(FileStep::Write);
            return false;
        }
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) {
        return true;
    }
    error_ = FileError::Last(FileStep::Write);
    return false;
}

}  // namespace vandrel

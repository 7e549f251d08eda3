#include <fcntl.h>
#include <io.h>

#include <string>

#include "base/FileHandle.h"
#include "base/ReplacementFile.h"
#include "base/StoredTextFile.h"
#include "base/win32/AnsiCodePage.h"
#include "base/win32/StoredEncoding.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 16;

// A stream over an open handle of a file on disk, which then belongs to the stream; the
// handle closes with `file` when that fails.
std::FILE* Adopt(FileHandle file) {
    const int fd = _open_osfhandle(file.Native(), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        return nullptr;
    }
    file.Release();
    std::FILE* stream = _fdopen(fd, "r+b");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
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

}  // namespace

bool StoredTextFile::Open(const std::string& path, Existing existing) {
    const bool truncate = existing == Existing::Truncate;
    Close();
    // Others may read it while it is open, not write it. OPEN_ALWAYS: a file that exists but
    // cannot be opened is never replaced.
    FileHandle handle(reinterpret_cast<std::intptr_t>(CreateFileW(
                          win32::NativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)),
                      path);
    if (handle.Native() == FileHandle::kNoNative) {
        error_ = FileError::Last(FileStep::Open);
        return false;
    }
    const HANDLE native = reinterpret_cast<HANDLE>(handle.Native());
    // Only a file on disk: a pipe or a device (CON, NUL) is refused, and never emptied.
    if (GetFileType(native) != FILE_TYPE_DISK) {
        error_ = FileError(FileStep::Refused, 0);
        return false;
    }
    if (truncate && !SetEndOfFile(native)) {
        error_ = FileError::Last(FileStep::Write);
        return false;
    }
    file_ = Adopt(std::move(handle));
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

FileError StoredTextFile::ConvertToUtf8() {
    if (std::fflush(file_) != 0) {
        return FileError::Last(FileStep::Flush);
    }
    // The text so far goes to a new file beside the old one, in UTF-8 with a BOM, which
    // replaces the old only when it is complete and on the disk. Until then the old file is
    // whole, whatever fails (a full disk, a crash).
    ReplacementFile converted;
    FileError error = converted.Create(path_);
    if (error) {
        error = converted.Append(win32::kUtf8Bom);
    }
    if (error && !ReadPieces(file_, [&](std::string_view piece) {
            error = converted.Append(win32::Narrow(win32::DecodeAnsi(piece)));
            return error.ok();
        })) {
        error = FileError::Last(FileStep::Read);
    }
    if (error) {
        error = converted.Flush();
    }
    if (error) {
        // A file open without FILE_SHARE_DELETE cannot be replaced: the old one is let go
        // first.
        std::fclose(file_);
        file_ = nullptr;
        error = converted.Commit(ReplacementFile::AfterCommit::KeepOpen);
    }
    if (!error) {
        if (file_ != nullptr) {
            (void)_fseeki64(file_, 0, SEEK_END);  // a write follows a read only after a seek
        }
        return error;
    }
    // The new file is the report now, open for writing on.
    file_ = Adopt(converted.TakeHandle());
    if (file_ == nullptr || _fseeki64(file_, 0, SEEK_END) != 0) {
        return FileError::Last(FileStep::Open);
    }
    encoding_ = Encoding::Utf8;
    ++replacements_;
    return {};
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
        } else if (const FileError converted = ConvertToUtf8(); !converted) {
            // The code page cannot hold this piece and the turn into UTF-8 failed.
            error_ = converted;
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

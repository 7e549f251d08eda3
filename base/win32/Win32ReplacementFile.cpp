/*
 * Replaces a file by writing the new content to a temporary file in the same folder and renaming
 * that over the target. Create settles the real target and opens the temporary file, AppendNative
 * and FlushNative fill it and push it to disk, and RenameOverTarget puts it in place.
 * RemoveTemporary gives the attempt up. The later steps rely on the names and attribute bits that
 * Create stored, and flushing before the rename keeps the target's name from leading to content
 * not yet on disk.
 */
#include <algorithm>
#include <vector>

#include "base/PathText.h"
#include "base/ReplacementFile.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

using win32::Narrow;
using win32::NativePath;

HANDLE Raw(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(file.Native());
}

// The bits of the old file that the new one takes over.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The file a write to `path` replaces: the final target when `path` is a symbolic link, so
// that the link stays a link.
std::string ResolvedTarget(const std::string& path) {
    // A path that does not exist yet, or is no reparse point, is its own target.
    const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the link is followed.
    // FILE_FLAG_BACKUP_SEMANTICS lets a link to a folder open too, which Create then refuses.
    const HANDLE opened = CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileHandle file(reinterpret_cast<std::intptr_t>(opened), path);
    if (opened == INVALID_HANDLE_VALUE) {
        return path;  // a dangling link: replace the link itself
    }
    std::vector<wchar_t> final(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(Raw(file), final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= final.size()) {
        return path;
    }
    std::wstring target(final.data(), length);
    // `\\?\UNC\server\share\f` becomes `\\server\share\f`: eight characters go and two backslashes
    // return. NativePath adds the prefix again where the length calls for it.
    if (target.starts_with(L"\\\\?\\UNC\\")) {
        target = L"\\\\" + target.substr(8);
    } else if (target.starts_with(L"\\\\?\\")) {
        target = target.substr(4);
    }
    return Narrow(target);
}

}  // namespace

FileError ReplacementFile::Create(const std::string& target) {
    target_ = ResolvedTarget(target);
    const DWORD old = GetFileAttributesW(NativePath(target_).c_str());
    targetExists_ = old != INVALID_FILE_ATTRIBUTES;
    if (targetExists_ && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileError(FileStep::Refused, 0);
    }
    targetBits_ = targetExists_ ? (old & kKeptAttributes) : 0;
    // The same folder means the same volume, which the rename needs: MoveFileExW is not given
    // leave to copy.
    const std::string folder = WithSeparator(FolderOf(target_));
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    for (int attempt = 0; attempt < 8 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary_ = folder + NewTemporaryFileName();
        // FILE_SHARE_DELETE and DELETE: a file kept open is renamed while open.
        created = CreateFileW(NativePath(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        code = GetLastError();
        // Only a name clash is worth another try with a new name; after eight clashes the code
        // reported is ERROR_FILE_EXISTS.
        if (created == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (created == INVALID_HANDLE_VALUE) {
        // After a clash this name belongs to a file made by someone else, which RemoveTemporary
        // must not delete.
        temporary_.clear();
        return FileError(FileStep::Open, code);
    }
    file_ = FileHandle(reinterpret_cast<std::intptr_t>(created), temporary_);
    return {};
}

FileError ReplacementFile::AppendNative(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(Raw(file_), bytes.data(), chunk, &written, nullptr)) {
            return FileError::Last(FileStep::Write);
        }
        if (written == 0) {
            return FileError(FileStep::Write, ERROR_WRITE_FAULT);
        }
        bytes.remove_prefix(written);
    }
    return {};
}

FileError ReplacementFile::FlushNative() {
    return FlushFileBuffers(Raw(file_)) ? FileError() : FileError::Last(FileStep::Flush);
}

FileError ReplacementFile::RenameOverTarget() {
    const std::wstring temporary = NativePath(temporary_);
    // The old file keeps its hidden or system bit across the replacement.
    if (targetExists_) {
        // Set before the rename, so the new file appears under the target's name with its bits in
        // place. FILE_ATTRIBUTE_NORMAL clears the archive bit that a new file gets when the old
        // one had none of the kept bits. A failure here does not stop the replacement.
        SetFileAttributesW(temporary.c_str(),
                           targetBits_ != 0 ? targetBits_ : FILE_ATTRIBUTE_NORMAL);
    }
    if (!MoveFileExW(temporary.c_str(), NativePath(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return FileError::Last(FileStep::Rename);
    }
    return {};
}

void ReplacementFile::RemoveTemporary() {
    file_.Close();  // an open file cannot be deleted
    DeleteFileW(NativePath(temporary_).c_str());
}

}  // namespace vandrel

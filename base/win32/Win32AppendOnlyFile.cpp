/*
 * Creates a new file and appends pieces to it, each flushed before it counts. size_ is the length
 * of what was fully written and flushed, and after a failure the file is cut back to it. CreateAt
 * has to succeed first, as the other methods use file_ without checking it.
 */
#include "base/AppendOnlyFile.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {

FileError AppendOnlyFile::CreateAt(const FileHandle& folder, const std::string& name) {
    std::string path = folder.Path();
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    path += name;
    // CREATE_NEW fails on any entry of that name; a reparse point is opened as itself. Write
    // access (not append only) lets a failed piece be cut off again.
    const HANDLE file =
        CreateFileW(win32::NativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FileError::Last(FileStep::Open);
    }
    file_ = FileHandle(reinterpret_cast<std::intptr_t>(file), path);
    return {};
}

FileError AppendOnlyFile::Append(std::string_view bytes) {
    const FileError error = Write(bytes);
    if (error.ok()) {
        size_ += bytes.size();
    } else {
        // A failed flush is cut back as well as a failed write. The error was captured before, so
        // the calls made here cannot change the reported code.
        CutBack(size_);
    }
    return error;
}

void AppendOnlyFile::CutBack(std::uint64_t size) {
    const HANDLE file = reinterpret_cast<HANDLE>(file_.Native());
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the file pointer, so the move comes first; it also puts the pointer
    // where the next append starts.
    if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        (void)SetEndOfFile(file);
    }
}

FileError AppendOnlyFile::Write(std::string_view bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(file_.Native());
    while (!bytes.empty()) {
        const DWORD piece =
            bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) {
            return FileError::Last(FileStep::Write);
        }
        // Without this, a write that succeeds with no progress would repeat for ever.
        if (written == 0) {
            return FileError(FileStep::Write, ERROR_DISK_FULL);
        }
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(file) ? FileError() : FileError::Last(FileStep::Flush);
}

}  // namespace vandrel

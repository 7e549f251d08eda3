/*
 * Opens a log file, empties it and writes bytes to it without flushing. Open closes any earlier
 * log first and sets handle_ only after its checks have passed, so Write and Close can tell from
 * handle_ whether there is a log.
 */
#include "base/LogFile.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {

FileError LogFile::Open(const std::string& path) {
    Close();
    const HANDLE native =
        CreateFileW(win32::NativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (native == INVALID_HANDLE_VALUE) {
        return FileError::Last(FileStep::Open);
    }
    FileHandle handle(reinterpret_cast<std::intptr_t>(native), path);
    // A device (CON, NUL, a port) or a pipe is not a log of ours.
    if (GetFileType(native) != FILE_TYPE_DISK) {
        return FileError(FileStep::Refused, 0);
    }
    // OPEN_ALWAYS keeps the content of an existing file, and the pointer of a new handle is at 0,
    // so this empties it. It comes after the type check so that only a disk file is touched.
    if (!SetEndOfFile(native)) {
        return FileError::Last(FileStep::Write);
    }
    handle_ = std::move(handle);
    return {};
}

// On failure the pieces already written stay in the file.
FileError LogFile::Write(std::string_view bytes) {
    if (!handle_.IsOpen()) {
        return FileError(FileStep::Write, ERROR_INVALID_HANDLE);
    }
    const auto native = reinterpret_cast<HANDLE>(handle_.Native());
    while (!bytes.empty()) {
        const DWORD piece =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(native, bytes.data(), piece, &written, nullptr)) {
            return FileError::Last(FileStep::Write);
        }
        if (written == 0) {
            return FileError(FileStep::Write, ERROR_WRITE_FAULT);
        }
        bytes.remove_prefix(written);
    }
    return {};
}

FileError LogFile::Close() {
    if (!handle_.IsOpen()) {
        return {};
    }
    const bool closed = handle_.Close();
    return closed ? FileError() : FileError::Last(FileStep::Close);
}

}  // namespace vandrel

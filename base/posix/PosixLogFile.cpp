/*
 * Writes a log to a regular file, which is emptied on opening, or to a FIFO that already has a
 * reader. Open checks what it got before changing anything, then switches the descriptor back to
 * blocking and only then stores it. Write sends a piece completely or reports the failure, and
 * Close reports whether the close itself went well.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/LogFile.h"

namespace vandrel {

FileError LogFile::Open(const std::string& path) {
    Close();
    // Non-blocking, so a FIFO without a reader fails (ENXIO) instead of waiting for one; no
    // O_TRUNC before the file is known to be a regular one.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return errno == ENXIO || errno == EISDIR ? FileError(FileStep::Refused, 0)
                                                 : FileError::Last(FileStep::Open);
    }
    // The descriptor stays with this local handle until every step has succeeded, so a failed Open
    // leaves handle_ closed.
    FileHandle handle(fd, path);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return FileError::Last(FileStep::Open);
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        return FileError(FileStep::Refused, 0);
    }
    // Only a regular file has contents to cut; ftruncate on a FIFO would fail.
    if (S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
        return FileError::Last(FileStep::Write);
    }
    // Left non-blocking, a write to a full FIFO would fail with EAGAIN; now it waits for the
    // reader.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return FileError::Last(FileStep::Open);
    }
    handle_ = std::move(handle);
    return {};
}

FileError LogFile::Write(std::string_view bytes) {
    if (!handle_.IsOpen()) {
        return FileError(FileStep::Write, EBADF);
    }
    const int fd = static_cast<int>(handle_.Native());
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // errno means nothing after a write of 0 bytes, so EIO stands in for it.
        if (written <= 0) {
            return written < 0 ? FileError::Last(FileStep::Write) : FileError(FileStep::Write, EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

FileError LogFile::Close() {
    // Closing twice, or before any Open, is no error.
    if (!handle_.IsOpen()) {
        return {};
    }
    const bool closed = handle_.Close();
    return closed ? FileError() : FileError::Last(FileStep::Close);
}

}  // namespace vandrel

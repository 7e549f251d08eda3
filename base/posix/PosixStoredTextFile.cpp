#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/StoredTextFile.h"
#include "base/posix/RegularFile.h"

namespace vandrel {

bool StoredTextFile::Open(const std::string& path, Existing existing) {
    const bool truncate = existing == Existing::Truncate;
    Close();
    FileHandle file = OpenRegularFile(path, O_WRONLY | O_CREAT | (truncate ? 0 : O_APPEND));
    if (!file.IsOpen()) {
        // ENXIO: a FIFO without a reader, or a device without its device, refused by open.
        const bool notRegular = errno == EINVAL || errno == EISDIR || errno == ENXIO;
        error_ = notRegular ? FileError(FileStep::Refused, 0) : FileError::Last(FileStep::Open);
        return false;
    }
    const int fd = static_cast<int>(file.Native());
    // Emptied only now that it is known to be a regular file.
    if ((truncate && ftruncate(fd, 0) != 0) || (file_ = fdopen(fd, "ab")) == nullptr) {
        error_ = FileError::Last(FileStep::Open);
        return false;
    }
    file.Release();  // the stream closes it now
    path_ = path;
    return true;
}

bool StoredTextFile::Write(std::string_view text) {
    if (file_ == nullptr) {
        error_ = FileError(FileStep::Write, EBADF);
        return false;
    }
    if (text.empty() || std::fwrite(text.data(), 1, text.size(), file_) == text.size()) {
        return true;
    }
    error_ = FileError::Last(FileStep::Write);
    return false;
}

}  // namespace vandrel

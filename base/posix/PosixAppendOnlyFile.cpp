/*
 * Creates a file inside an already open folder and appends to it, syncing every append before
 * reporting success. The recorded size grows only after both the write and the sync have
 * succeeded, so it never counts bytes of a failed append.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/AppendOnlyFile.h"

namespace vandrel {

FileError AppendOnlyFile::CreateAt(const FileHandle& folder, const std::string& name) {
    // O_EXCL makes an existing name an error instead of opening that file, and openat resolves a
    // relative name against the open folder, even if the folder has been renamed since.
    const int fd = openat(static_cast<int>(folder.Native()), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return FileError::Last(FileStep::Open);
    }
    file_ = FileHandle(fd, folder.Path() + "/" + name);
    return {};
}

FileError AppendOnlyFile::Append(std::string_view bytes) {
    const FileError error = Write(bytes);
    if (error.ok()) {
        size_ += bytes.size();
    } else {
        CutBack(size_);
    }
    return error;
}

void AppendOnlyFile::CutBack(std::uint64_t size) {
    (void)ftruncate(static_cast<int>(file_.Native()), static_cast<off_t>(size));
}

FileError AppendOnlyFile::Write(std::string_view bytes) {
    const int fd = static_cast<int>(file_.Native());
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so a code is supplied here.
        if (written <= 0) {
            return written < 0 ? FileError::Last(FileStep::Write)
                               : FileError(FileStep::Write, ENOSPC);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return fdatasync(fd) == 0 ? FileError() : FileError::Last(FileStep::Flush);
}

}  // namespace vandrel

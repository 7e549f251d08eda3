/*
 * Carries out the steps of replacing a file on POSIX: resolve the target, create a temporary file
 * beside it, write, sync, and rename. The order matters: the content has to be on the disk before
 * the rename, or a crash could leave the target's name on an incomplete file. The folder is synced
 * last, because the rename is a change to the folder and not to the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/PathText.h"
#include "base/ReplacementFile.h"

namespace vandrel {
namespace {

int Fd(const FileHandle& file) {
    return static_cast<int>(file.Native());
}

// The file a write to `path` should replace: the final target when `path` is a symbolic link,
// so that replacing it does not turn the link into a plain file.
std::string ResolvedTarget(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and never report a link.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    // With a null second argument realpath allocates the result, which has to be freed here.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;  // a dangling link: replace the link itself
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

}  // namespace

FileError ReplacementFile::Create(const std::string& target) {
    target_ = ResolvedTarget(target);
    struct stat old {};
    targetExists_ = stat(target_.c_str(), &old) == 0;
    if (targetExists_ && !S_ISREG(old.st_mode)) {
        return FileError(FileStep::Refused, 0);
    }
    // Permission bits plus set-user-ID, set-group-ID and sticky. They are applied only when the
    // target exists.
    targetBits_ = static_cast<std::uint32_t>(old.st_mode & 07777);
    // The same folder keeps both names on one file system as a rule; rename cannot cross to
    // another.
    const std::string folder = WithSeparator(FolderOf(target_));
    int fd = -1;
    // Only a name already taken is worth another try, at most eight in all; any other error would
    // come back with every name.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary_ = folder + NewTemporaryFileName();
        fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        // Captured first, before another call can change errno.
        const FileError error = FileError::Last(FileStep::Open);
        temporary_.clear();
        return error;
    }
    file_ = FileHandle(fd, temporary_);
    // The mode given to open is reduced by the umask, while fchmod sets the old file's bits
    // exactly.
    if (targetExists_ && fchmod(fd, targetBits_) != 0) {
        return FileError::Last(FileStep::Write);
    }
    return {};
}

FileError ReplacementFile::AppendNative(std::string_view bytes) {
    // write may take fewer bytes than asked, so the rest is offered again until nothing is left.
    while (!bytes.empty()) {
        const ssize_t written = write(Fd(file_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FileError::Last(FileStep::Write);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

FileError ReplacementFile::FlushNative() {
    return fsync(Fd(file_)) == 0 ? FileError() : FileError::Last(FileStep::Flush);
}

FileError ReplacementFile::RenameOverTarget() {
    // rename swaps the name in one step: others opening the target get either the old file or the
    // new one. An open descriptor still refers to the same file under its new name.
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        return FileError::Last(FileStep::Rename);
    }
    // Makes the rename itself durable; the new content is in place either way.
    const FileHandle folder(open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                            FolderOf(target_));
    // The replacement has already happened, so a folder that cannot be opened or synced is not
    // reported as a failure.
    if (Fd(folder) >= 0) {
        (void)fsync(Fd(folder));
    }
    return {};
}

void ReplacementFile::RemoveTemporary() {
    file_.Close();
    unlink(temporary_.c_str());
}

}  // namespace vandrel

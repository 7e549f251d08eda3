#include "engine/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/PathText.h"

namespace vandrel {
namespace {

int Fd(const FileHandle& handle) {
    return static_cast<int>(handle.Native());
}

std::uint32_t AttributesOf(const struct stat& st) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes = kAttributeDirectory;
    } else {
        attributes = kAttributeArchive;
        if (S_ISLNK(st.st_mode)) {
            attributes |= kAttributeReparsePoint;
        }
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        attributes |= kAttributeReadOnly;
    }
    return attributes;
}

DirectoryEntry EntryOf(std::string name, const struct stat& st) {
    DirectoryEntry entry;
    entry.name = std::move(name);
    entry.attributes = AttributesOf(st);
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.lastWrite = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return entry;
}

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads every entry of the open directory `fd` (which this takes over). The stat is relative
// to the directory and never follows a link. A read error fails the whole listing: a source
// listing cut short would have the pass delete what the rest of the folder holds.
bool ReadEntries(int fd, std::vector<DirectoryEntry>& entries) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    rewinddir(dir);
    const int dirFd = dirfd(dir);
    const auto start = static_cast<std::ptrdiff_t>(entries.size());
    for (;;) {
        errno = 0;
        const dirent* found = readdir(dir);
        if (found == nullptr) {
            const bool ended = errno == 0;
            closedir(dir);
            if (!ended) {
                entries.erase(entries.begin() + start, entries.end());
            }
            return ended;
        }
        if (IsDotEntry(found->d_name)) {
            continue;
        }
        struct stat st {};
        if (fstatat(dirFd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                // Entries that exist but cannot be queried (a folder that may be read but not
                // searched) would read as folders, and the pass would replace the destination's
                // files of those names by empty folders.
                closedir(dir);
                entries.erase(entries.begin() + start, entries.end());
                return false;
            }
            DirectoryEntry vanished;
            vanished.name = found->d_name;
            vanished.attributes = kAttributesInvalid;
            entries.push_back(std::move(vanished));
            continue;
        }
        entries.push_back(EntryOf(found->d_name, st));
    }
}

std::pair<std::string, std::string> SplitParent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return {".", trimmed};
    }
    return {slash == 0 ? "/" : trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}

// A fresh name for a temporary file beside the target. A crash leaves at most this file behind,
// which the next run deletes as an entry the source does not have.
std::string TemporaryName() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return TemporaryFileName(generator());
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CopyByReading(int from, int to) {
    std::array<char, 1 << 17> buffer;
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Copies the content of `from` (at offset 0) into the empty file `to`: a reflink where the file
// system shares blocks, else copy_file_range in the kernel, else plain reads and writes.
bool CopyContent(int from, int to, off_t size) {
    if (size == 0) {
        return true;
    }
    if (ioctl(to, FICLONE, from) == 0) {
        return true;
    }
    off_t copied = 0;
    while (copied < size) {
        const ssize_t done =
            copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(size - copied), 0);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                                errno == EOPNOTSUPP || errno == EPERM)) {
                return CopyByReading(from, to);
            }
            return false;
        }
        if (done == 0) {
            break;  // the source shrank while copying; what follows is read normally
        }
        copied += done;
    }
    return CopyByReading(from, to);
}

struct TemporaryFile {
    int dirFd = -1;
    std::string name;
    bool keep = false;
    ~TemporaryFile() {
        if (!keep && dirFd >= 0 && !name.empty()) {
            unlinkat(dirFd, name.c_str(), 0);
        }
        if (dirFd >= 0) {
            close(dirFd);
        }
    }
};

bool CopyRegular(const std::string& from, const struct stat& linkStat, TemporaryFile& temporary) {
    // O_NOATIME keeps the source's access time as it was, so the copy receives it unchanged;
    // only the owner may ask for it.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int source = open(from.c_str(), kFlags | O_NOATIME);
    if (source < 0 && errno == EPERM) {
        source = open(from.c_str(), kFlags);
    }
    if (source < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(source, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != linkStat.st_ino ||
        st.st_dev != linkStat.st_dev) {
        close(source);
        return false;
    }
    int target = -1;
    for (int attempt = 0; attempt < 8 && target < 0; ++attempt) {
        temporary.name = TemporaryName();
        target = openat(temporary.dirFd, temporary.name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (target < 0 && errno != EEXIST) {
            break;
        }
    }
    if (target < 0) {
        temporary.name.clear();
        close(source);
        return false;
    }
    bool ok = CopyContent(source, target, st.st_size);
    close(source);
    if (ok && geteuid() == 0) {
        (void)fchown(target, st.st_uid, st.st_gid);
    }
    ok = ok && fchmod(target, st.st_mode & 07777) == 0;
    const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
    ok = ok && futimens(target, times.data()) == 0;
    ok = (close(target) == 0) && ok;
    return ok;
}

bool CopyLink(const std::string& from, const struct stat& linkStat, TemporaryFile& temporary) {
    std::string target(
        static_cast<std::size_t>(linkStat.st_size > 0 ? linkStat.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        return false;
    }
    target.resize(static_cast<std::size_t>(length));
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary.name = TemporaryName();
        if (symlinkat(target.c_str(), temporary.dirFd, temporary.name.c_str()) == 0) {
            const std::array<timespec, 2> times{linkStat.st_atim, linkStat.st_mtim};
            (void)utimensat(temporary.dirFd, temporary.name.c_str(), times.data(),
                            AT_SYMLINK_NOFOLLOW);
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporary.name.clear();
    return false;
}

}  // namespace

bool PosixFileSystem::ListDirectory(const std::string& folder,
                                    std::vector<DirectoryEntry>& entries) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    return ReadEntries(fd, entries);
}

std::uint32_t PosixFileSystem::GetAttributes(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return kAttributesInvalid;
    }
    return AttributesOf(st);
}

bool PosixFileSystem::DeleteFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool PosixFileSystem::RemoveDirectory(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

bool PosixFileSystem::CreateDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool PosixFileSystem::CopyFile(const std::string& from, const std::string& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = EINVAL;  // a FIFO, socket or device is never opened
        return false;
    }
    const auto [parent, leaf] = SplitParent(to);
    TemporaryFile temporary;
    temporary.dirFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary.dirFd < 0) {
        return false;
    }
    const bool copied =
        S_ISREG(st.st_mode) ? CopyRegular(from, st, temporary) : CopyLink(from, st, temporary);
    if (!copied) {
        return false;
    }
    if (renameat(temporary.dirFd, temporary.name.c_str(), temporary.dirFd, leaf.c_str()) != 0) {
        return false;
    }
    temporary.keep = true;
    return true;
}

FileHandle PosixFileSystem::OpenForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? FileHandle() : FileHandle(fd, path);
}

FileHandle PosixFileSystem::OpenForWriting(const std::string& path) {
    // Setting times needs no write access to the content; the handle pins the entry (a link
    // included) without opening what it points to.
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? FileHandle() : FileHandle(fd, path);
}

bool PosixFileSystem::GetFileTimes(const FileHandle& file, FileTimes& times) {
    struct stat st {};
    if (file.Native() == FileHandle::kNoNative || fstat(Fd(file), &st) != 0) {
        return false;
    }
    times.creation = FileTime{};
    times.lastAccess =
        FileTime{st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec), true};
    times.lastWrite =
        FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), true};
    return true;
}

bool PosixFileSystem::SetFileTimes(const FileHandle& file, const FileTimes& times) {
    if (!file.IsOpen() || file.Path().empty()) {
        return false;
    }
    auto toTimespec = [](const FileTime& time) {
        timespec value{};
        if (time.present) {
            value.tv_sec = static_cast<time_t>(time.seconds);
            value.tv_nsec = static_cast<long>(time.nanoseconds);
        } else {
            value.tv_nsec = UTIME_OMIT;
        }
        return value;
    };
    const std::array<timespec, 2> values{toTimespec(times.lastAccess), toTimespec(times.lastWrite)};
    return utimensat(AT_FDCWD, file.Path().c_str(), values.data(), AT_SYMLINK_NOFOLLOW) == 0;
}

FileHandle PosixFileSystem::OpenDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? FileHandle() : FileHandle(fd, path);
}

FileHandle PosixFileSystem::OpenSubdirectory(const FileHandle& directory, const std::string& name) {
    const int fd =
        openat(Fd(directory), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? FileHandle() : FileHandle(fd, directory.Path() + "/" + name);
}

bool PosixFileSystem::ListDirectoryAt(const FileHandle& directory,
                                      std::vector<DirectoryEntry>& entries) {
    // A fresh descriptor of the same directory, so the walk does not disturb the caller's.
    const int fd = openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    return ReadEntries(fd, entries);
}

bool PosixFileSystem::DeleteFileAt(const FileHandle& directory, const std::string& name) {
    return unlinkat(Fd(directory), name.c_str(), 0) == 0;
}

bool PosixFileSystem::RemoveDirectoryAt(const FileHandle& directory, const std::string& name) {
    return unlinkat(Fd(directory), name.c_str(), AT_REMOVEDIR) == 0;
}

std::string PosixFileSystem::ResolvePath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    std::string absolute = path;
    if (absolute.front() != '/') {
        std::array<char, PATH_MAX> cwd{};
        if (getcwd(cwd.data(), cwd.size()) == nullptr) {
            return {};
        }
        absolute = std::string(cwd.data()) + "/" + absolute;
    }
    // Split into components; resolve the longest existing prefix with realpath and append the
    // rest, whose `.` and `..` are then taken lexically.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= absolute.size()) {
        const std::size_t slash = absolute.find('/', start);
        const std::size_t end = slash == std::string::npos ? absolute.size() : slash;
        if (end > start) {
            parts.push_back(absolute.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    for (std::size_t keep = parts.size() + 1; keep-- > 0;) {
        std::string prefix = "/";
        for (std::size_t i = 0; i < keep; ++i) {
            prefix += parts[i];
            if (i + 1 < keep) {
                prefix += '/';
            }
        }
        char* resolved = realpath(prefix.c_str(), nullptr);
        if (resolved == nullptr) {
            continue;
        }
        std::vector<std::string> result;
        std::string base = resolved;
        std::free(resolved);
        for (std::size_t i = keep; i < parts.size(); ++i) {
            if (parts[i] == ".") {
                continue;
            }
            if (parts[i] == "..") {
                if (!result.empty()) {
                    result.pop_back();
                } else {
                    base = SplitParent(base).first;
                }
                continue;
            }
            result.push_back(parts[i]);
        }
        for (const std::string& part : result) {
            if (base.back() != '/') {
                base += '/';
            }
            base += part;
        }
        return base;
    }
    return {};
}

std::string PosixFileSystem::EntryIdentity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
    return std::make_unique<PosixFileSystem>();
}

}  // namespace vandrel

#include "engine/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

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

FileTime TimeOf(const timespec& time) {
    return FileTime{static_cast<std::int64_t>(time.tv_sec),
                    static_cast<std::uint32_t>(time.tv_nsec), true};
}

// A time that is not present is left as it is.
timespec SpecOf(const FileTime& time) {
    timespec value{};
    if (time.present) {
        value.tv_sec = static_cast<time_t>(time.seconds);
        value.tv_nsec = static_cast<long>(time.nanoseconds);
    } else {
        value.tv_nsec = UTIME_OMIT;
    }
    return value;
}

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads every entry of the open directory `fd` from its start, by getdents64 on the descriptor
// itself: a stream of the C library would open, query and set it up again first, five calls a
// folder that cost more than the listing of a small one. The stat is relative to the directory
// and never follows a link. A read error fails the whole listing: a source listing cut short
// would have the pass delete what the rest of the folder holds.
bool ReadEntries(int fd, DirectoryListing& entries) {
    entries.Clear();
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    // On the stack: the listings of a run's threads are many and small, and a heap buffer
    // for each made its threads wait for one another on the allocator's lock.
    constexpr std::size_t kBuffer = 32u << 10;
    alignas(dirent64) char buffer[kBuffer];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, kBuffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int error = errno;
            if (got < 0) {
                entries.Clear();
                errno = error;
            }
            return got == 0;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
            at += found->d_reclen;
            if (IsDotEntry(found->d_name)) {
                continue;
            }
            struct stat st {};
            if (fstatat(fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (const int error = errno; error != ENOENT) {
                    // Entries that exist but cannot be queried (a folder that may be read but
                    // not searched) would read as folders, and the pass would replace the
                    // destination's files of those names by empty folders.
                    entries.Clear();
                    errno = error;
                    return false;
                }
                // Gone since the folder was read (a program saving by delete and create): no
                // entry, since taken for a folder it made the pass replace the good copy by an
                // empty folder; but its name is kept, so its partner is not deleted as excess.
                entries.AddVanished(found->d_name);
                continue;
            }
            entries.Add(found->d_name,
                        S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec), AttributesOf(st),
                        static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
        }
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

// Steps in which content is copied, so progress is told during one long copy and a stop is
// heard within one step.
constexpr std::size_t kCopyStep = 16u << 20;

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// What tells a changed source: a write moves the change time even when it puts the size and
// the modification time back.
struct SourceState {
    off_t size = 0;
    blkcnt_t blocks = 0;  // not compared: writeback moves it on a file nobody writes
    timespec atime{};
    timespec mtime{};
    timespec ctime{};
    bool SameAs(const SourceState& other) const {
        return size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
               mtime.tv_nsec == other.mtime.tv_nsec && ctime.tv_sec == other.ctime.tv_sec &&
               ctime.tv_nsec == other.ctime.tv_nsec;
    }
};

// Empty and still holding more than 64 KiB: a truncation under way. An empty file may hold a
// block of extended attributes, and truncating a small file takes no time worth seeing.
bool IsBeingTruncated(const SourceState& state) {
    constexpr blkcnt_t kSectors = (64 << 10) / 512;
    return state.size == 0 && state.blocks > kSectors;
}

bool StateOf(int fd, SourceState& state) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    state.size = st.st_size;
    state.blocks = st.st_blocks;
    state.atime = st.st_atim;
    state.mtime = st.st_mtim;
    state.ctime = st.st_ctim;
    return true;
}

// The device of an open folder as the kernel holds it: on a FUSE or network file system an
// fstat may ask the server, which costs a round trip and can hang.
std::optional<dev_t> DeviceOf(int fd) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, 0, &sx) != 0) {
        return std::nullopt;
    }
    return makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

// Ok for a call that returned 0, else `step` with the call's errno.
FileError Checked(int returned, FileStep step) {
    return returned == 0 ? FileError() : FileError::Last(step);
}

// A failed copy: `step` with the errno of the call that just failed.
CopyResult Failed(FileStep step) {
    CopyResult result;
    result.error = FileError::Last(step);
    return result;
}

// Short: the source ended before the size it had at the open.
enum class ContentResult { Done, Short, Failed, Stopped };

// Copies the bytes [offset, end) of `from` to the same place in `to`: copy_file_range while
// the kernel takes it, else reads and writes. Tells `progress` the offset reached after each
// step but the one that ends the file (the caller tells that one, after the last byte).
class ContentCopier {
  public:
    ContentCopier(int from, int to, off_t size, const CopyProgress& progress)
        : from_(from), to_(to), size_(size), progress_(progress) {}

    ContentResult Range(off_t offset, off_t end) {
        while (offset < end) {
            const auto step = static_cast<std::size_t>(std::min<off_t>(end - offset, kCopyStep));
            ssize_t done = -1;
            if (kernelCopy_) {
                off_t in = offset;
                off_t out = offset;
                done = copy_file_range(from_, &in, to_, &out, step, 0);
                if (done < 0 && errno != EINTR) {
                    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                        errno != EOPNOTSUPP && errno != EPERM && errno != EBADF) {
                        return ContentResult::Failed;
                    }
                    kernelCopy_ = false;
                }
            }
            if (!kernelCopy_) {
                done = ReadAndWrite(offset, step);
            }
            if (done < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return ContentResult::Failed;
            }
            if (done == 0) {
                // The source shrank while it was read.
                return ContentResult::Short;
            }
            offset += done;
            StartWriteBack(offset);
            if (offset < size_ && progress_ && !progress_(static_cast<std::uint64_t>(offset))) {
                return ContentResult::Stopped;
            }
        }
        return ContentResult::Done;
    }

  private:
    // A large copy sets its pages going to the disk a step at a time, so the flush before it
    // replaces anything finds little left to write. Advisory: the flush reports what failed.
    void StartWriteBack(off_t offset) {
        if (size_ <= static_cast<off_t>(kCopyStep) ||
            offset - writeBackFrom_ < static_cast<off_t>(kCopyStep)) {
            return;
        }
        sync_file_range(to_, writeBackFrom_, offset - writeBackFrom_, SYNC_FILE_RANGE_WRITE);
        writeBackFrom_ = offset;
    }

    ssize_t ReadAndWrite(off_t offset, std::size_t step) {
        if (buffer_.empty()) {
            buffer_.resize(std::min<std::size_t>(kCopyStep, 1u << 20));
        }
        step = std::min(step, buffer_.size());
        const ssize_t got = pread(from_, buffer_.data(), step, offset);
        if (got <= 0) {
            return got;
        }
        return WriteAllAt(to_, buffer_.data(), static_cast<std::size_t>(got), offset) ? got : -1;
    }

    int from_;
    int to_;
    off_t size_;
    const CopyProgress& progress_;
    bool kernelCopy_ = true;
    off_t writeBackFrom_ = 0;
    std::vector<char> buffer_;
};

// Copies the content of `from` into the empty file `to`: a reflink where the file system shares
// blocks (`mayClone`, cleared when it answers that it cannot share any), else copy_file_range,
// else reads and writes. A file with holes keeps them: only its data ranges are copied and the
// size is set at the end.
ContentResult CopyContent(int from, int to, const struct stat& st, const CopyProgress& progress,
                          bool& mayClone) {
    const off_t size = st.st_size;
    if (size > 0 && mayClone) {
        if (ioctl(to, FICLONE, from) == 0) {
            return ContentResult::Done;
        }
        // The same answer for every file of this file system (ext4, XFS without reflink, FUSE);
        // another device's source or an odd file gives EXDEV or EINVAL, which says nothing.
        mayClone = errno != EOPNOTSUPP && errno != ENOTTY && errno != ENOSYS;
    }
    ContentCopier copier(from, to, size, progress);
    const bool mayHaveHoles = static_cast<off_t>(st.st_blocks) * 512 < size;
    if (!mayHaveHoles) {
        return copier.Range(0, size);
    }
    off_t offset = 0;
    while (offset < size) {
        const off_t data = lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;  // only a hole is left
            }
            if (offset == 0 && (errno == EINVAL || errno == EOPNOTSUPP)) {
                return copier.Range(0, size);
            }
            return ContentResult::Failed;
        }
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0) {
            return ContentResult::Failed;
        }
        hole = std::min(hole, size);
        const ContentResult result = copier.Range(data, hole);
        if (result != ContentResult::Done) {
            return result;
        }
        offset = hole;
    }
    return ftruncate(to, size) == 0 ? ContentResult::Done : ContentResult::Failed;
}

// Extended attributes of the user namespace and the access ACL, where both file systems hold
// them. Best effort: FAT, exFAT and network shares refuse them, and that never fails a copy.
void CopyExtendedAttributes(int from, int to) {
    std::vector<char> names(1024);
    ssize_t length = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        length = flistxattr(from, names.data(), names.size());
        if (length >= 0 || errno != ERANGE) {
            break;
        }
        const ssize_t needed = flistxattr(from, nullptr, 0);
        if (needed < 0) {
            return;
        }
        names.resize(static_cast<std::size_t>(needed) + 1);
    }
    if (length <= 0) {
        return;
    }
    std::vector<char> value;
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (std::strncmp(name, "user.", 5) != 0 &&
            std::strcmp(name, "system.posix_acl_access") != 0) {
            continue;
        }
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            continue;
        }
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = fgetxattr(from, name, value.data(), value.size());
        if (got >= 0) {
            (void)fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
        }
    }
}

// The temporary file in the target's folder; removed unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(int dirFd) : dirFd_(dirFd) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        file_.Close();
        if (!name_.empty()) {
            unlinkat(dirFd_, name_.c_str(), 0);
        }
    }
    // Creates it, as a regular file or (with `linkTarget`) as a link.
    bool Create(const char* linkTarget = nullptr, mode_t mode = 0600) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            // A crash leaves at most this file behind, which the next run deletes.
            std::string name = NewTemporaryFileName();
            if (linkTarget != nullptr) {
                if (symlinkat(linkTarget, dirFd_, name.c_str()) == 0) {
                    name_ = std::move(name);
                    return true;
                }
            } else {
                const int fd = openat(dirFd_, name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
                if (fd >= 0) {
                    file_ = FileHandle(fd, {});
                    name_ = std::move(name);
                    return true;
                }
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }
    int Fd() const { return file_.IsOpen() ? vandrel::Fd(file_) : -1; }
    const std::string& Name() const { return name_; }
    bool CloseFile() { return file_.IsOpen() && file_.Close(); }
    // Leaves the file in place for a later commit and hands over its name.
    std::string Keep() { return std::exchange(name_, {}); }
    bool RenameOver(const std::string& target) {
        if (renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) != 0) {
            return false;
        }
        name_.clear();
        return true;
    }

  private:
    int dirFd_;
    FileHandle file_;
    std::string name_;
};

// With `staged`, a copy stops short of its flush and rename and leaves its temporary file
// there for CommitStagedCopies.
CopyResult CopyLinkAt(int fromDir, const std::string& fromName, const struct stat& linkStat,
                      int toDir, const std::string& toName, StagedCopy* staged, bool root) {
    CopyResult result;
    std::string target(
        static_cast<std::size_t>(linkStat.st_size > 0 ? linkStat.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length = readlinkat(fromDir, fromName.c_str(), target.data(), target.size());
    if (length < 0) {
        return Failed(FileStep::Read);
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
        return result;  // the link grew while it was read
    }
    target.resize(static_cast<std::size_t>(length));
    TemporaryFile temporary(toDir);
    if (!temporary.Create(target.c_str())) {
        return Failed(FileStep::Open);
    }
    if (root) {
        (void)fchownat(toDir, temporary.Name().c_str(), linkStat.st_uid, linkStat.st_gid,
                       AT_SYMLINK_NOFOLLOW);
    }
    const std::array<timespec, 2> times{linkStat.st_atim, linkStat.st_mtim};
    const bool stamped =
        utimensat(toDir, temporary.Name().c_str(), times.data(), AT_SYMLINK_NOFOLLOW) == 0;
    result.timeStamps = stamped ? TimeStampResult::Set : TimeStampResult::NotSet;
    result.times.lastAccess = TimeOf(linkStat.st_atim);
    result.times.lastWrite = TimeOf(linkStat.st_mtim);
    if (staged != nullptr) {
        staged->temporaryName = temporary.Keep();
    } else if (!temporary.RenameOver(toName)) {
        // A link's target is metadata, which the journal orders before the rename.
        return Failed(FileStep::Rename);
    }
    result.status = CopyStatus::Copied;
    return result;
}

// Every call on a share is a round trip to its server (`remote`): what the copy's own writes
// fix is not asked again, and what the temporary file got at its create is not set again.
CopyResult CopyRegularAt(int fromDir, const std::string& fromName, int toDir,
                         const std::string& toName, const ListedFile& listed,
                         const CopyProgress& progress, StagedCopy* staged, bool remote,
                         bool& mayClone, bool root) {
    CopyResult result;
    // O_NOATIME keeps the source's access time as it was, so the copy receives it unchanged;
    // only the owner may ask for it. O_NONBLOCK: a FIFO swapped in is never waited on.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int source = openat(fromDir, fromName.c_str(), kFlags | O_NOATIME);
    if (source < 0 && errno == EPERM) {
        source = openat(fromDir, fromName.c_str(), kFlags);
    }
    if (source < 0) {
        return Failed(FileStep::Open);
    }
    const FileHandle closer(source, {});
    struct stat st {};
    if (fstat(source, &st) != 0) {
        return Failed(FileStep::Read);
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = FileError(FileStep::Refused, 0);
        return result;
    }
    TemporaryFile temporary(toDir);
    // On a share the file is made with its source's permission bits at once (one request
    // less), as long as its owner may write it; the mode is checked below all the same.
    constexpr mode_t kOwnerWrites = S_IRUSR | S_IWUSR;
    const mode_t createMode =
        remote && (st.st_mode & kOwnerWrites) == kOwnerWrites ? (st.st_mode & 0777) : 0600;
    if (!temporary.Create(nullptr, createMode)) {
        return Failed(FileStep::Open);
    }
    // What the create left, as the kernel holds it (no round trip to a share's server).
    struct statx created {};
    const bool createdKnown = statx(temporary.Fd(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                                    STATX_MODE | STATX_UID | STATX_GID, &created) == 0 &&
                              (created.stx_mask & (STATX_MODE | STATX_UID | STATX_GID)) ==
                                  (STATX_MODE | STATX_UID | STATX_GID);
    // A source written while it is read, or read otherwise than listed while it shows its
    // listed time (a rewrite caught between its truncation and its first write), is copied
    // again once from the start after a short wait; the copy carries the times of the state it
    // was read in.
    SourceState before;
    bool consistent = false;
    for (int attempt = 0; attempt < 2 && !consistent; ++attempt) {
        if (attempt > 0) {
            WaitForChangingSource();
        }
        // The first reading starts from the state the open saw.
        if (attempt == 0) {
            before = SourceState{st.st_size, st.st_blocks, st.st_atim, st.st_mtim, st.st_ctim};
        } else if (!StateOf(source, before) || ftruncate(temporary.Fd(), 0) != 0 ||
                   fstat(source, &st) != 0) {
            return Failed(FileStep::Read);
        }
        const ContentResult content = CopyContent(source, temporary.Fd(), st, progress, mayClone);
        if (content == ContentResult::Stopped) {
            result.status = CopyStatus::Stopped;
            return result;
        }
        if (content == ContentResult::Failed) {
            return Failed(FileStep::Copy);
        }
        if (progress && !progress(static_cast<std::uint64_t>(st.st_size))) {
            result.status = CopyStatus::Stopped;
            return result;
        }
        SourceState after;
        struct stat copied {};
        if (!StateOf(source, after)) {
            return Failed(FileStep::Read);
        }
        if (content == ContentResult::Done) {
            copied.st_size = st.st_size;  // written whole, every byte up to the size
        } else if (fstat(temporary.Fd(), &copied) != 0) {
            return Failed(FileStep::Read);
        }
        SourceReading reading;
        reading.sizeAtOpen = static_cast<std::uint64_t>(before.size);
        reading.sizeAtEnd = static_cast<std::uint64_t>(after.size);
        reading.bytesCopied = static_cast<std::uint64_t>(copied.st_size);
        reading.timeAtOpen = TimeOf(before.mtime);
        reading.timeAtEnd = TimeOf(after.mtime);
        reading.emptyButAllocated = IsBeingTruncated(before) || IsBeingTruncated(after);
        consistent = content == ContentResult::Done && after.SameAs(before) &&
                     !ReadWhileChanging(listed, reading);
    }
    if (!consistent) {
        return result;
    }
    // Owner, permission bits and extended attributes: where the destination cannot hold them
    // (FAT: ENOSYS, exFAT: EPERM, CIFS: EOPNOTSUPP) the content still counts.
    const bool ownerHeld =
        createdKnown && created.stx_uid == st.st_uid && created.stx_gid == st.st_gid;
    if (root && !ownerHeld) {
        (void)fchown(temporary.Fd(), st.st_uid, st.st_gid);
    }
    // A change of owner may have cleared bits the create gave.
    if (!createdKnown || !ownerHeld || (created.stx_mode & 07777) != (st.st_mode & 07777)) {
        (void)fchmod(temporary.Fd(), st.st_mode & 07777);
    }
    CopyExtendedAttributes(source, temporary.Fd());
    const std::array<timespec, 2> times{before.atime, before.mtime};
    const bool stamped = futimens(temporary.Fd(), times.data()) == 0;
    result.timeStamps = stamped ? TimeStampResult::Set : TimeStampResult::NotSet;
    result.times.lastAccess = TimeOf(before.atime);
    result.times.lastWrite = TimeOf(before.mtime);
    if (staged != nullptr) {
        // On a share the content is put on the server here, as no later flush reaches it.
        if (remote && fdatasync(temporary.Fd()) != 0) {
            return Failed(FileStep::Flush);
        }
        if (!temporary.CloseFile()) {
            return Failed(FileStep::Close);
        }
        staged->temporaryName = temporary.Keep();
    } else if (fdatasync(temporary.Fd()) != 0) {
        // Durable before visible: the target's name never points at content not yet on the
        // disk, so after a power loss it holds the old file or the whole new one.
        return Failed(FileStep::Flush);
    } else if (!temporary.CloseFile()) {
        return Failed(FileStep::Close);
    } else if (!temporary.RenameOver(toName)) {
        return Failed(FileStep::Rename);
    }
    result.status = CopyStatus::Copied;
    return result;
}

CopyResult CopyEntryAt(int fromDir, const std::string& fromName, int toDir,
                       const std::string& toName, const ListedFile& listed,
                       const CopyProgress& progress, StagedCopy* staged, bool remote,
                       bool& mayClone, bool root) {
    struct stat st {};
    if (fstatat(fromDir, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Failed(FileStep::Open);
    }
    if (S_ISLNK(st.st_mode)) {
        return CopyLinkAt(fromDir, fromName, st, toDir, toName, staged, root);
    }
    if (!S_ISREG(st.st_mode)) {
        // A FIFO, socket or device is never opened: refused by the program itself.
        CopyResult refused;
        refused.error = FileError(FileStep::Refused, 0);
        return refused;
    }
    return CopyRegularAt(fromDir, fromName, toDir, toName, listed, progress, staged, remote,
                         mayClone, root);
}

}  // namespace

std::uint32_t PosixFileSystem::GetAttributes(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return kAttributesInvalid;
    }
    return AttributesOf(st);
}

FileError PosixFileSystem::CreateDirectory(const std::string& path) {
    return Checked(mkdir(path.c_str(), 0777), FileStep::CreateFolder);
}

FileHandle PosixFileSystem::OpenDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? FileHandle::Failed(FileError::Last(FileStep::Open)) : FileHandle(fd, path);
}

FileHandle PosixFileSystem::OpenSubdirectory(const FileHandle& directory, const std::string& name) {
    const int fd =
        openat(Fd(directory), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? FileHandle::Failed(FileError::Last(FileStep::Open))
                  : FileHandle(fd, JoinPath(directory.Path(), name));
}

FileError PosixFileSystem::CreateDirectoryAt(const FileHandle& directory, const std::string& name) {
    // Only the owner's until CopyFolderMetadata gives it its source's mode.
    return Checked(mkdirat(Fd(directory), name.c_str(), 0700), FileStep::CreateFolder);
}

void PosixFileSystem::CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) {
    struct stat from {};
    struct stat to {};
    if (fstat(Fd(source), &from) != 0 || fstat(Fd(destination), &to) != 0 ||
        !S_ISDIR(from.st_mode) || !S_ISDIR(to.st_mode)) {
        return;
    }
    // Owner first: a change of owner may clear the setuid and setgid bits, which the mode then
    // sets again. Where the destination holds no owner or mode (FAT: ENOSYS, exFAT: EPERM,
    // network shares) the folder stays as it is.
    if (root_ && (to.st_uid != from.st_uid || to.st_gid != from.st_gid) &&
        fchown(Fd(destination), from.st_uid, from.st_gid) == 0 &&
        fstat(Fd(destination), &to) != 0) {
        return;
    }
    if ((to.st_mode & 07777) != (from.st_mode & 07777)) {
        (void)fchmod(Fd(destination), from.st_mode & 07777);
    }
    // Last, since nothing after it touches the folder; the access time stays the folder's.
    if (!FolderTimeHeld(to.st_dev, to.st_mtim, from.st_mtim)) {
        const timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
        (void)futimens(Fd(destination), times);
    }
}

bool PosixFileSystem::FolderMetadataMatches(const FileHandle& source,
                                            const FileHandle& destination) {
    // What CopyFolderMetadata compares, in the same way.
    struct stat from {};
    struct stat to {};
    if (fstat(Fd(source), &from) != 0 || fstat(Fd(destination), &to) != 0 ||
        !S_ISDIR(from.st_mode) || !S_ISDIR(to.st_mode)) {
        return false;
    }
    return (to.st_mode & 07777) == (from.st_mode & 07777) &&
           FolderTimeHeld(to.st_dev, to.st_mtim, from.st_mtim) &&
           ((to.st_uid == from.st_uid && to.st_gid == from.st_gid) || !root_);
}

void PosixFileSystem::MakeFolderWritable(const FileHandle& folder) {
    struct stat st {};
    constexpr mode_t kOwnerWrites = S_IWUSR | S_IXUSR;
    if (fstat(Fd(folder), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == euid_ &&
        (st.st_mode & kOwnerWrites) != kOwnerWrites) {
        (void)fchmod(Fd(folder), (st.st_mode & 07777) | kOwnerWrites);
    }
}

CopyResult PosixFileSystem::CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                                       const FileHandle& toDirectory, const std::string& toName,
                                       const ListedFile& listed, const CopyProgress& progress) {
    const Destination destination = DestinationOf(Fd(toDirectory));
    bool mayClone = destination.mayClone;
    CopyResult result = CopyEntryAt(Fd(fromDirectory), fromName, Fd(toDirectory), toName, listed,
                                    progress, nullptr, destination.remote, mayClone, root_);
    if (!mayClone && destination.mayClone) {
        NoteCloneRefused(destination);
    }
    result.timesKept = destination.timesKept;
    return result;
}

namespace {
// Renames each staged copy over its target, keeping a replaced file among the versions.
void PlaceStaged(int dirFd, std::vector<StagedCopy>& staged, bool flushed, bool remote,
                 FileError flushError = {});
}  // namespace

CopyResult PosixFileSystem::StageCopyAt(const FileHandle& fromDirectory,
                                        const std::string& fromName, const FileHandle& toDirectory,
                                        const std::string& toName, const ListedFile& listed,
                                        const CopyProgress& progress, StagedCopy& staged) {
    VersionFolder keepOld = std::move(staged.keepOld);
    staged = StagedCopy{};
    staged.keepOld = std::move(keepOld);
    staged.targetName = toName;
    // A flush of the file system never reaches the server of a share or a FUSE program: such a
    // copy is flushed by its own fsync and renamed at once, leaving nothing to commit.
    // It is placed at once, through the same step as a committed copy, so that a replaced
    // file still goes to its version folder.
    const Destination destination = DestinationOf(Fd(toDirectory));
    const bool remote = destination.remote;
    bool mayClone = destination.mayClone;
    staged.result = CopyEntryAt(Fd(fromDirectory), fromName, Fd(toDirectory), toName, listed,
                                progress, &staged, remote, mayClone, root_);
    if (!mayClone && destination.mayClone) {
        NoteCloneRefused(destination);
    }
    // Read back where it lands only where a rename may reset the times given (fusefat).
    staged.result.timesKept = destination.timesKept;
    if (remote && !staged.temporaryName.empty()) {
        std::vector<StagedCopy> one;
        one.push_back(std::move(staged));
        PlaceStaged(Fd(toDirectory), one, true, true);
        staged = std::move(one.front());
    }
    return staged.result;
}

FileError PosixFileSystem::GetFileTimesAt(const FileHandle& directory, const std::string& name,
                                          FileTimes& times) {
    struct stat st {};
    if (fstatat(Fd(directory), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return FileError::Last(FileStep::GetTimes);
    }
    times.creation = FileTime{};
    times.lastAccess = TimeOf(st.st_atim);
    times.lastWrite = TimeOf(st.st_mtim);
    return {};
}

FileError PosixFileSystem::SetFileTimesAt(const FileHandle& directory, const std::string& name,
                                          const FileTimes& times) {
    const std::array<timespec, 2> values{SpecOf(times.lastAccess), SpecOf(times.lastWrite)};
    return Checked(utimensat(Fd(directory), name.c_str(), values.data(), AT_SYMLINK_NOFOLLOW),
                   FileStep::SetTimes);
}

namespace {

// A rename that never replaces an entry. Where the file system lacks the flag (some FUSE
// programs) the name is looked up first: only the program itself writes the version folders.
int RenameNoReplace(int fromFd, const char* from, int toFd, const char* to) {
    if (renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return -1;
    }
    struct stat st {};
    if (fstatat(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(fromFd, from, toFd, to);
}

// Puts the old entry `name` of `dirFd` into `versionFd` under `keptName`: a rename, or across
// volumes a copy put on the disk and then the deletion.
FileError KeepOld(int dirFd, const std::string& name, int versionFd, const std::string& keptName) {
    if (RenameNoReplace(dirFd, name.c_str(), versionFd, keptName.c_str()) == 0) {
        return {};
    }
    if (errno != EXDEV) {
        return FileError::Last(FileStep::Rename);
    }
    struct stat st {};
    if (fstatat(versionFd, keptName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return FileError(FileStep::Rename, EEXIST);
    }
    bool mayClone = true;
    const CopyResult copied = CopyEntryAt(dirFd, name, versionFd, keptName, ListedFile{}, {},
                                          nullptr, false, mayClone, geteuid() == 0);
    if (copied.status != CopyStatus::Copied) {
        return copied.error.ok() ? FileError(FileStep::Copy, EXDEV) : copied.error;
    }
    return Checked(unlinkat(dirFd, name.c_str(), 0), FileStep::Delete);
}

// The staged copy `temporary` takes the place of `target`, whose old file goes into
// `versionFd` in the same step: exchanged with the copy and then renamed into the version
// folder; where the file system cannot exchange, linked there before the rename over it; where
// it has no links either (FAT), renamed there first and the copy renamed into its place. At
// every moment the old file is at its place or in the version folder; a failure puts it back.
// `replaced` is false when there was no target.
FileError ReplaceKeepingOld(int dirFd, const std::string& temporary, const std::string& target,
                            int versionFd, bool& replaced) {
    replaced = false;
    const char* tmp = temporary.c_str();
    const char* to = target.c_str();
    if (renameat2(dirFd, tmp, dirFd, to, RENAME_EXCHANGE) == 0) {
        replaced = true;
        const FileError kept = KeepOld(dirFd, temporary, versionFd, target);
        if (!kept.ok()) {
            // Back as it was: the old file at its place, the copy under its temporary name.
            renameat2(dirFd, tmp, dirFd, to, RENAME_EXCHANGE);
            replaced = false;
        }
        return kept;
    }
    if (errno == ENOENT) {
        struct stat st {};
        if (fstatat(dirFd, to, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            return Checked(renameat(dirFd, tmp, dirFd, to), FileStep::Rename);
        }
        return FileError(FileStep::Rename, ENOENT);
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return FileError::Last(FileStep::Rename);
    }
    struct stat st {};
    if (fstatat(dirFd, to, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Checked(renameat(dirFd, tmp, dirFd, to), FileStep::Rename)
                               : FileError::Last(FileStep::Rename);
    }
    if (linkat(dirFd, to, versionFd, to, 0) == 0) {
        if (renameat(dirFd, tmp, dirFd, to) != 0) {
            const FileError error = FileError::Last(FileStep::Rename);
            unlinkat(versionFd, to, 0);
            return error;
        }
        replaced = true;
        return {};
    }
    if (errno == EEXIST) {
        return FileError::Last(FileStep::Rename);
    }
    // No links here, or the version folder on another volume: the old file goes first.
    const FileError kept = KeepOld(dirFd, target, versionFd, target);
    if (!kept.ok()) {
        return kept;
    }
    if (renameat(dirFd, tmp, dirFd, to) != 0) {
        const FileError error = FileError::Last(FileStep::Rename);
        if (RenameNoReplace(versionFd, to, dirFd, to) != 0) {
            replaced = true;  // the old file stays in the version folder
        }
        return error;
    }
    replaced = true;
    return {};
}

// Renames each staged copy over its target once its content is on the disk (`flushed`);
// otherwise, or when the rename fails, removes the temporary file and fails the copy. A copy
// whose old target is kept moves it into its version folder in the same step.
void PlaceStaged(int dirFd, std::vector<StagedCopy>& staged, bool flushed, bool remote,
                 FileError flushError) {
    for (StagedCopy& copy : staged) {
        if (copy.temporaryName.empty()) {
            continue;
        }
        const std::string name = std::exchange(copy.temporaryName, {});
        FileError error = flushError;
        // Where an old file is to be kept, a rename that never replaces one finds whether there
        // is one in the same call, with no look at the name first. sshfs refuses that rename
        // with a round trip of its own each time: on a share the name is looked at first.
        bool targetThere = false;
        bool lookFirst = flushed && copy.keepOld && remote;
        if (flushed && copy.keepOld && !remote) {
            if (renameat2(dirFd, name.c_str(), dirFd, copy.targetName.c_str(), RENAME_NOREPLACE) ==
                0) {
                continue;
            }
            if (errno == EEXIST) {
                targetThere = true;
            } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                lookFirst = true;  // no such rename here (some FUSE programs)
            } else {
                error = FileError::Last(FileStep::Rename);
            }
        }
        if (lookFirst) {
            struct stat st {};
            targetThere = fstatat(dirFd, copy.targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        }
        if (!error.ok()) {
            // Not renamed: failed below.
        } else if (targetThere) {
            // The version folder is made only for a copy that replaces something.
            const std::shared_ptr<FileHandle> versions = copy.keepOld();
            error = versions && versions->IsOpen() ? ReplaceKeepingOld(dirFd, name, copy.targetName,
                                                                       Fd(*versions), copy.replaced)
                                                   : FileError(FileStep::Refused, 0);
        } else if (flushed) {
            error = Checked(renameat(dirFd, name.c_str(), dirFd, copy.targetName.c_str()),
                            FileStep::Rename);
        }
        if (!error.ok()) {
            unlinkat(dirFd, name.c_str(), 0);
            copy.result = CopyResult{};
            copy.result.error = error;
        }
    }
}

}  // namespace

void PosixFileSystem::CommitStagedCopies(const FileHandle& toDirectory,
                                         std::vector<StagedCopy>& staged) {
    const int dirFd = Fd(toDirectory);
    bool waiting = false;
    for (const StagedCopy& copy : staged) {
        waiting = waiting || !copy.temporaryName.empty();
    }
    // One flush of the whole file system puts every temporary file's content and inode on the
    // disk; only then does any target's name point at one.
    const FileError flush = waiting ? Checked(syncfs(dirFd), FileStep::Flush) : FileError();
    PlaceStaged(dirFd, staged, waiting && flush.ok(), false, flush);
}

void PosixFileSystem::PlaceStagedCopies(const FileHandle& toDirectory,
                                        std::vector<StagedCopy>& staged) {
    PlaceStaged(Fd(toDirectory), staged, true, false);
}

std::string PosixFileSystem::DirectoryIdentity(const FileHandle& directory) {
    struct stat st {};
    if (fstat(Fd(directory), &st) != 0) {
        return {};
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

FileError PosixFileSystem::RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                                    const FileHandle& toDirectory, const std::string& toName,
                                    const ExpectedEntry& expected) {
    if (!fromDirectory.IsOpen() || !toDirectory.IsOpen() ||
        fromDirectory.Native() == FileHandle::kNoNative ||
        toDirectory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::Rename, EBADF);
    }
    struct statx sx {};
    if (statx(Fd(fromDirectory), fromName.c_str(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO, &sx) != 0) {
        return FileError::Last(FileStep::Rename);
    }
    const bool directory = S_ISDIR(sx.stx_mode);
    const bool mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    bool same = directory == expected.directory && !mountRoot;
    if (same && directory && !expected.identity.empty()) {
        same = expected.identity == std::to_string(makedev(sx.stx_dev_major, sx.stx_dev_minor)) +
                                        ":" + std::to_string(sx.stx_ino);
    }
    if (same && !directory) {
        same = sx.stx_size == expected.size;
    }
    // A folder's own write time changes when an entry is added, removed or renamed in it.
    if (same && expected.lastWrite.present) {
        same = sx.stx_mtime.tv_sec == expected.lastWrite.seconds &&
               sx.stx_mtime.tv_nsec == expected.lastWrite.nanoseconds;
    }
    if (!same) {
        return FileError(FileStep::Refused, 0);
    }
    // Between two mounts (a bind mount of the same file system included) the kernel answers
    // EXDEV.
    if (renameat2(Fd(fromDirectory), fromName.c_str(), Fd(toDirectory), toName.c_str(),
                  RENAME_NOREPLACE) == 0) {
        return {};
    }
    return FileError::Last(FileStep::Rename);
}

bool PosixFileSystem::IsMountPoint(const FileHandle& parent, const FileHandle& child) {
    // A bind mount of a folder of the same file system keeps its device number: only the
    // mount-root attribute shows it.
    struct statx sx {};
    if (statx(Fd(child), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return true;
    }
    struct stat parentStat {};
    struct stat childStat {};
    if (fstat(Fd(parent), &parentStat) != 0 || fstat(Fd(child), &childStat) != 0) {
        return true;  // unknown: never crossed
    }
    return parentStat.st_dev != childStat.st_dev;
}

std::int64_t PosixFileSystem::WriteTimeStep(const FileHandle& directory) {
    return TraitsOf(Fd(directory)).writeTimeStep;
}

bool PosixFileSystem::FoldsLetterCase(const FileHandle& directory) {
    // ext4 folds letter case per folder (chattr +F), which no device-wide answer covers.
    int flags = 0;
    if (ioctl(Fd(directory), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) {
        return true;
    }
    return TraitsOf(Fd(directory)).foldsLetterCase;
}

FileError PosixFileSystem::FlushFileSystem(const FileHandle& directory) {
    return Checked(syncfs(Fd(directory)), FileStep::Flush);
}

FileError PosixFileSystem::FlushStagedCopy(const FileHandle& toDirectory,
                                           const StagedCopy& staged) {
    if (staged.temporaryName.empty()) {
        return {};
    }
    const int fd = openat(Fd(toDirectory), staged.temporaryName.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A staged link: its target is metadata, which the journal orders before the rename.
        return errno == ELOOP ? FileError() : FileError::Last(FileStep::Flush);
    }
    const FileError flushed = Checked(fdatasync(fd), FileStep::Flush);
    close(fd);
    return flushed;
}

FileError PosixFileSystem::FlushFolder(const FileHandle& directory) {
    return Checked(fsync(Fd(directory)), FileStep::Flush);
}

std::string PosixFileSystem::VolumeIdentity(const FileHandle& directory) {
    struct stat st {};
    return fstat(Fd(directory), &st) == 0 ? std::to_string(st.st_dev) : std::string();
}

std::uint64_t PosixFileSystem::UnwrittenBytes(const FileHandle& directory) {
    (void)directory;
    // System-wide: more than this file system's, which only ever makes a flush of the run's
    // own files more likely, never less safe.
    FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (meminfo == nullptr) {
        return 0;
    }
    std::uint64_t bytes = 0;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), meminfo) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line.data(), "Dirty: %llu kB", &kib) == 1 ||
            std::sscanf(line.data(), "Writeback: %llu kB", &kib) == 1) {
            bytes += static_cast<std::uint64_t>(kib) * 1024;
        }
    }
    std::fclose(meminfo);
    return bytes;
}

FileSystemTraits PosixFileSystem::TraitsOf(int directoryFd) {
    const std::optional<dev_t> device = DeviceOf(directoryFd);
    if (!device) {
        return {kNanosecondsPerSecond, false};
    }
    // Held while a device is first learnt, so that threads asking at once probe it once.
    std::lock_guard lock(traitsMutex_);
    const auto known = traits_.find(*device);
    if (known != traits_.end()) {
        return known->second;
    }
    const FileSystemType type = FileSystemType::Of(directoryFd);
    std::optional<FileSystemTraits> traits = type.KnownTraits();
    if (!traits) {
        traits = ReadRememberedTraits(directoryFd, type.Name());
    }
    if (!traits) {
        if (probing_.load() == Probing::Never) {
            return {2 * kNanosecondsPerSecond, false};  // not kept: a later run may probe
        }
        traits = ProbeTraits(directoryFd);
        if (traits) {
            RememberTraits(directoryFd, type.Name(), *traits);
        } else {
            traits = FileSystemTraits{kNanosecondsPerSecond, false};
        }
    }
    return traits_.emplace(*device, *traits).first->second;
}

std::int64_t PosixFileSystem::KnownTimeStepOf(dev_t device) {
    std::lock_guard lock(traitsMutex_);
    const auto known = traits_.find(device);
    return known != traits_.end() && known->second.writeTimeStep > 0 ? known->second.writeTimeStep
                                                                     : 1;
}

bool PosixFileSystem::FolderTimeHeld(dev_t destinationDevice, const timespec& held,
                                     const timespec& source) {
    if (held.tv_sec == source.tv_sec && held.tv_nsec == source.tv_nsec) {
        return true;
    }
    const std::int64_t step = KnownTimeStepOf(destinationDevice);
    if (step <= 1) {
        return false;
    }
    // Rounded down to the step, as the file systems with a coarse step store it.
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
    };
    const std::int64_t wanted = nanoseconds(source);
    const std::int64_t remainder = ((wanted % step) + step) % step;
    return nanoseconds(held) == wanted - remainder;
}

PosixFileSystem::Destination PosixFileSystem::DestinationOf(int directoryFd) {
    const std::optional<dev_t> device = DeviceOf(directoryFd);
    if (!device) {
        return {};  // unknown: flushed one by one and read back, the safe way
    }
    std::lock_guard lock(traitsMutex_);
    const auto known = destinations_.find(*device);
    if (known != destinations_.end()) {
        return known->second;
    }
    const FileSystemType type = FileSystemType::Of(directoryFd);
    Destination destination;
    destination.remote = type.IsRemote();
    destination.timesKept = type.KeepsTimesOnRename();
    destination.device = *device;
    destination.known = true;
    return destinations_.emplace(*device, destination).first->second;
}

void PosixFileSystem::NoteCloneRefused(const Destination& destination) {
    if (!destination.known) {
        return;
    }
    std::lock_guard lock(traitsMutex_);
    const auto known = destinations_.find(destination.device);
    if (known != destinations_.end()) {
        known->second.mayClone = false;
    }
}

bool PosixFileSystem::MayStopAnswering(const FileHandle& directory) {
    return IsRemote(Fd(directory));
}

FileError PosixFileSystem::ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) {
    // The handle's own read position: nothing else reads a folder through it, and one listing
    // of a handle runs at a time.
    entries.Clear();
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::List, EBADF);
    }
    return ReadEntries(Fd(directory), entries) ? FileError() : FileError::Last(FileStep::List);
}

FileError PosixFileSystem::DeleteFileAt(const FileHandle& directory, const std::string& name) {
    return Checked(unlinkat(Fd(directory), name.c_str(), 0), FileStep::Delete);
}

FileError PosixFileSystem::RemoveDirectoryAt(const FileHandle& directory, const std::string& name) {
    return Checked(unlinkat(Fd(directory), name.c_str(), AT_REMOVEDIR), FileStep::RemoveFolder);
}

FileError PosixFileSystem::MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                                       const FileHandle& toDirectory, const std::string& toName) {
    struct stat st {};
    if (fstatat(Fd(fromDirectory), fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        return Checked(
            RenameNoReplace(Fd(fromDirectory), fromName.c_str(), Fd(toDirectory), toName.c_str()),
            FileStep::Rename);
    }
    return KeepOld(Fd(fromDirectory), fromName, Fd(toDirectory), toName);
}

FileError PosixFileSystem::MoveOwnFolderAt(const FileHandle& fromDirectory,
                                           const std::string& fromName,
                                           const FileHandle& toDirectory,
                                           const std::string& toName) {
    // No look at the new name first: on a share each look is a round trip, taken while the
    // kernel holds the target folder for the rename of every other thread.
    return Checked(renameat(Fd(fromDirectory), fromName.c_str(), Fd(toDirectory), toName.c_str()),
                   FileStep::Rename);
}

FileHandle PosixFileSystem::CreateFileAt(const FileHandle& directory, const std::string& name) {
    const int fd = openat(Fd(directory), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    return fd < 0 ? FileHandle() : FileHandle(fd, JoinPath(directory.Path(), name));
}

FileError PosixFileSystem::AppendFile(const FileHandle& file, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = write(Fd(file), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FileError::Last(FileStep::Write);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

FileError PosixFileSystem::FlushFile(const FileHandle& file) {
    return Checked(fdatasync(Fd(file)), FileStep::Flush);
}

bool PosixFileSystem::FreeSpace(const FileHandle& directory, std::uint64_t& bytes) {
    struct statvfs st {};
    if (fstatvfs(Fd(directory), &st) != 0) {
        bytes = 0;
        return false;
    }
    bytes = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    return true;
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

namespace {

// The step a file system kept of the probe's nanoseconds: the largest power of ten it cut or
// rounded them to, a whole second when it kept none.
std::int64_t StepOfKept(long given, long kept) {
    if (kept == given) {
        return 1;
    }
    for (std::int64_t step = 10; step < kNanosecondsPerSecond; step *= 10) {
        if (kept == given / step * step || kept == (given + step / 2) / step * step) {
            return step;
        }
    }
    return kNanosecondsPerSecond;
}

}  // namespace

// Asks the file system holding `dirFd` what it keeps, for a type that does not say: a
// temporary file in the folder is given an odd second with nanoseconds and looked up by its
// name in capitals. Nothing when no file can be made there.
std::optional<FileSystemTraits> PosixFileSystem::ProbeTraits(int dirFd) {
    FileSystemTraits traits{kNanosecondsPerSecond, false};
    TemporaryFile probe(dirFd);
    if (!probe.Create()) {
        return std::nullopt;
    }
    // 2001-01-01 00:00:01.123456789 UTC, inside every file system's range.
    const std::array<timespec, 2> odd{timespec{978307201, 123456789},
                                      timespec{978307201, 123456789}};
    struct stat st {};
    if (futimens(probe.Fd(), odd.data()) == 0 && probe.CloseFile() &&
        fstatat(dirFd, probe.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        traits.writeTimeStep = st.st_mtim.tv_sec != odd[1].tv_sec
                                   ? 2 * kNanosecondsPerSecond
                                   : StepOfKept(odd[1].tv_nsec, st.st_mtim.tv_nsec);
    }
    std::string upper = probe.Name();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    traits.foldsLetterCase = fstatat(dirFd, upper.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return traits;
}

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
    return std::make_unique<PosixFileSystem>();
}

}  // namespace vandrel

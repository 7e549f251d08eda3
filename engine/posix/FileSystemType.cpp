/*
 * Finds out which file system a directory lies on and what that means for its files: how coarse
 * write times are, whether letter case is folded, whether it counts as remote. `Of` gathers the
 * facts from statfs and, for FUSE and NTFS, from the mount table and at times the boot sector; the
 * const methods then only look at those facts. Traits can also be kept as a small text file in a
 * folder, bound to a type name, so that text written for another type is not believed.
 */
#include "engine/posix/FileSystemType.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {
namespace {

constexpr unsigned long kXfsMagic = 0x58465342;
constexpr unsigned long kF2fsMagic = 0xF2F52010;
constexpr unsigned long kZfsMagic = 0x2FC12FC1;
constexpr unsigned long kNtfsMagic = 0x5346544E;  // ntfs3 and the older ntfs driver
constexpr unsigned long kFuseMagic = 0x65735546;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kCephMagic = 0x00C36400;
constexpr unsigned long kV9fsMagic = 0x01021997;
constexpr std::int64_t kSecond = kNanosecondsPerSecond;

int Fd(const FileHandle& file) {
    return static_cast<int>(file.Native());
}

// Reads until the end instead of asking for a size first, since files under /proc report none. A
// read error ends the text like the end of the file does.
std::string ReadAll(int fd) {
    std::string text;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// The fields are views into `line`, so they are valid only as long as its text. Several spaces in
// a row produce no empty field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) {
            fields.push_back(line.substr(at, end - at));
        }
        at = end + 1;
    }
    return fields;
}

// mountinfo writes a space, tab, newline and backslash in octal (\040).
std::string Unescaped(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            const auto [end, error] = std::from_chars(&field[i + 1], &field[i + 4], value, 8);
            // All three characters must be octal digits: `\040` becomes 32, a space, and the loop
            // goes on behind it. Anything else keeps its backslash as it stands.
            if (error == std::errc() && end == &field[i + 4]) {
                text += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// Compares whole options, not parts of them: in "rw,nocase" the pieces are "rw" and "nocase", so
// "case" would not be found.
bool HasOption(std::string_view options, std::string_view wanted) {
    std::size_t at = 0;
    while (at <= options.size()) {
        const std::size_t end = std::min(options.find(',', at), options.size());
        if (options.substr(at, end - at) == wanted) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The file system name the boot sector of `device` gives at bytes 3 to 10, without its
// padding; only when it is the block device `expected` (a fuseblk mount's own device number).
std::string BootName(const std::string& device, dev_t expected) {
    // O_NONBLOCK keeps the open from waiting, as it would on a FIFO with no writer.
    const FileHandle fd(open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), {});
    struct stat st {};
    std::array<char, 11> sector{};
    // The checks look at the opened descriptor, not at the path again, so the device checked is
    // the one read. Eleven bytes reach just to byte 10, the end of the name.
    if (Fd(fd) < 0 || fstat(Fd(fd), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != expected ||
        pread(Fd(fd), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) {
        return {};
    }
    std::string name(sector.data() + 3, 8);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

}  // namespace

FileSystemType FileSystemType::Of(int directoryFd) {
    FileSystemType type;
    struct statfs fs {};
    struct stat st {};
    if (fstatfs(directoryFd, &fs) != 0 || fstat(directoryFd, &st) != 0) {
        return type;
    }
    type.magic = static_cast<unsigned long>(fs.f_type);
    if (type.magic == EXT4_SUPER_MAGIC) {
        // Inodes with room for a creation time hold nanoseconds too; old or small ones hold
        // neither.
        struct statx sx {};
        // The empty path with AT_EMPTY_PATH asks about the descriptor itself. The returned mask
        // has to be tested too, because statx succeeds even when it has no creation time to give.
        type.inodesHoldNanoseconds =
            statx(directoryFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
            (sx.stx_mask & STATX_BTIME) != 0;
    }
    // Only these two need the mount table: `KnownTraits` tells FUSE drivers apart by mount type
    // and reads the case option of NTFS. Other types leave the mount fields empty.
    if (type.magic == kFuseMagic || type.magic == kNtfsMagic) {
        const FileHandle mounts(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC), {});
        if (Fd(mounts) >= 0 &&
            type.ReadMountInfo(ReadAll(Fd(mounts)), major(st.st_dev), minor(st.st_dev)) &&
            type.mountType == "fuseblk") {
            type.bootName = BootName(type.mountSource, st.st_dev);
        }
    }
    return type;
}

// Finds the mount by device number, the third field; the first line that fits and has a "-" wins.
// In "41 28 8:17 / /media/a rw shared:5 - fuseblk /dev/sdb1 rw" the device is 8:17, field 7 is the
// "-", and the type, source and options are fields 8 to 10.
bool FileSystemType::ReadMountInfo(std::string_view mountInfo, unsigned major, unsigned minor) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::size_t at = 0;
    while (at < mountInfo.size()) {
        const std::size_t end = std::min(mountInfo.find('\n', at), mountInfo.size());
        const std::vector<std::string_view> fields = Fields(mountInfo.substr(at, end - at));
        at = end + 1;
        if (fields.size() < 3 || fields[2] != device) {
            continue;
        }
        // Optional fields end with a lone "-"; the type, source and options follow it.
        for (std::size_t i = 6; i + 1 < fields.size(); ++i) {
            if (fields[i] == "-") {
                mountType = Unescaped(fields[i + 1]);
                mountSource = i + 2 < fields.size() ? Unescaped(fields[i + 2]) : std::string();
                superOptions = i + 3 < fields.size() ? Unescaped(fields[i + 3]) : std::string();
                return true;
            }
        }
    }
    return false;
}

// Gives the write-time step in nanoseconds and whether letter case is folded. An empty result
// means that the type alone does not settle them.
std::optional<FileSystemTraits> FileSystemType::KnownTraits() const {
    switch (magic) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 as well
            return FileSystemTraits{inodesHoldNanoseconds ? 1 : kSecond, false};
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case kXfsMagic:
        case kF2fsMagic:
        case kZfsMagic:
            return FileSystemTraits{1, false};
        case MSDOS_SUPER_MAGIC:  // vfat and msdos
            return FileSystemTraits{2 * kSecond, true};
        case EXFAT_SUPER_MAGIC:  // the kernel's driver keeps the format's 10 ms
            return FileSystemTraits{10'000'000, true};
        case kNtfsMagic:
            // Linux's drivers keep letter case unless mounted to fold it.
            return FileSystemTraits{100, HasOption(superOptions, "nocase")};
        // All FUSE drivers share one magic number, so the mount type has to decide below.
        case kFuseMagic:
            break;
        default:
            return std::nullopt;  // network shares (nfs, cifs) keep what the server's disk keeps
    }
    if (mountType == "fuse.fusefat") {
        return FileSystemTraits{2 * kSecond, true};
    }
    if (mountType == "fuse.sshfs") {
        return FileSystemTraits{kSecond, false};  // the SFTP protocol carries whole seconds
    }
    if (mountType == "fuseblk" || mountType == "fuseblk.exfat" || mountType == "fuse.exfat") {
        // A plain "fuseblk" does not name its driver, so the boot sector's name decides; the other
        // two mount types already say exFAT. Any other boot name, or none, ends without an answer.
        if (bootName == "EXFAT" || mountType != "fuseblk") {
            return FileSystemTraits{kSecond, true};  // exfat-fuse drops the 10 ms part
        }
        if (bootName == "NTFS") {
            return FileSystemTraits{100, false};  // ntfs-3g
        }
    }
    return std::nullopt;
}

// Joins what is known with slashes, the magic number in lower-case hex without a prefix: NTFS on a
// fuseblk mount gives "65735546/fuseblk/NTFS".
std::string FileSystemType::Name() const {
    std::array<char, 24> hex{};
    std::snprintf(hex.data(), hex.size(), "%lx", magic);
    std::string name = hex.data();
    if (!mountType.empty()) {
        name += "/" + mountType;
    }
    if (!bootName.empty()) {
        name += "/" + bootName;
    }
    return name;
}

// FUSE counts as remote whatever its mount type, because the magic number is all that is looked at
// here. A local disk mounted through FUSE therefore answers true as well.
bool FileSystemType::IsRemote() const {
    switch (magic) {
        case kFuseMagic:
        case NFS_SUPER_MAGIC:
        case kCifsMagic:
        case kSmb2Magic:
        case SMB_SUPER_MAGIC:
        case kCephMagic:
        case kV9fsMagic:
        case AFS_SUPER_MAGIC:
        case CODA_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Types not listed answer false, among them FAT, exFAT, NTFS, FUSE and the network file systems.
bool FileSystemType::KeepsTimesOnRename() const {
    switch (magic) {
        case EXT4_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case kXfsMagic:
        case kF2fsMagic:
        case kZfsMagic:
            return true;
        default:
            return false;
    }
}

// `ParseRemembered` reads these three keys back, so both must change together.
std::string RememberedText(const std::string& typeName, const FileSystemTraits& traits) {
    return "type " + typeName + "\nwrite-time-step " + std::to_string(traits.writeTimeStep) +
           "\nfolds-letter-case " + (traits.foldsLetterCase ? "yes" : "no") + "\n";
}

// Lines may come in any order and unknown keys are skipped; if a key is repeated, its last line
// counts. One missing or malformed value discards the whole text, so traits are never half
// remembered.
std::optional<FileSystemTraits> ParseRemembered(std::string_view text,
                                                const std::string& typeName) {
    FileSystemTraits traits;
    bool typeMatches = false;
    bool hasStep = false;
    bool hasCase = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Splits at the first space only, so a type name that contains spaces stays whole.
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "type") {
            typeMatches = value == typeName;
        } else if (key == "write-time-step") {
            const auto [last, error] =
                std::from_chars(value.data(), value.data() + value.size(), traits.writeTimeStep);
            // The number must fill the whole value, so "100ns" is refused, and it must lie between
            // 1 ns and two seconds, the coarsest step `KnownTraits` gives.
            hasStep = error == std::errc() && last == value.data() + value.size() &&
                      traits.writeTimeStep >= 1 && traits.writeTimeStep <= 2 * kSecond;
        } else if (key == "folds-letter-case") {
            hasCase = value == "yes" || value == "no";
            traits.foldsLetterCase = value == "yes";
        }
    }
    if (!typeMatches || !hasStep || !hasCase) {
        return std::nullopt;
    }
    return traits;
}

namespace {
constexpr const char* kOwnFolder = ".vandrel";
constexpr const char* kFileName = "filesystem";
constexpr const char* kNewName = "filesystem.new";
}  // namespace

std::optional<FileSystemTraits> ReadRememberedTraits(int folderFd, const std::string& typeName) {
    // With O_DIRECTORY and O_NOFOLLOW the open fails on a symbolic link or a plain file of this
    // name, which then counts as nothing remembered.
    const FileHandle own(
        openat(folderFd, kOwnFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), {});
    if (Fd(own) < 0) {
        return std::nullopt;
    }
    const FileHandle file(openat(Fd(own), kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC), {});
    if (Fd(file) < 0) {
        return std::nullopt;
    }
    return ParseRemembered(ReadAll(Fd(file)), typeName);
}

// Gives up silently on any failure, leaving the traits unremembered or as they were before. The
// folder `.vandrel` must already exist; it is not created here.
void RememberTraits(int folderFd, const std::string& typeName, const FileSystemTraits& traits) {
    const FileHandle own(
        openat(folderFd, kOwnFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), {});
    if (Fd(own) < 0) {
        return;
    }
    const std::string text = RememberedText(typeName, traits);
    bool written = false;
    {
        const FileHandle file(
            openat(Fd(own), kNewName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644),
            {});
        // A short write counts as a failure. The fsync has to come before the rename, or a crash
        // could leave the final name on a file whose content never reached the disk.
        written = Fd(file) >= 0 &&
                  write(Fd(file), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  fsync(Fd(file)) == 0;
    }
    // The rename replaces the old file in one step, so a reader finds either the old text or the
    // new one, never a part. After a failure the unfinished file is removed.
    if (!written || renameat(Fd(own), kNewName, Fd(own), kFileName) != 0) {
        unlinkat(Fd(own), kNewName, 0);
    }
}

}  // namespace vandrel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// What a file system keeps of what it is given: the step of its write times in nanoseconds
// and whether names differing only in letter case are one entry.
struct FileSystemTraits {
    std::int64_t writeTimeStep = 0;
    bool foldsLetterCase = false;
    friend bool operator==(const FileSystemTraits&, const FileSystemTraits&) = default;
};

// The type of the file system holding a folder, learnt without writing anything: its statfs
// magic number and, from the mount table line of its device, the mount's type ("ext4",
// "fuse.sshfs", "fuseblk") and options. A fuseblk mount names no program, so the file system
// name in its device's boot sector tells exfat-fuse from ntfs-3g.
struct FileSystemType {
    unsigned long magic = 0;
    std::string mountType;
    std::string mountSource;
    std::string superOptions;
    std::string bootName;               // "EXFAT", "NTFS"; empty when the device cannot be read
    bool inodesHoldNanoseconds = true;  // ext2/3/4 made with inodes of 256 bytes or more

    // The type of the file system of `directoryFd`; only `magic` when the rest cannot be read.
    static FileSystemType Of(int directoryFd);
    // Fills the mount fields from the mountinfo line of device major:minor; false when no
    // line has it.
    bool ReadMountInfo(std::string_view mountInfo, unsigned major, unsigned minor);
    // What the type fixes; nothing for a type whose traits depend on more than its type (a
    // network share keeps what the server's disk keeps, an unknown FUSE program).
    std::optional<FileSystemTraits> KnownTraits() const;
    // A name that stays the same across mounts of a file system of this type.
    std::string Name() const;
    // True for a network file system or a FUSE program, whose server or program keeps the data:
    // syncfs never reaches it (sshfs passes fsync to its server, not syncfs), so each copy is
    // flushed by its own fsync before its rename. Also a file system whose calls may block
    // without end when its server stops answering.
    bool IsRemote() const;
    // True for a kernel's own disk or memory file system, whose files keep the times they were
    // given when they are renamed (fusefat resets them): a copy's times need no reading back.
    bool KeepsTimesOnRename() const;
};

// What an earlier run learnt about the file system of `folderFd` by trying, kept in its
// `.vandrel/filesystem` when that folder exists; only for a file system named `typeName`.
std::optional<FileSystemTraits> ReadRememberedTraits(int folderFd, const std::string& typeName);
// Keeps `traits` there, replacing the file atomically; never creates `.vandrel`.
void RememberTraits(int folderFd, const std::string& typeName, const FileSystemTraits& traits);
// The text of that file, and reading it back; exposed for tests.
std::string RememberedText(const std::string& typeName, const FileSystemTraits& traits);
std::optional<FileSystemTraits> ParseRemembered(std::string_view text, const std::string& typeName);

}  // namespace vandrel

/*
 * Tests how a mounted file system's type tells the engine the step of its write times and whether
 * it folds letter case, and when a probe must find this out instead. The first half builds
 * FileSystemType values by hand and checks what they answer, how mount lines are matched and how
 * remembered text is parsed, so it needs no disk. The second half mounts real disks in a private
 * mount namespace, runs mirrorings or direct queries on them, and uses inotify to see whether
 * anything was made there. Those bodies gather failures as bits in their return value, with 77
 * meaning the disk could not be set up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/DryRunFileSystem.h"
#include "engine/Mirroring.h"
#include "engine/posix/FileSystemType.h"
#include "engine/posix/PosixFileSystem.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "support/posix/MountNamespace.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

constexpr std::int64_t kSecond = kNanosecondsPerSecond;

// Every entry made in a folder and the folders below it, from inotify: the kernel queues the
// events as the calls happen, so reading them afterwards misses none.
class CreationWatch {
  public:
    // An inotify watch covers one folder and not those below it, so each existing subfolder gets
    // its own. A folder made later is reported by its parent's watch but not watched itself, so
    // create the folders that matter before constructing this. IN_NONBLOCK is what lets Made()
    // stop once the queue is empty.
    explicit CreationWatch(const std::string& top) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        Add(top);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            // is_directory() follows links, so without the second test a link to a folder would
            // put a watch on its target, which may lie outside the tree.
            if (entry.is_directory() && !entry.is_symlink()) {
                Add(entry.path().string());
            }
        }
    }
    // The object owns the descriptor, and a copy would close it a second time.
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;
    ~CreationWatch() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // Tests check this first: with a watch missing, an empty answer from Made() would prove
    // nothing. A failed inotify_init1 shows up here too, because adding a watch to a negative
    // descriptor fails as well.
    bool Watching() const { return fd_ >= 0 && !folders_.empty() && complete_; }
    // The paths made since the last call, one a line.
    std::string Made() {
        // Drains the queue, so a second call returns just what was made in between. Tests use this
        // to split one watch into stages.
        std::string made;
        // The kernel writes whole inotify_event records into the buffer, which must be aligned for
        // them because they are read in place.
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            const ssize_t got = read(fd_, buffer.data(), buffer.size());
            // With the queue empty, the non-blocking read returns -1 rather than waiting, and that
            // is the normal way out of the loop.
            if (got <= 0) {
                return made;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Entries renamed into a folder count as made there. Events without a name have
                // len 0 and are passed over.
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && event->len > 0) {
                    made += folders_[event->wd] + "/" + event->name + "\n";
                }
                // Records vary in size: len counts the name with its terminating and padding
                // zeros, so the next record begins right after them.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    void Add(const std::string& folder) {
        // Returns -1 on failure, which clears complete_ for good; a later success does not set it
        // again.
        const int wd = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        complete_ = complete_ && wd >= 0;
        folders_[wd] = folder;
    }

    int fd_;
    bool complete_ = true;
    // Watch descriptor to folder path. An event carries only the descriptor and the bare entry
    // name, so Made() needs this to give a full path.
    std::map<int, std::string> folders_;
};

// Runs one mirroring from `from` to `to` and returns the actions the host recorded, one a line. An
// empty result means that the run found nothing to do. The file system comes from the caller, so
// the same run can be made for real or through DryRunFileSystem.
std::string Mirror(FileSystem& fileSystem, const std::string& from, const std::string& to) {
    RecordingHost host;
    host.settings = {from, to, MirrorOptions{0, 0, 0, 0}};
    testing::ReportedMirroring mirroring(fileSystem, host, "");
    mirroring.StartMirroring();
    return host.actions;
}

using vandrel::testing::Shell;
using vandrel::testing::StatusInMountNamespace;

struct TypeCase {
    const char* name;
    FileSystemType type;
    std::optional<FileSystemTraits> traits;  // nothing: learnt by trying
};

// FUSE mounts share one magic number, so the mount type and the boot name are what tell these
// cases apart: "fuseblk" with "NTFS" has known traits, while "fuseblk" without a boot name is left
// to a probe.
FileSystemType Fuse(const char* mountType, const char* bootName = "") {
    FileSystemType type;
    type.magic = 0x65735546;
    type.mountType = mountType;
    type.bootName = bootName;
    return type;
}

FileSystemType Magic(unsigned long magic, const char* mountType = "", const char* options = "") {
    FileSystemType type;
    type.magic = magic;
    type.mountType = mountType;
    type.superOptions = options;
    return type;
}

// Differs from the plain ext4 case in this one flag, which moves the expected time step from 1 ns
// to a full second.
FileSystemType SmallInodeExt4() {
    FileSystemType type = Magic(EXT4_SUPER_MAGIC, "ext4");
    type.inodesHoldNanoseconds = false;
    return type;
}

class TypeTraits : public ::testing::TestWithParam<TypeCase> {};

// Compares the optional as a whole, so a type that should be left to a probe fails here if it
// claims any traits, and a known one fails if either trait is wrong.
TEST_P(TypeTraits, TheTypeSaysWhatItKeepsOrLeavesItToAProbe) {
    EXPECT_EQ(GetParam().type.KnownTraits(), GetParam().traits);
}

// Traits are the write-time step in nanoseconds, then whether letter case is folded. For vfat the
// step is 2 * kSecond, or 2,000,000,000 ns; for exfat it is 10,000,000 ns, or 10 ms, yet a full
// second when mounted through FUSE. The two ntfs3 cases differ only in the mount option "nocase",
// which turns folding on and leaves the step at 100 ns. The case names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Posix, TypeTraits,
    ::testing::Values(
        TypeCase{"ext4", Magic(EXT4_SUPER_MAGIC, "ext4"), FileSystemTraits{1, false}},
        TypeCase{"ext4_small_inodes", SmallInodeExt4(), FileSystemTraits{kSecond, false}},
        TypeCase{"xfs", Magic(0x58465342), FileSystemTraits{1, false}},
        TypeCase{"btrfs", Magic(BTRFS_SUPER_MAGIC), FileSystemTraits{1, false}},
        TypeCase{"tmpfs", Magic(TMPFS_MAGIC), FileSystemTraits{1, false}},
        TypeCase{"f2fs", Magic(0xF2F52010), FileSystemTraits{1, false}},
        TypeCase{"zfs", Magic(0x2FC12FC1), FileSystemTraits{1, false}},
        TypeCase{"vfat", Magic(MSDOS_SUPER_MAGIC, "vfat"), FileSystemTraits{2 * kSecond, true}},
        TypeCase{"exfat", Magic(EXFAT_SUPER_MAGIC, "exfat"), FileSystemTraits{10'000'000, true}},
        TypeCase{"ntfs3", Magic(0x5346544E, "ntfs3", "rw,uid=0"), FileSystemTraits{100, false}},
        TypeCase{"ntfs3_nocase", Magic(0x5346544E, "ntfs3", "rw,nocase"),
                 FileSystemTraits{100, true}},
        TypeCase{"fusefat", Fuse("fuse.fusefat"), FileSystemTraits{2 * kSecond, true}},
        TypeCase{"exfat_fuse", Fuse("fuseblk", "EXFAT"), FileSystemTraits{kSecond, true}},
        TypeCase{"ntfs_3g", Fuse("fuseblk", "NTFS"), FileSystemTraits{100, false}},
        TypeCase{"sshfs", Fuse("fuse.sshfs"), FileSystemTraits{kSecond, false}},
        TypeCase{"fuseblk_unreadable", Fuse("fuseblk"), std::nullopt},
        TypeCase{"fuse_other", Fuse("fuse.other"), std::nullopt},
        TypeCase{"nfs", Magic(NFS_SUPER_MAGIC, "nfs4"), std::nullopt},
        TypeCase{"cifs", Magic(0xFF534D42, "cifs"), std::nullopt},
        TypeCase{"smb2", Magic(0xFE534D42, "smb3"), std::nullopt},
        TypeCase{"unknown", Magic(0x12345678), std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// A magic number nobody recognises counts as local here, although KnownTraits() has no answer for
// it.
TEST(FileSystemType, SharesAndFuseProgramsAreTheRemoteOnes) {
    // syncfs reaches neither a share's server nor a FUSE program's storage.
    const struct {
        const char* name;
        FileSystemType type;
        bool remote;
    } cases[] = {
        {"ext4", Magic(EXT4_SUPER_MAGIC, "ext4"), false},
        {"tmpfs", Magic(TMPFS_MAGIC), false},
        {"vfat", Magic(MSDOS_SUPER_MAGIC, "vfat"), false},
        {"sshfs", Fuse("fuse.sshfs"), true},
        {"fusefat", Fuse("fuse.fusefat"), true},
        {"exfat_fuse", Fuse("fuseblk", "EXFAT"), true},
        {"nfs", Magic(NFS_SUPER_MAGIC, "nfs4"), true},
        {"cifs", Magic(0xFF534D42, "cifs"), true},
        {"smb2", Magic(0xFE534D42, "smb3"), true},
        {"9p", Magic(0x01021997, "9p"), true},
        {"unknown", Magic(0x12345678), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type.IsRemote(), c.remote) << c.name;
    }
}

// This is not the opposite of IsRemote(): vfat is local and still does not keep times. An
// unrecognised type is taken not to keep them, so a new type has to be added on purpose.
TEST(FileSystemType, OnlyTheKernelsOwnDiskFileSystemsKeepTimesThroughARename) {
    // fusefat resets a file's time when it is renamed; a share keeps what its server does.
    const struct {
        const char* name;
        FileSystemType type;
        bool kept;
    } cases[] = {
        {"ext4", Magic(EXT4_SUPER_MAGIC, "ext4"), true},
        {"ext4_small_inodes", SmallInodeExt4(), true},
        {"xfs", Magic(0x58465342), true},
        {"btrfs", Magic(BTRFS_SUPER_MAGIC), true},
        {"tmpfs", Magic(TMPFS_MAGIC), true},
        {"vfat", Magic(MSDOS_SUPER_MAGIC, "vfat"), false},
        {"fusefat", Fuse("fuse.fusefat"), false},
        {"sshfs", Fuse("fuse.sshfs"), false},
        {"ntfs_3g", Fuse("fuseblk", "NTFS"), false},
        {"nfs", Magic(NFS_SUPER_MAGIC, "nfs4"), false},
        {"cifs", Magic(0xFF534D42, "cifs"), false},
        {"unknown", Magic(0x12345678), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type.KeepsTimesOnRename(), c.kept) << c.name;
    }
}

TEST(FileSystemType, TheMountIsFoundByItsDeviceNumberNotItsPath) {
    const std::string mountInfo =
        "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "67 22 0:41 / /media/fat rw,nosuid - fuse.fusefat fusefat rw,user_id=0\n"
        "68 22 7:0 / /media/0:41 rw master:3 shared:7 - fuseblk /dev/loop\\0400 rw,blksize=4096\n"
        "69 22 7:1 / /media/nt rw - ntfs3 /dev/loop1 rw,nocase\n";
    FileSystemType fat;
    ASSERT_TRUE(fat.ReadMountInfo(mountInfo, 0, 41));
    EXPECT_EQ(fat.mountType, "fuse.fusefat");
    FileSystemType blk;
    ASSERT_TRUE(blk.ReadMountInfo(mountInfo, 7, 0)) << "optional fields before the '-'";
    EXPECT_EQ(blk.mountType, "fuseblk");
    EXPECT_EQ(blk.mountSource, "/dev/loop 0") << "octal escapes undone";
    FileSystemType ntfs;
    ASSERT_TRUE(ntfs.ReadMountInfo(mountInfo, 7, 1));
    EXPECT_EQ(ntfs.superOptions, "rw,nocase");
    FileSystemType none;
    EXPECT_FALSE(none.ReadMountInfo(mountInfo, 7, 2));
    // Major and minor swapped: 41:0 must not match the line of 0:41.
    EXPECT_FALSE(none.ReadMountInfo(mountInfo, 41, 0));
    EXPECT_EQ(none.mountType, "");
}

// The key is the magic number in hex and the mount type, so text remembered for one type gives
// nothing for another. Parsing is all or nothing: missing lines, a step of 0, trailing characters
// as in "10x", or a word like "maybe" each void the whole text.
TEST(FileSystemType, WhatAProbeLearntIsReadBackOnlyForTheSameType) {
    const FileSystemTraits learnt{2 * kSecond, true};
    const std::string text = RememberedText("65735546/fuse.other", learnt);
    EXPECT_EQ(ParseRemembered(text, "65735546/fuse.other"), learnt);
    EXPECT_EQ(ParseRemembered(text, "65735546/fuse.another"), std::nullopt);
    for (const char* broken : {"", "type 65735546/fuse.other\n",
                               "type 65735546/fuse.other\nwrite-time-step 0\n"
                               "folds-letter-case no\n",
                               "type 65735546/fuse.other\nwrite-time-step 10x\n"
                               "folds-letter-case no\n",
                               "type 65735546/fuse.other\nwrite-time-step 10\n"
                               "folds-letter-case maybe\n"}) {
        EXPECT_EQ(ParseRemembered(broken, "65735546/fuse.other"), std::nullopt) << broken;
    }
}

// The disks a run lands on, each made in a private mount namespace, whose type says what it
// keeps: neither a dry run nor a run makes anything there to find out. Before, FUSE disks
// were probed on every run, dry runs included, and on fusefat the probe reset other files'
// times.
struct KnownDiskCase {
    const char* name;
    const char* make;  // makes the file system on `$img` and mounts it on `$dir`
    const char* unmount;
    // The expected WriteTimeStep() in nanoseconds, which must come out the same for a dry run and
    // a real one.
    std::int64_t step;
};

class KnownDisk : public ::testing::TestWithParam<KnownDiskCase> {};

TEST_P(KnownDisk, NeitherADryRunNorARunMakesAnythingToLearnWhatItKeeps) {
    const KnownDiskCase& param = GetParam();
    TempTree tree;
    const std::string from = tree.File("src/a.txt", "first", 1'700'000'000);
    tree.File("src/sub/b.txt", "second", 1'700'000'000);
    tree.Dir("disk");
    // Put before each command so that the case table can use `$img` and `$dir`. The paths stand in
    // single quotes, so they must not contain one themselves.
    const std::string env =
        "img='" + tree.Path("disk.img") + "'; dir='" + tree.Path("disk") + "'; ";
    const int status = StatusInMountNamespace([&] {
        if (!Shell(env + param.make)) {
            return 77;
        }
        int failures = 0;
        {
            const std::string src = tree.Path("src");
            const std::string disk = tree.Path("disk");
            {
                // Fills the disk before any watch starts, so the files and folders of the first
                // copy are not taken for a probe's. Each stage below uses a new PosixFileSystem,
                // so nothing an earlier one holds in memory can hide a probe.
                PosixFileSystem initial;
                failures |= Mirror(initial, src, disk).empty() ? 1 : 0;
            }
            // The new time is 100 s later, well beyond the coarsest step of 2 s, and the size
            // changes from 5 to 6 bytes. The next runs therefore have exactly this one file to
            // copy on every disk in the table.
            tree.File("src/a.txt", "edited", 1'700'000'100);
            {
                // Started before the file systems are constructed, so that whatever they make from
                // their first call on is seen.
                CreationWatch watch(disk);
                failures |= watch.Watching() ? 0 : 2;
                PosixFileSystem real;
                DryRunFileSystem dry(real);
                failures |= Mirror(dry, src, disk) == "Copy : " + from + "\n" ? 0 : 4;
                failures |= watch.Made().empty() ? 0 : 8;
                failures |= dry.WriteTimeStep(dry.OpenDirectory(disk)) == param.step ? 0 : 16;
            }
            {
                // Not watched, since a run that copies may make entries of its own. The watched
                // real run is the next one, which has nothing to copy.
                PosixFileSystem copying;
                failures |= Mirror(copying, src, disk) == "Copy : " + from + "\n" ? 0 : 32;
            }
            {
                CreationWatch watch(disk);
                PosixFileSystem again;
                failures |= Mirror(again, src, disk).empty() ? 0 : 64;
                failures |= watch.Made().empty() ? 0 : 128;
                failures |= again.WriteTimeStep(again.OpenDirectory(disk)) == param.step ? 0 : 256;
            }
        }
        // The file systems above went out of scope first, because a descriptor still open on the
        // disk would make the unmount fail as busy.
        Shell(env + param.unmount);
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << param.name << " cannot be made here (needs root, FUSE, loop devices; "
                     << "packages from scripts/deps.sh)";
    }
    EXPECT_EQ(status, 0) << "failed checks (bits): 1 initial run, 2 watch, 4 dry run's lines, "
                            "8 dry run made something, 16 dry run's step, 32 run's lines, "
                            "64 no-op run, 128 run made something, 256 run's step";
}

// An inode size of 128 bytes leaves ext4 no room for nanoseconds, hence the step of a second. For
// exfat the loop device's name is saved beside the image, because the unmount command runs in a
// later shell that no longer has `$loop`. Its parts are joined by ";" so that the loop device is
// released even if umount fails.
INSTANTIATE_TEST_SUITE_P(
    Posix, KnownDisk,
    ::testing::Values(
        KnownDiskCase{"ext4", "mkfs.ext4 -q \"$img\" 16M && mount -o loop \"$img\" \"$dir\"",
                      "umount \"$dir\"", 1},
        KnownDiskCase{"ext4_small_inodes",
                      "mkfs.ext4 -q -I 128 \"$img\" 16M && mount -o loop \"$img\" \"$dir\"",
                      "umount \"$dir\"", kSecond},
        KnownDiskCase{"tmpfs", "mount -t tmpfs -o size=8m tmpfs \"$dir\"", "umount \"$dir\"", 1},
        KnownDiskCase{"fusefat",
                      "truncate -s 32M \"$img\" && mkfs.vfat \"$img\" && "
                      "fusefat -o rw+ \"$img\" \"$dir\"",
                      "fusermount3 -u \"$dir\"", 2 * kSecond},
        KnownDiskCase{"exfat_fuse",
                      "truncate -s 32M \"$img\" && mkfs.exfat \"$img\" && "
                      "loop=$(losetup -f --show \"$img\") && echo \"$loop\" >\"$img.loop\" && "
                      "mount.exfat-fuse \"$loop\" \"$dir\"",
                      "umount \"$dir\"; losetup -d \"$(cat \"$img.loop\")\"", kSecond}),
    [](const auto& param) { return std::string(param.param.name); });

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A FUSE program of a type nothing knows (fusefat mounted under another name): one probe per
// device and run, none in a dry run, and none once `.vandrel/` remembers what it learnt.
TEST(FileSystemType, AnUnknownTypeIsProbedOnceAndRemembered) {
    TempTree tree;
    tree.Dir("disk");
    const std::string env =
        "img='" + tree.Path("disk.img") + "'; dir='" + tree.Path("disk") + "'; ";
    const std::string disk = tree.Path("disk");
    const int status = StatusInMountNamespace([&] {
        // The subtype makes the mount type "fuse.other", which KnownTraits() leaves to a probe.
        // "sub" is made here, before the watch, so that it is watched as well and its creation is
        // not counted.
        if (!Shell(env + "truncate -s 32M \"$img\" && mkfs.vfat \"$img\" && "
                         "fusefat -o rw+,subtype=other \"$img\" \"$dir\" && mkdir \"$dir/sub\"")) {
            return 77;
        }
        int failures = 0;
        {
            CreationWatch watch(disk);
            PosixFileSystem dryReal;
            // A dry run may not probe, so it falls back on assumed answers: a step of 2 s and no
            // folding. The second differs from what the real file system finds on the same disk
            // below.
            DryRunFileSystem dry(dryReal);
            const FileHandle top = dry.OpenDirectory(disk);
            failures |= dry.WriteTimeStep(top) == 2 * kSecond ? 0 : 1;
            failures |= !dry.FoldsLetterCase(top) ? 0 : 1;
            failures |= watch.Made().empty() ? 0 : 2;

            PosixFileSystem fs;
            const FileHandle probed = fs.OpenDirectory(disk);
            failures |= fs.WriteTimeStep(probed) == 2 * kSecond ? 0 : 4;
            failures |= fs.FoldsLetterCase(probed) ? 0 : 4;
            // A folder elsewhere on the same device must reuse the answer; a second probe would
            // show up in the counts below.
            failures |= fs.WriteTimeStep(fs.OpenDirectory(disk + "/sub")) == 2 * kSecond ? 0 : 4;
            const std::string made = watch.Made();
            // Both counts are needed: the first shows that one probe entry was made at the top of
            // the disk, the second that nothing else was made anywhere.
            failures |= Count(made, disk + "/.vandrel-") == 1 && Count(made, "\n") == 1 ? 0 : 8;
            failures |= TempTree::Exists(disk + "/.vandrel") ? 16 : 0;

            // Made before the new watch, so it is watched and not reported. What was learnt is
            // stored only where this folder already exists; the stage before showed that a probe
            // does not create it.
            std::filesystem::create_directory(disk + "/.vandrel");
            CreationWatch remembering(disk);
            // A new file system, because `fs` already has its answer. With nothing stored yet,
            // this one has to probe again and then write the result down.
            PosixFileSystem next;
            failures |= next.WriteTimeStep(next.OpenDirectory(disk)) == 2 * kSecond ? 0 : 32;
            failures |= TempTree::Read(disk + "/.vandrel/filesystem") ==
                                RememberedText("65735546/fuse.other", {2 * kSecond, true})
                            ? 0
                            : 64;
            // Total lines are not counted here, since storing the result makes an entry too. The
            // trailing "-" keeps paths inside `.vandrel/` from matching.
            failures |= Count(remembering.Made(), disk + "/.vandrel-") == 1 ? 0 : 64;

            CreationWatch remembered(disk);
            PosixFileSystem later;
            PosixFileSystem laterDryReal;
            // With the result stored, the dry run too reports that letter case is folded, where
            // the first one had to assume it was not.
            DryRunFileSystem laterDry(laterDryReal);
            failures |= later.WriteTimeStep(later.OpenDirectory(disk)) == 2 * kSecond &&
                                later.FoldsLetterCase(later.OpenDirectory(disk)) &&
                                laterDry.FoldsLetterCase(laterDry.OpenDirectory(disk))
                            ? 0
                            : 128;
            failures |= remembered.Made().empty() ? 0 : 256;
        }
        Shell(env + "fusermount3 -u \"$dir\"");
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << "fusefat cannot be mounted here (needs root and FUSE; packages from "
                        "scripts/deps.sh)";
    }
    EXPECT_EQ(status, 0) << "failed checks (bits): 1 dry run's answer, 2 dry run made something, "
                            "4 probed answer, 8 not one probe, 16 .vandrel created, "
                            "32 answer with .vandrel, 64 not remembered, 128 remembered answer, "
                            "256 made something although remembered";
}

}  // namespace
}  // namespace vandrel

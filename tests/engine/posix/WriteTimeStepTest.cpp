#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

#include "engine/Mirroring.h"
#include "engine/TimeStep.h"
#include "engine/posix/PosixFileSystem.h"
#include "support/FailingFileSystem.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "support/posix/MountNamespace.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;

void SetWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    const std::array<timespec, 2> times{timespec{seconds, nanoseconds},
                                        timespec{seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
}

FileTime WriteTimeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), true};
}

struct RunResult {
    unsigned errors = 0;
    std::string actions;
};

RunResult Mirror(FileSystem& fileSystem, const std::string& from, const std::string& to) {
    RecordingHost host;
    host.settings = {from, to, MirrorOptions{0, 0, 0, 0}};
    testing::ReportedMirroring mirroring(fileSystem, host, "");
    const RunOutcome outcome = mirroring.StartMirroring();
    return RunResult{outcome.errorCount, host.actions};
}

// A change within the same second is copied where the destination keeps nanoseconds; before,
// times were compared in whole seconds and the change was never copied.
TEST(WriteTimeStep, AChangeWithinTheSameSecondIsCopied) {
    TempTree tree;
    const std::string from = tree.File("src/notes.txt", "first");
    SetWriteTime(from, 1'700'000'000, 100'000'000);
    tree.Dir("dst");
    PosixFileSystem fs;
    EXPECT_EQ(Mirror(fs, tree.Path("src"), tree.Path("dst")).errors, 0u);
    EXPECT_EQ(Mirror(fs, tree.Path("src"), tree.Path("dst")).actions, "") << "an equal copy";

    tree.File("src/notes.txt", "second");
    SetWriteTime(from, 1'700'000'000, 900'000'000);
    const RunResult changed = Mirror(fs, tree.Path("src"), tree.Path("dst"));
    EXPECT_EQ(changed.errors, 0u);
    EXPECT_EQ(changed.actions, "Copy : " + from + "\n");
    EXPECT_EQ(TempTree::Read(tree.Path("dst/notes.txt")), "second");
    EXPECT_EQ(WriteTimeOf(tree.Path("dst/notes.txt")).nanoseconds, 900'000'000u);
}

TEST(WriteTimeStep, TwoTimesLessThanOneStepApartAreOneTime) {
    constexpr std::int64_t kSecond = kNanosecondsPerSecond;
    struct Case {
        FileTime kept;
        FileTime given;
        std::int64_t step;
        bool within;
    };
    const Case cases[] = {
        {{100, 5, true}, {100, 5, true}, 1, true},
        {{100, 6, true}, {100, 5, true}, 1, false},
        {{100, 123'456'700, true}, {100, 123'456'789, true}, 100, true},
        {{100, 123'456'600, true}, {100, 123'456'789, true}, 100, false},
        {{100, 0, true}, {101, 500'000'000, true}, 2 * kSecond, true},   // FAT on Linux
        {{102, 0, true}, {101, 500'000'000, true}, 2 * kSecond, true},   // FAT on Windows
        {{1'800'000'000, 0, true}, {101, 0, true}, 2 * kSecond, false},  // reset to the present
        {{-1, 999'999'900, true}, {0, 50, true}, 1000, true},            // across 1970
        {{99, 0, true}, {100, 999'999'999, true}, kSecond, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithinOneStep(c.kept, c.given, c.step), c.within)
            << c.kept.seconds << "." << c.kept.nanoseconds << " against " << c.given.seconds << "."
            << c.given.nanoseconds << " at " << c.step;
    }
}

using vandrel::testing::Shell;
using vandrel::testing::StatusInMountNamespace;

// The disks a copy lands on, each made on a loop image in a private mount namespace: what
// step each keeps, and that a copy's time holds there. fusefat resets a file's time when it is
// renamed, so a copy carried the time of the copy and a later change of the source was never
// copied (the copy looked newer); the time is now read back and set again on the final name.
struct DiskCase {
    const char* name;
    const char* make;  // makes the file system on `$img` and mounts it on `$dir`
    const char* unmount;
    std::int64_t step;
    bool resetsOnRename;  // the time a copy was given does not hold once it is renamed
};

class LandingDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(LandingDisk, ACopysTimeHoldsWhereItLandsAndIsComparedAtTheDisksStep) {
    const DiskCase& param = GetParam();
    TempTree tree;
    const std::string from = tree.File("src/photo.jpg", "jpeg bytes");
    // An odd second with nanoseconds, a day ago: every step rounds it somewhere else.
    const std::int64_t day = static_cast<std::int64_t>(time(nullptr)) / 2 * 2 - 86'400 + 1;
    SetWriteTime(from, day, 700'000'000);
    tree.Dir("disk");
    const std::string env =
        "img='" + tree.Path("disk.img") + "'; dir='" + tree.Path("disk") + "'; ";
    const std::string copy = tree.Path("disk/photo.jpg");
    const int status = StatusInMountNamespace([&] {
        if (!Shell(env + param.make)) {
            return 77;
        }
        int failures = 0;
        {
            PosixFileSystem fs;
            failures |= fs.WriteTimeStep(fs.OpenDirectory(tree.Path("disk"))) == param.step ? 0 : 1;
            const RunResult first = Mirror(fs, tree.Path("src"), tree.Path("disk"));
            failures |= first.errors == 0 && first.actions == "Copy : " + from + "\n" ? 0 : 2;
            const FileTime given{day, 700'000'000, true};
            failures |= WithinOneStep(WriteTimeOf(copy), given, param.step) ? 0 : 4;
            // Kept at a coarser step than the source's, the copy compares equal.
            failures |= Mirror(fs, tree.Path("src"), tree.Path("disk")).actions.empty() ? 0 : 8;

            // A later change of the source, still in the past, is copied.
            tree.File("src/photo.jpg", "edited jpeg");
            SetWriteTime(from, day + 10, 300'000'000);
            const RunResult edited = Mirror(fs, tree.Path("src"), tree.Path("disk"));
            failures |= edited.errors == 0 && TempTree::Read(copy) == "edited jpeg" ? 0 : 16;
            failures |=
                WithinOneStep(WriteTimeOf(copy), FileTime{day + 10, 300'000'000, true}, param.step)
                    ? 0
                    : 32;

            // Where the time did not hold and cannot be set again, the copy is a counted
            // time-stamp failure; where it held nothing is set again.
            FailingFileSystem failing(fs);
            failing.failing = {FailingFileSystem::Op::SetTimesAt};
            tree.File("src/photo.jpg", "edited again");
            SetWriteTime(from, day + 20, 0);
            const RunResult refused = Mirror(failing, tree.Path("src"), tree.Path("disk"));
            const bool held =
                WithinOneStep(WriteTimeOf(copy), FileTime{day + 20, 0, true}, param.step);
            const std::string line =
                held ? "Copy : " + from + "\n"
                     : "Copy : " + from + copy + " の時間設定に失敗しました。\n";
            failures |= refused.actions == line && refused.errors == (held ? 0u : 1u) &&
                                held != param.resetsOnRename
                            ? 0
                            : 64;
            failures |= TempTree::Read(copy) == "edited again" ? 0 : 128;
            const std::string listing = TempTree::Listing(tree.Path("disk"));
            failures |= listing.find(".vandrel-") == std::string::npos ? 0 : 256;
        }
        Shell(env + param.unmount);
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << param.name << " cannot be made here (needs root, FUSE, loop devices; "
                     << "packages from scripts/deps.sh)";
    }
    EXPECT_EQ(status, 0) << "failed checks (bits): 1 step, 2 first copy, 4 its time, "
                            "8 compared equal, 16 change copied, 32 its time, "
                            "64 time-stamp failure, 128 content, 256 temporary left";
}

INSTANTIATE_TEST_SUITE_P(
    Posix, LandingDisk,
    ::testing::Values(
        DiskCase{"fat",
                 "truncate -s 32M \"$img\" && mkfs.vfat \"$img\" && "
                 "fusefat -o rw+ \"$img\" \"$dir\"",
                 "fusermount3 -u \"$dir\"", 2 * kNanosecondsPerSecond, true},
        DiskCase{"exfat",
                 "truncate -s 32M \"$img\" && mkfs.exfat \"$img\" && "
                 "loop=$(losetup -f --show \"$img\") && echo \"$loop\" >\"$img.loop\" && "
                 "mount.exfat-fuse \"$loop\" \"$dir\"",
                 "umount \"$dir\"; losetup -d \"$(cat \"$img.loop\")\"", kNanosecondsPerSecond,
                 false},
        // ext4 whose inodes have no room for nanoseconds (mkfs.ext4 -I 128) keeps whole
        // seconds, which the probe finds; one with room keeps every nanosecond.
        DiskCase{"ext4_small_inodes",
                 "truncate -s 64M \"$img\" && mkfs.ext4 -q -I 128 \"$img\" && "
                 "mount -o loop \"$img\" \"$dir\" && rmdir \"$dir/lost+found\"",
                 "umount \"$dir\"", kNanosecondsPerSecond, false},
        DiskCase{"ext4",
                 "truncate -s 64M \"$img\" && mkfs.ext4 -q \"$img\" && "
                 "mount -o loop \"$img\" \"$dir\" && rmdir \"$dir/lost+found\"",
                 "umount \"$dir\"", 1, false},
        DiskCase{"tmpfs", "mount -t tmpfs -o size=4m tmpfs \"$dir\"", "umount \"$dir\"", 1, false}),
    [](const ::testing::TestParamInfo<DiskCase>& tested) {
        return std::string(tested.param.name);
    });

}  // namespace
}  // namespace vandrel

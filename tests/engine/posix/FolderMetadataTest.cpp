// Folder permissions through real runs: folders of other users, with setuid, setgid and sticky
// bits, as root; a read-only source folder as an ordinary user; a FAT disk that holds none.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/Mirroring.h"
#include "support/FailingFileSystem.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;
using Op = FailingFileSystem::Op;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

unsigned ModeOf(const std::string& path) {
    return StatOf(path).st_mode & 07777;
}

// A host that asks the run to stop once `stop` is set.
class StoppingHost : public RecordingHost {
  public:
    bool stop = false;
    bool StopRequested() override { return stop; }
};

// Runs `body` in a child process; its exit status, or -1 when it did not exit.
int StatusInChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class FolderMetadata : public ::testing::Test {
  protected:
    FolderMetadata() {
        host_.settings = {tree_.Dir("src"), tree_.Dir("dst"), MirrorOptions{0, 0, 0, 0}};
    }
    RunOutcome Run(FileSystem& fileSystem, MirrorHost& host, unsigned threads = 4) {
        testing::ReportedMirroring mirroring(fileSystem, host, tree_.Path("Report.txt"));
        mirroring.SetThreads(threads);
        return mirroring.StartMirroring();
    }
    std::string Src(const std::string& relative) const { return tree_.Path("src/" + relative); }
    std::string Dst(const std::string& relative) const { return tree_.Path("dst/" + relative); }

    std::unique_ptr<FileSystem> native_ = MakeNativeFileSystem();
    TempTree tree_;
    RecordingHost host_;
};

struct FolderCase {
    const char* name;
    unsigned mode;
    uid_t uid;
    gid_t gid;
};

TEST_F(FolderMetadata, CreatedFoldersTakeTheSourceModeAndOwnerOnceTheirContentsAreDone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to own folders of other users";
    }
    const FolderCase cases[] = {
        {"private", 0700, 1000, 1000},  // holds a file readable by everyone
        {"sticky", 01777, 0, 0},
        {"setgid", 02750, 1000, 100},
        {"setuid", 04711, 1001, 1001},
        {"readonly", 0555, 1000, 1000},
        {"private/inner", 0750, 1002, 1002},  // a folder below one that is private
    };
    for (const FolderCase& c : cases) {
        tree_.File(std::string("src/") + c.name + "/f", c.name);
        ASSERT_EQ(chmod(Src(std::string(c.name) + "/f").c_str(), 0644), 0);
    }
    // Deepest first, so that no folder is closed before what is below it is made.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
        ASSERT_EQ(chown(Src(c->name).c_str(), c->uid, c->gid), 0);
        ASSERT_EQ(chmod(Src(c->name).c_str(), c->mode), 0);
    }

    ASSERT_EQ(chmod(tree_.Path("dst").c_str(), 0751), 0);
    // While their contents are copied, the folders are only their owner's (the runner's).
    FailingFileSystem watching(*native_);
    std::map<std::string, unsigned> modeWhileFilling;
    watching.before = [&](Op op, const std::string& path) {
        if (op == Op::Copy) {
            const std::string folder =
                std::filesystem::path(path).lexically_normal().parent_path().string();
            const std::string relative = folder.substr(Src("").size());
            modeWhileFilling[relative] = ModeOf(Dst(relative));
        }
    };
    const RunOutcome outcome = Run(watching, host_);
    EXPECT_EQ(outcome.errorCount, 0u) << host_.actions;

    for (const FolderCase& c : cases) {
        const struct stat st = StatOf(Dst(c.name));
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(st.st_uid, c.uid) << c.name;
        EXPECT_EQ(st.st_gid, c.gid) << c.name;
        EXPECT_EQ(modeWhileFilling[c.name], 0700u) << c.name << " while its file was copied";
        EXPECT_EQ(TempTree::Read(Dst(std::string(c.name) + "/f")), c.name);
        EXPECT_EQ(ModeOf(Dst(std::string(c.name) + "/f")), 0644u) << c.name;
    }
    EXPECT_EQ(ModeOf(tree_.Path("dst")), 0751u) << "the chosen destination folder keeps its mode";

    // A second run finds nothing to mend and nothing to do.
    RecordingHost again;
    again.settings = host_.settings;
    EXPECT_EQ(Run(*native_, again).errorCount, 0u);
    EXPECT_EQ(again.actions, "");
}

// With few descriptors the window of folders waiting for their metadata fills again and
// again, and each window is done while the walk goes on: still every folder gets its mode and
// time after the last copy into it landed, read-only ones included.
TEST_F(FolderMetadata, FoldersDoneWhileTheWalkGoesOnKeepTheirModeAndTime) {
    constexpr int kFolders = 160;
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "p" + std::to_string(d % 2) + "/d" + std::to_string(d);
        for (int f = 0; f < 3; ++f) {
            tree_.File("src/" + folder + "/f" + std::to_string(f), folder, 1000);
        }
    }
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "p" + std::to_string(d % 2) + "/d" + std::to_string(d);
        ASSERT_EQ(chmod(Src(folder).c_str(), d % 5 == 0 ? 0555 : 0750), 0);
        TempTree::SetTime(Src(folder), 100000 + d * 1000);
    }
    const std::string source = host_.settings.source;
    const std::string destination = host_.settings.destination;
    const int status = StatusInChild([&] {
        // A quarter of 256 descriptors: windows of a few dozen folders.
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 100;
        }
        limit.rlim_cur = 256;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 100;
        }
        RecordingHost host;
        host.settings = {source, destination, MirrorOptions{0, 0, 0, 0}};
        auto fileSystem = MakeNativeFileSystem();
        testing::ReportedMirroring mirroring(*fileSystem, host, "");
        mirroring.SetThreads(4);
        const RunOutcome outcome = mirroring.StartMirroring();
        return outcome.started ? static_cast<int>(outcome.errorCount) : 101;
    });
    ASSERT_EQ(status, 0);
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "p" + std::to_string(d % 2) + "/d" + std::to_string(d);
        const struct stat from = StatOf(Src(folder));
        const struct stat to = StatOf(Dst(folder));
        EXPECT_EQ(to.st_mode & 07777, from.st_mode & 07777) << folder;
        EXPECT_EQ(to.st_mtim.tv_sec, from.st_mtim.tv_sec) << folder;
        EXPECT_EQ(to.st_mtim.tv_nsec, from.st_mtim.tv_nsec) << folder;
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(TempTree::Read(Dst(folder + "/f" + std::to_string(f))), folder);
        }
    }
}

TEST_F(FolderMetadata, APairedFolderWhoseModeDiffersIsMended) {
    tree_.File("src/open/a", "a");
    tree_.File("src/open/deep/b", "b");
    tree_.Dir("src/same");
    tree_.File("dst/open/a", "a");
    tree_.Dir("dst/open/deep");
    tree_.Dir("dst/same");
    const std::string srcA = Src("open/a");
    TempTree::SetTime(srcA, 1'700'000'000);
    TempTree::SetTime(Dst("open/a"), 1'700'000'000);
    ASSERT_EQ(chmod(Src("open/deep").c_str(), 0710), 0);
    ASSERT_EQ(chmod(Src("open").c_str(), 0750), 0);
    ASSERT_EQ(chmod(Dst("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(Dst("open/deep").c_str(), 0755), 0);
    ASSERT_EQ(chmod(Src("same").c_str(), 0705), 0);
    ASSERT_EQ(chmod(Dst("same").c_str(), 0705), 0);
    // Matching in its time too, which a run carries over as well.
    TempTree::SetTime(Src("same"), 1'700'000'000);
    TempTree::SetTime(Dst("same"), 1'700'000'000);
    struct stat before = StatOf(Dst("same"));

    EXPECT_EQ(Run(*native_, host_).errorCount, 0u);
    EXPECT_EQ(ModeOf(Dst("open")), 0750u);
    EXPECT_EQ(ModeOf(Dst("open/deep")), 0710u);
    EXPECT_EQ(TempTree::Read(Dst("open/deep/b")), "b");
    const struct stat after = StatOf(Dst("same"));
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec)
        << "a folder that matches is untouched";
    EXPECT_EQ(host_.actions, "Copy : " + Src("open/deep/b") + "\n") << "no line for a mode";
}

TEST_F(FolderMetadata, ARunWithNothingToDoStillMendsADeepFolderAndLeavesTheRestAlone) {
    // Only the deepest folder differs (its mode and time): no level above it has an action,
    // so the run must still find it, on the pool and in strict order.
    for (const unsigned threads : {4u, 0u}) {
        TempTree tree;
        host_.settings = {tree.Dir("src"), tree.Dir("dst"), MirrorOptions{0, 0, 0, 0}};
        for (const char* side : {"src", "dst"}) {
            tree.File(std::string(side) + "/a/b/c/f", "f");
            tree.File(std::string(side) + "/quiet/g", "g");
            for (const char* path : {"/a/b/c/f", "/quiet/g"}) {
                TempTree::SetTime(tree.Path(std::string(side) + path), 1'700'000'000);
            }
            for (const char* folder : {"/a/b/c", "/a/b", "/a", "/quiet"}) {
                ASSERT_EQ(chmod(tree.Path(std::string(side) + folder).c_str(), 0755), 0);
                TempTree::SetTime(tree.Path(std::string(side) + folder), 1'700'000'000);
            }
        }
        ASSERT_EQ(chmod(tree.Path("src/a/b/c").c_str(), 0750), 0);
        TempTree::SetTime(tree.Path("src/a/b/c"), 1'600'000'000);
        const struct stat quietBefore = StatOf(tree.Path("dst/quiet"));
        host_.actions.clear();

        testing::ReportedMirroring mirroring(*native_, host_, tree.Path("Report.txt"));
        mirroring.SetThreads(threads);
        EXPECT_EQ(mirroring.StartMirroring().errorCount, 0u) << threads;
        EXPECT_EQ(host_.actions, "") << threads;
        const struct stat mended = StatOf(tree.Path("dst/a/b/c"));
        EXPECT_EQ(mended.st_mode & 07777, 0750u) << threads;
        EXPECT_EQ(mended.st_mtim.tv_sec, 1'600'000'000) << threads;
        const struct stat quietAfter = StatOf(tree.Path("dst/quiet"));
        EXPECT_EQ(quietAfter.st_ctim.tv_sec, quietBefore.st_ctim.tv_sec) << threads;
        EXPECT_EQ(quietAfter.st_ctim.tv_nsec, quietBefore.st_ctim.tv_nsec) << threads;
        EXPECT_EQ(quietAfter.st_mtim.tv_sec, 1'700'000'000) << threads;
    }
}

TEST_F(FolderMetadata, FoldersGetTheirModeWhenACopyBelowFailsAndWhenTheRunStops) {
    const char* const folders[] = {"a", "a/below", "b", "c"};
    for (const char* folder : folders) {
        tree_.File(std::string("src/") + folder + "/f");
    }
    for (const char* folder : {"a/below", "a", "b", "c"}) {
        ASSERT_EQ(chmod(Src(folder).c_str(), 0751), 0);
    }
    FailingFileSystem failing(*native_);
    failing.failing = {Op::Copy};
    failing.pathFilter = "/a/below/f";
    EXPECT_EQ(Run(failing, host_).errorCount, 1u);
    EXPECT_FALSE(TempTree::Exists(Dst("a/below/f")));
    for (const char* folder : folders) {
        EXPECT_EQ(ModeOf(Dst(folder)), 0751u) << folder << " after a failed copy below";
    }

    // Stopped at its first copy: the top level created every folder, the walk was inside one.
    std::filesystem::remove_all(tree_.Path("dst"));
    tree_.Dir("dst");
    StoppingHost host;
    host.settings = host_.settings;
    FailingFileSystem stopping(*native_);
    stopping.before = [&](Op op, const std::string&) { host.stop = host.stop || op == Op::Copy; };
    ASSERT_TRUE(Run(stopping, host, 0).stopped);
    int copied = 0;
    for (const char* folder : folders) {
        if (std::string(folder) != "a/below" || TempTree::Exists(Dst(folder))) {
            EXPECT_EQ(ModeOf(Dst(folder)), 0751u) << folder << " after the run stopped";
        }
        copied += TempTree::Exists(Dst(std::string(folder) + "/f")) ? 1 : 0;
    }
    EXPECT_LT(copied, 4) << "the run stopped before its end";
}

TEST_F(FolderMetadata, SkippedSubfoldersAreCreatedWithTheirMode) {
    tree_.File("src/sub/f");
    ASSERT_EQ(chmod(Src("sub").c_str(), 0705), 0);
    host_.settings.options.skipSubfolders = 1;
    EXPECT_EQ(Run(*native_, host_).errorCount, 0u);
    EXPECT_EQ(ModeOf(Dst("sub")), 0705u);
    EXPECT_FALSE(TempTree::Exists(Dst("sub/f")));
}

// As an ordinary user, who cannot write into a folder without its owner's write permission: a
// read-only source folder is copied whole, its copy made read-only only after its contents,
// changed later, and removed when the source loses it.
TEST_F(FolderMetadata, AReadOnlySourceFolderNeverKeepsAnOrdinaryUserFromFillingItsCopy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the test's runs as the user nobody";
    }
    constexpr uid_t kNobody = 65534;
    tree_.File("src/ro/a", "one");
    tree_.File("src/ro/sub/b", "two");
    ASSERT_EQ(chmod(Src("ro/sub").c_str(), 0555), 0);
    ASSERT_EQ(chmod(Src("ro").c_str(), 0555), 0);
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + tree_.Path() + "'").c_str()), 0);
    const std::string settingsSource = host_.settings.source;
    const std::string settingsDest = host_.settings.destination;
    // Each run in a child process that is nobody; its status: failures, 100 when it did not run.
    auto runAsNobody = [&] {
        return StatusInChild([&] {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                return 100;
            }
            RecordingHost host;
            host.settings = {settingsSource, settingsDest, MirrorOptions{0, 0, 0, 0}};
            auto fileSystem = MakeNativeFileSystem();
            testing::ReportedMirroring mirroring(*fileSystem, host, "");
            const RunOutcome outcome = mirroring.StartMirroring();
            return outcome.started ? static_cast<int>(outcome.errorCount) : 101;
        });
    };
    ASSERT_EQ(runAsNobody(), 0) << "the first run";
    EXPECT_EQ(TempTree::Read(Dst("ro/a")), "one");
    EXPECT_EQ(TempTree::Read(Dst("ro/sub/b")), "two");
    EXPECT_EQ(ModeOf(Dst("ro")), 0555u);
    EXPECT_EQ(ModeOf(Dst("ro/sub")), 0555u);

    // The files change inside their read-only folders.
    tree_.File("src/ro/a", "one, changed");
    tree_.File("src/ro/sub/b", "two, changed");
    TempTree::SetTime(Src("ro/a"), 2'000'000'000);
    TempTree::SetTime(Src("ro/sub/b"), 2'000'000'000);
    EXPECT_EQ(runAsNobody(), 0) << "the run that replaces files in read-only folders";
    EXPECT_EQ(TempTree::Read(Dst("ro/a")), "one, changed");
    EXPECT_EQ(TempTree::Read(Dst("ro/sub/b")), "two, changed");
    EXPECT_EQ(ModeOf(Dst("ro")), 0555u);
    EXPECT_EQ(ModeOf(Dst("ro/sub")), 0555u);

    std::filesystem::remove_all(Src("ro"));
    EXPECT_EQ(runAsNobody(), 0) << "the run that removes the read-only tree";
    EXPECT_FALSE(TempTree::Exists(Dst("ro")));
}

// Disks that hold no permission bits or owners: FAT through fusefat (chmod fails), exFAT through
// exfat-fuse on a loop device (chmod accepted and dropped, chown refused). Folder modes are never
// a failure there.
struct DiskCase {
    const char* name;
    const char* make;  // makes the file system on `$img` and mounts it on `$dir`
    const char* unmount;
};

class FolderMetadataOnDisk : public FolderMetadata,
                             public ::testing::WithParamInterface<DiskCase> {};

TEST_P(FolderMetadataOnDisk, FoldersAreCopiedWithoutFailure) {
    tree_.File("src/private/f", "private");
    tree_.File("src/shared/g", "shared");
    ASSERT_EQ(chmod(Src("private").c_str(), 0700), 0);
    ASSERT_EQ(chmod(Src("shared").c_str(), 03775), 0);
    const std::string disk = host_.settings.destination;
    const std::string env = "img='" + tree_.Path("disk.img") + "'; dir='" + disk + "'; ";
    const int status = StatusInChild([&] {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 77;
        }
        if (std::system(("{ " + env + GetParam().make + "; } >/dev/null 2>&1").c_str()) != 0) {
            return 77;
        }
        int failures = 0;
        {
            RecordingHost host;
            host.settings = host_.settings;
            auto fileSystem = MakeNativeFileSystem();
            testing::ReportedMirroring mirroring(*fileSystem, host, "");
            const RunOutcome outcome = mirroring.StartMirroring();
            failures |= outcome.started && outcome.errorCount == 0 ? 0 : 1;
            failures |= TempTree::Read(disk + "/private/f") == "private" ? 0 : 2;
            failures |= TempTree::Read(disk + "/shared/g") == "shared" ? 0 : 4;
            // The next run sees nothing to do and fails nothing, though the modes still differ.
            RecordingHost again;
            again.settings = host_.settings;
            testing::ReportedMirroring second(*fileSystem, again, "");
            const RunOutcome next = second.StartMirroring();
            failures |= next.errorCount == 0 && again.actions.empty() ? 0 : 8;
        }
        std::system(("{ " + env + GetParam().unmount + "; } >/dev/null 2>&1").c_str());
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << GetParam().name
                     << " cannot be made here (needs root, a mount namespace, FUSE, loop devices "
                        "and the packages of scripts/deps.sh)";
    }
    EXPECT_EQ(status, 0) << "failed checks (bits): 1 the run, 2 and 4 the copies, 8 a second run";
}

INSTANTIATE_TEST_SUITE_P(
    Posix, FolderMetadataOnDisk,
    ::testing::Values(DiskCase{"fat",
                               "truncate -s 32M \"$img\" && mkfs.vfat \"$img\" && "
                               "fusefat -o rw+ \"$img\" \"$dir\"",
                               "fusermount3 -u \"$dir\""},
                      DiskCase{
                          "exfat",
                          "truncate -s 32M \"$img\" && mkfs.exfat \"$img\" && "
                          "loop=$(losetup -f --show \"$img\") && echo \"$loop\" >\"$img.loop\" && "
                          "mount.exfat-fuse \"$loop\" \"$dir\"",
                          "umount \"$dir\"; losetup -d \"$(cat \"$img.loop\")\""}),
    [](const ::testing::TestParamInfo<DiskCase>& tested) {
        return std::string(tested.param.name);
    });

}  // namespace
}  // namespace vandrel

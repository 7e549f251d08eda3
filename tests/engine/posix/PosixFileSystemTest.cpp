#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "engine/TreeRemoval.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

std::string LinkTarget(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

class PosixMirroring : public ::testing::Test {
  protected:
    PosixMirroring() {
        host_.settings = {tree_.Dir("src"), tree_.Dir("dst"), MirrorOptions{0, 0, 0, 0}};
    }
    RunOutcome Run() {
        Mirroring mirroring(*fs_, host_, "");
        return mirroring.StartMirroring();
    }
    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    RecordingHost host_;
};

TEST_F(PosixMirroring, LinksAreCopiedAndDeletedAsLinksNeverFollowed) {
    tree_.File("outside/precious.txt", "keep me");
    tree_.File("src/a.txt", "a");
    ASSERT_EQ(symlink("a.txt", tree_.Path("src/file-link").c_str()), 0);
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("src/dir-link").c_str()), 0);
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("dst/excess-link").c_str()), 0);
    tree_.Dir("dst/excess-dir");
    ASSERT_EQ(
        symlink(tree_.Path("outside").c_str(), tree_.Path("dst/excess-dir/inner-link").c_str()), 0);

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(LinkTarget(tree_.Path("dst/file-link")), "a.txt");
    EXPECT_EQ(LinkTarget(tree_.Path("dst/dir-link")), tree_.Path("outside"));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/excess-link")));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/excess-dir")));
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside")), "precious.txt\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("outside/precious.txt")), "keep me");
    // The link to a folder is an entry, not a folder: nothing was copied through it.
    EXPECT_EQ(host_.actions.find("precious"), std::string::npos) << host_.actions;
}

TEST_F(PosixMirroring, ASpecialFileIsOneCountedFailureAndTheOldTargetStays) {
    ASSERT_EQ(mkfifo(tree_.Path("src/pipe").c_str(), 0644), 0);
    tree_.File("dst/pipe", "old target", 1);

    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.errorCount, 1u);
    EXPECT_EQ(host_.actions, "Copy : " + tree_.Path("src/pipe") + "...Failure !!\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/pipe")), "old target");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "pipe\n") << "no temporary file is left";
}

TEST_F(PosixMirroring, CopiesKeepPermissionBitsAndNanosecondTimes) {
    const std::string file = tree_.File("src/tool.sh", "#!/bin/sh\n");
    ASSERT_EQ(chmod(file.c_str(), 0751), 0);
    const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'700'000'000, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_EQ(Run().errorCount, 0u);
    struct stat st {};
    ASSERT_EQ(stat(tree_.Path("dst/tool.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987'654'321);
    EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123'456'789);
}

TEST_F(PosixMirroring, ADestinationInsideTheSourceThroughALinkIsRefused) {
    tree_.File("src/a");
    ASSERT_EQ(symlink(tree_.Path("src").c_str(), tree_.Path("alias").c_str()), 0);
    host_.settings.destination = tree_.Path("alias/backup");
    const RunOutcome outcome = Run();
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kFoldersOverlap});
    EXPECT_EQ(TempTree::Listing(tree_.Path("src")), "a\n");
}

// A bind mount shows one folder under a second name that no path resolution undoes. Run in a
// child process with its own mount namespace (root only), so the mount ends with the child.
TEST_F(PosixMirroring, FoldersThatOverlapThroughABindMountAreRefused) {
    tree_.File("data/src/a.txt", "a");
    tree_.Dir("mirror");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(tree_.Path("data").c_str(), tree_.Path("mirror").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
            _exit(77);
        }
        // mirror/ is data/, so the source data/src lies inside the destination: the pass would
        // take src for an excess entry and delete it.
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {tree_.Path("data/src"), tree_.Path("mirror")},
            {tree_.Path("mirror"), tree_.Path("data/src")},
            {tree_.Path("data/src"), tree_.Path("mirror/src/new")},
        };
        int refused = 0;
        for (const auto& [from, to] : pairs) {
            RecordingHost host;
            host.settings = {from, to, MirrorOptions{0, 0, 0, 0}};
            Mirroring mirroring(*fs_, host, "");
            refused += mirroring.StartMirroring().started ? 0 : 1;
        }
        const bool intact = TempTree::Read(tree_.Path("data/src/a.txt")) == "a";
        umount(tree_.Path("mirror").c_str());
        _exit(refused == 3 && intact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a pair was not refused or the source was changed";
    EXPECT_EQ(TempTree::Listing(tree_.Path("data")), "src/\nsrc/a.txt\n");
}

TEST(PosixFileSystem, AttributesFollowTheFileType) {
    TempTree tree;
    auto fs = MakeNativeFileSystem();
    const std::string readOnly = tree.File("ro");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(symlink("ro", tree.Path("link").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path().c_str(), tree.Path("dirlink").c_str()), 0);
    tree.Dir("d");
    EXPECT_EQ(fs->GetAttributes(tree.File("plain")), kAttributeArchive);
    EXPECT_EQ(fs->GetAttributes(readOnly), kAttributeArchive | kAttributeReadOnly);
    EXPECT_EQ(fs->GetAttributes(tree.Path("link")), kAttributeArchive | kAttributeReparsePoint);
    EXPECT_EQ(fs->GetAttributes(tree.Path("dirlink")), kAttributeArchive | kAttributeReparsePoint);
    EXPECT_EQ(fs->GetAttributes(tree.Path("d")), kAttributeDirectory);
    EXPECT_EQ(fs->GetAttributes(tree.Path("missing")), kAttributesInvalid);
}

// A listing that ends in a read error (a failing disk, a network share that times out) must
// fail: a source listing cut short would have the pass delete every destination entry the rest
// of it holds. A disk does not fail on demand, so a child process makes every directory read
// fail with EIO through a seccomp filter.
// Runs `body` in a child process in which the system call `number` fails with `error`, where
// its argument `argument` equals `value` (any call when `argument` is negative). The child's exit
// status: 0 when `body` is true, 1 when false, 77 when no filter could be installed.
int StatusWithFailingCall(long number, int argument, std::uint32_t value, int error,
                          const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const auto argumentAt = static_cast<std::uint32_t>(
            offsetof(seccomp_data, args) + static_cast<std::size_t>(std::max(argument, 0)) * 8);
        const std::uint8_t skipOnOtherValue = argument < 0 ? 0 : 1;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentAt),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skipOnOtherValue),
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            _exit(77);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(PosixFileSystem, AListingThatEndsInAReadErrorFails) {
    TempTree tree;
    tree.File("src/a.txt");
    tree.File("src/b.txt");
    auto fs = MakeNativeFileSystem();
    const int status = StatusWithFailingCall(SYS_getdents64, -1, 0, EIO, [&] {
        std::vector<DirectoryEntry> entries;
        const bool listed = fs->ListDirectory(tree.Path("src"), entries);
        std::vector<DirectoryEntry> entriesAt;
        const FileHandle folder = fs->OpenDirectory(tree.Path("src"));
        const bool listedAt = fs->ListDirectoryAt(folder, entriesAt);
        return !listed && !listedAt;
    });
    if (status == 77) {
        GTEST_SKIP() << "seccomp filters are not available here";
    }
    EXPECT_EQ(status, 0) << "a listing that could not be read reported success";
    std::vector<DirectoryEntry> entries;
    EXPECT_TRUE(fs->ListDirectory(tree.Path("src"), entries));
    EXPECT_EQ(entries.size(), 2u);
}

// In a folder that may be read but not searched (a tree after `chmod -R 644`), every entry's
// attributes fail to read. Read as folders, they made the pass delete the destination's copies
// of those files and put empty folders in their place; the listing fails instead. An entry that
// vanished since the listing still lists as unreadable.
TEST(PosixFileSystem, AListingWhoseEntriesCannotBeQueriedFails) {
    TempTree tree;
    tree.File("src/a.txt");
    auto fs = MakeNativeFileSystem();
    const auto listing = [&] {
        std::vector<DirectoryEntry> entries;
        return !fs->ListDirectory(tree.Path("src"), entries);
    };
#ifdef SYS_newfstatat
    const int status =
        StatusWithFailingCall(SYS_newfstatat, 3, AT_SYMLINK_NOFOLLOW, EACCES, listing);
    if (status == 77) {
        GTEST_SKIP() << "seccomp filters are not available here";
    }
    EXPECT_EQ(status, 0) << "entries without attributes were listed";
    EXPECT_EQ(StatusWithFailingCall(SYS_newfstatat, 3, AT_SYMLINK_NOFOLLOW, ENOENT, listing), 1)
        << "a vanished entry fails the listing";
#else
    GTEST_SKIP() << "no newfstatat on this architecture";
#endif
}

TEST(PosixFileSystem, RemoveTreeRefusesToEnterALinkGivenAsTheTree) {
    TempTree tree;
    tree.File("real/keep.txt");
    ASSERT_EQ(symlink(tree.Path("real").c_str(), tree.Path("alias").c_str()), 0);
    auto fs = MakeNativeFileSystem();
    EXPECT_FALSE(RemoveTree(*fs, tree.Path("alias")));
    EXPECT_TRUE(TempTree::Exists(tree.Path("real/keep.txt")));
}

}  // namespace
}  // namespace vandrel

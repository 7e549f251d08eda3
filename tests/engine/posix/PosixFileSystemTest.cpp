/*
 * Runs the POSIX file system against real files in a temporary tree, first through whole mirroring
 * passes and then call by call through folder handles. The two fixtures build a source and a
 * destination folder, and each test checks what is left on disk as well as the result returned.
 * Kernel states that cannot be had in the test process, such as mounts and failing system calls,
 * are set up in a child, which hands back its verdict as an exit status; 77 means the setup was
 * not possible and becomes a skip. The last part repeats plain copies on disks that hold less than
 * ext4 does.
 */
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
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>

#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "engine/TreeRemoval.h"
#include "engine/posix/FileSystemType.h"
#include "engine/posix/PosixFileSystem.h"
#include "support/ByPath.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "support/posix/MountNamespace.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::RemoveTreeByPath;
using testing::TempTree;

// Reads the text of the link itself, whether or not its target exists. The error code overload
// does not throw: a missing entry or one that is no link gives an empty string, so the comparison
// fails and the test goes on.
std::string LinkTarget(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

class PosixMirroring : public ::testing::Test {
  protected:
    PosixMirroring() {
        host_.settings = {tree_.Dir("src"), tree_.Dir("dst"), MirrorOptions{0, 0, 0, 0}};
    }
    // Settings are taken from host_ at the time of the call, so a test may change them after the
    // constructor has filled them in.
    RunOutcome Run() {
        testing::ReportedMirroring mirroring(*fs_, host_, "");
        return mirroring.StartMirroring();
    }
    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    RecordingHost host_;
};

TEST_F(PosixMirroring, LinksAreCopiedAndDeletedAsLinksNeverFollowed) {
    tree_.File("outside/precious.txt", "keep me");
    tree_.File("src/a.txt", "a");
    // The target is relative. The copy must carry this text unchanged, so it later points at
    // dst/a.txt and not back into the source.
    ASSERT_EQ(symlink("a.txt", tree_.Path("src/file-link").c_str()), 0);
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("src/dir-link").c_str()), 0);
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("dst/excess-link").c_str()), 0);
    // A link one level down makes the removal meet it while emptying an excess folder, a different
    // path from deleting the excess link beside it.
    tree_.Dir("dst/excess-dir");
    ASSERT_EQ(
        symlink(tree_.Path("outside").c_str(), tree_.Path("dst/excess-dir/inner-link").c_str()), 0);

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(LinkTarget(tree_.Path("dst/file-link")), "a.txt");
    EXPECT_EQ(LinkTarget(tree_.Path("dst/dir-link")), tree_.Path("outside"));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/excess-link")));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/excess-dir")));
    // Checked after both links to the folder are gone: had either been entered during deletion,
    // precious.txt would be missing here.
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside")), "precious.txt\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("outside/precious.txt")), "keep me");
    // The link to a folder is an entry, not a folder: nothing was copied through it.
    EXPECT_EQ(host_.actions.find("precious"), std::string::npos) << host_.actions;
}

TEST_F(PosixMirroring, ASpecialFileIsOneCountedFailureAndTheOldTargetStays) {
    // A plain blocking open of a FIFO for reading waits until a writer appears, so code that
    // opened it like a file would hang here.
    ASSERT_EQ(mkfifo(tree_.Path("src/pipe").c_str(), 0644), 0);
    tree_.File("dst/pipe", "old target", 1);

    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.errorCount, 1u);
    // The whole log is compared, so the pass may not record a deletion of the old target next to
    // the failed copy.
    EXPECT_EQ(host_.actions, "Copy : " + tree_.Path("src/pipe") + "...Failure !!\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/pipe")), "old target");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "pipe\n") << "no temporary file is left";
}

TEST_F(PosixMirroring, CopiesKeepPermissionBitsAndNanosecondTimes) {
    const std::string file = tree_.File("src/tool.sh", "#!/bin/sh\n");
    ASSERT_EQ(chmod(file.c_str(), 0751), 0);
    // utimensat takes the access time first and the modification time second. The two differ in
    // seconds and in nanoseconds, so a swap or a cut to whole seconds shows.
    const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'700'000'000, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_EQ(Run().errorCount, 0u);
    struct stat st {};
    ASSERT_EQ(stat(tree_.Path("dst/tool.sh").c_str(), &st), 0);
    // The mask drops the file type bits. 0751 is a mode that creation under a usual umask would
    // not give, so it has to be set on the copy.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987'654'321);
    // On a relatime mount, reading the source moves its access time, because that is older than
    // the modification time here. A copy that asked for the times after reading would carry the
    // time of the test run instead.
    EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123'456'789);
}

TEST_F(PosixMirroring, ADestinationInsideTheSourceThroughALinkIsRefused) {
    tree_.File("src/a");
    // The paths share no prefix as text: alias/backup lies inside src only once the link is
    // resolved. The backup folder does not exist yet, so the part that does exist has to be
    // resolved.
    ASSERT_EQ(symlink(tree_.Path("src").c_str(), tree_.Path("alias").c_str()), 0);
    host_.settings.destination = tree_.Path("alias/backup");
    const RunOutcome outcome = Run();
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kFoldersOverlap});
    // The listing shows that the refusal came before the destination folder was made.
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
        // The order matters. The process gets its own mount namespace first, then every mount is
        // made private so that nothing spreads back to the parent's namespace, and only then is
        // the bind mount added.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(tree_.Path("data").c_str(), tree_.Path("mirror").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
            // _exit skips the exit handlers and the flush of buffers inherited from the parent,
            // which would otherwise run or be written twice.
            _exit(77);
        }
        // mirror/ is data/, so the source data/src lies inside the destination: the pass would
        // take src for an excess entry and delete it.
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {tree_.Path("data/src"), tree_.Path("mirror")},
            {tree_.Path("mirror"), tree_.Path("data/src")},
            {tree_.Path("data/src"), tree_.Path("mirror/src/new")},
        };
        // Counts refusals over three shapes: source inside destination, destination inside source,
        // and a destination that does not exist yet, where mirror/src/new would be data/src/new.
        // Each pair gets its own host, so no state carries over.
        int refused = 0;
        for (const auto& [from, to] : pairs) {
            RecordingHost host;
            host.settings = {from, to, MirrorOptions{0, 0, 0, 0}};
            testing::ReportedMirroring mirroring(*fs_, host, "");
            refused += mirroring.StartMirroring().started ? 0 : 1;
        }
        const bool intact = TempTree::Read(tree_.Path("data/src/a.txt")) == "a";
        umount(tree_.Path("mirror").c_str());
        _exit(refused == 3 && intact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so that case is ruled out before the
    // status is used.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a pair was not refused or the source was changed";
    // Looked at from the parent, which does not have the bind mount. It also shows that the third
    // pair left no folder called new in the source.
    EXPECT_EQ(TempTree::Listing(tree_.Path("data")), "src/\nsrc/a.txt\n");
}

TEST(PosixFileSystem, AttributesFollowTheFileType) {
    TempTree tree;
    auto fs = MakeNativeFileSystem();
    const std::string readOnly = tree.File("ro");
    // The attribute has to follow the mode bits. A check by access() would pass for an ordinary
    // user, but root may write to a 0444 file.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(symlink("ro", tree.Path("link").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path().c_str(), tree.Path("dirlink").c_str()), 0);
    tree.Dir("d");
    EXPECT_EQ(fs->GetAttributes(tree.File("plain")), kAttributeArchive);
    EXPECT_EQ(fs->GetAttributes(readOnly), kAttributeArchive | kAttributeReadOnly);
    // The link points at the read-only file, yet no read-only attribute is expected: the answer
    // describes the link and not its target.
    EXPECT_EQ(fs->GetAttributes(tree.Path("link")), kAttributeArchive | kAttributeReparsePoint);
    // No directory attribute, although the target is a folder; a caller that goes by the
    // attributes will not descend into it.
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
    // An installed seccomp filter cannot be taken off again, so it is put on a child and ends with
    // it.
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // Each argument in seccomp_data takes 8 bytes, while the filter loads 32-bit words.
        // Argument 3 is read at 16 + 3 * 8 = 40, which on a little-endian machine is its low half.
        // A negative argument is raised to 0 so that the load stays in range; the loaded value is
        // then ignored.
        const auto argumentAt = static_cast<std::uint32_t>(
            offsetof(seccomp_data, args) + static_cast<std::size_t>(std::max(argument, 0)) * 8);
        // Added to the jump taken when the value differs. With 1 that jump passes over the error
        // return and lands on the allow; with 0 both outcomes reach the error, so any call with
        // this number fails.
        const std::uint8_t skipOnOtherValue = argument < 0 ? 0 : 1;
        // Jumps count from the following instruction. A call with another number jumps 3 from the
        // second instruction, past the argument load, the comparison and the error return, and
        // ends at the allow in the sixth. The error number travels in the low bits of the return
        // value, and the caller sees it as errno.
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
        // Without the no-new-privileges flag the kernel lets only a privileged process install a
        // filter, so the flag has to be set first.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            _exit(77);
        }
        // The body runs with the filter in force, so its own set-up calls are subject to it too.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    // -1 stands for a child that could not be waited for or was ended by a signal. It differs from
    // 0, 1 and 77, so the callers' comparison with 0 fails.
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
    // The argument is -1, so each directory read fails whichever folder it is for. The body is
    // true when the listing reports failure, which makes status 0 the wanted result.
    const int status = StatusWithFailingCall(SYS_getdents64, -1, 0, EIO, [&] {
        DirectoryListing entriesAt;
        const FileHandle folder = fs->OpenDirectory(tree.Path("src"));
        return !fs->ListDirectoryAt(folder, entriesAt);
    });
    if (status == 77) {
        GTEST_SKIP() << "seccomp filters are not available here";
    }
    EXPECT_EQ(status, 0) << "a listing that could not be read reported success";
    DirectoryListing entries;
    // The counterpart in the parent, without a filter: the same folder lists both files, so the
    // failure above came from the read error and not from the tree.
    EXPECT_TRUE(fs->ListDirectoryAt(fs->OpenDirectory(tree.Path("src")), entries));
    EXPECT_EQ(entries.size(), 2u);
}

// In a folder that may be read but not searched (a tree after `chmod -R 644`), every entry's
// attributes fail to read. Read as folders, they made the pass delete the destination's copies
// of those files and put empty folders in their place; the listing fails instead.
TEST(PosixFileSystem, AListingWhoseEntriesCannotBeQueriedFails) {
    TempTree tree;
    tree.File("src/a.txt");
    auto fs = MakeNativeFileSystem();
    // True when the listing fails, which is the form the child needs: exit status 0 then means the
    // failure was noticed.
    const auto listing = [&] {
        DirectoryListing entries;
        return !fs->ListDirectoryAt(fs->OpenDirectory(tree.Path("src")), entries);
    };
#ifdef SYS_newfstatat
    // Argument 3 of newfstatat is its flags. Matching the exact value AT_SYMLINK_NOFOLLOW hits
    // queries that do not follow links and lets calls with other flags through.
    const int status =
        StatusWithFailingCall(SYS_newfstatat, 3, AT_SYMLINK_NOFOLLOW, EACCES, listing);
    if (status == 77) {
        GTEST_SKIP() << "seccomp filters are not available here";
    }
    EXPECT_EQ(status, 0) << "entries without attributes were listed";
    // An entry gone between the folder's read and its query (the kernel answers ENOENT) is
    // left out, never listed as something it is not.
    const int vanished = StatusWithFailingCall(SYS_newfstatat, 3, AT_SYMLINK_NOFOLLOW, ENOENT, [&] {
        // Adds a second entry beside a.txt. Both answer ENOENT when queried, so the listing must
        // succeed and be empty; a failed listing or a remaining entry makes the body false.
        tree.File("src/b.txt");
        DirectoryListing entriesAt;
        const FileHandle folder = fs->OpenDirectory(tree.Path("src"));
        return fs->ListDirectoryAt(folder, entriesAt) && entriesAt.empty();
    });
    EXPECT_EQ(vanished, 0) << "a vanished entry failed the listing or was listed";
#else
    GTEST_SKIP() << "no newfstatat on this architecture";
#endif
}

TEST(PosixFileSystem, RemoveTreeRefusesToEnterALinkGivenAsTheTree) {
    TempTree tree;
    tree.File("real/keep.txt");
    ASSERT_EQ(symlink(tree.Path("real").c_str(), tree.Path("alias").c_str()), 0);
    auto fs = MakeNativeFileSystem();
    // The link itself is handed over as the root of the tree, unlike the links met inside a tree
    // in the mirroring test.
    EXPECT_FALSE(RemoveTreeByPath(*fs, tree.Path("alias")));
    EXPECT_TRUE(TempTree::Exists(tree.Path("real/keep.txt")));
}

// Handle-relative calls --------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
    // Gives a missing file a text of its own, so it is not mistaken for an empty one. The version
    // test relies on this to show that nothing was kept.
    return TempTree::Exists(path) ? TempTree::Read(path) : std::string("<missing>");
}

// Uses lstat, so for a link the times and mode are the link's own. On failure the check is
// recorded and a zeroed struct comes back, because an ASSERT cannot be used in a function that
// returns a value.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

class PosixHandles : public ::testing::Test {
  protected:
    PosixHandles() {
        tree_.Dir("src");
        tree_.Dir("dst");
        // The handles can be opened only after the folders exist, and the tests use them as the
        // base of each relative name.
        src_ = fs_.OpenDirectory(tree_.Path("src"));
        dst_ = fs_.OpenDirectory(tree_.Path("dst"));
    }
    CopyResult Copy(const std::string& name, const CopyProgress& progress = {}) {
        return fs_.CopyFileAt(src_, name, dst_, name, {}, progress);
    }
    // Members are destroyed in reverse order: the handles go first, then the tree, and the file
    // system they came from last.
    PosixFileSystem fs_;
    TempTree tree_;
    FileHandle src_;
    FileHandle dst_;
};

TEST_F(PosixHandles, ALinkIsNeverEnteredAndEveryCallStaysInItsFolder) {
    tree_.File("outside/keep.txt", "keep");
    tree_.Dir("src/real");
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("src/link").c_str()), 0);

    const FileHandle real = fs_.OpenSubdirectory(src_, "real");
    ASSERT_TRUE(real.IsOpen());
    EXPECT_EQ(real.Path(), tree_.Path("src") + "/real");
    EXPECT_FALSE(fs_.OpenSubdirectory(src_, "link").IsOpen()) << "a link was entered";
    EXPECT_FALSE(fs_.IsMountPoint(src_, real));
    // The identity read through an open handle must equal the one read by path, otherwise the two
    // could not be compared to tell whether they mean the same folder.
    EXPECT_EQ(fs_.DirectoryIdentity(real), fs_.EntryIdentity(tree_.Path("src/real")));
    EXPECT_NE(fs_.DirectoryIdentity(real), fs_.DirectoryIdentity(src_));

    EXPECT_TRUE(fs_.CreateDirectoryAt(real, "new"));
    // Depends on the call before it, which has just made this folder. An existing entry has to
    // count as a failure, so a caller knows whether the folder is its own.
    EXPECT_FALSE(fs_.CreateDirectoryAt(real, "new")) << "created over an existing entry";
    EXPECT_FALSE(fs_.CreateDirectoryAt(real, "missing/new"));
    // Removing a folder must not work on a link to one. The next call deletes the link as a file,
    // and the check of keep.txt below shows that its target was left alone.
    EXPECT_FALSE(fs_.RemoveDirectoryAt(src_, "link"));
    EXPECT_TRUE(fs_.DeleteFileAt(src_, "link"));
    EXPECT_TRUE(fs_.RemoveDirectoryAt(real, "new"));
    EXPECT_EQ(TempTree::Listing(tree_.Path("src")), "real/\n");
    EXPECT_EQ(ReadFile(tree_.Path("outside/keep.txt")), "keep");
    EXPECT_TRUE(fs_.FlushFileSystem(dst_));
    EXPECT_EQ(fs_.WriteTimeStep(dst_), 1) << "ext4 with room for nanoseconds";
    EXPECT_FALSE(fs_.FoldsLetterCase(dst_));
}

// What each kind of source leaves in the destination; the old target is replaced whole.
TEST_F(PosixHandles, CopiesTakeEveryKindOfEntryThroughATemporaryFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        CopyStatus status;
    };
    // The name serves as file name on both sides. The link dangles, so a copy that followed it
    // would fail, and the missing case creates nothing on purpose.
    const std::vector<Case> cases = {
        {"empty", [](const std::string& p) { std::ofstream(p).flush(); }, CopyStatus::Copied},
        {"text", [](const std::string& p) { std::ofstream(p) << "content"; }, CopyStatus::Copied},
        {"link", [](const std::string& p) { ASSERT_EQ(symlink("../elsewhere", p.c_str()), 0); },
         CopyStatus::Copied},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         CopyStatus::Failed},
        {"missing", [](const std::string&) {}, CopyStatus::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = tree_.Path(std::string("src/") + c.name);
        const std::string to = tree_.File(std::string("dst/") + c.name, "old target");
        c.make(from);
        // Set on the link itself, not through it. The result is dropped because the call must fail
        // for the missing source.
        const timespec times[2] = {{1'500'000'000, 5}, {1'600'000'000, 123'456'789}};
        (void)utimensat(AT_FDCWD, from.c_str(), times, AT_SYMLINK_NOFOLLOW);

        const CopyResult result = Copy(c.name);
        EXPECT_EQ(result.status, c.status);
        // A failed copy must leave the old target as it was. The search for leftover temporary
        // files after the loop covers these cases too.
        if (c.status != CopyStatus::Copied) {
            EXPECT_EQ(ReadFile(to), "old target");
            continue;
        }
        EXPECT_EQ(result.timeStamps, TimeStampResult::Set);
        const struct stat st = StatOf(to);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
        // The link points at nothing, so its text is compared instead of any content.
        if (S_ISLNK(st.st_mode)) {
            EXPECT_EQ(LinkTarget(to), "../elsewhere");
        } else {
            EXPECT_EQ(ReadFile(to), ReadFile(from));
        }
    }
    std::string listing = TempTree::Listing(tree_.Path("dst"));
    EXPECT_EQ(listing.find(".vandrel-"), std::string::npos) << "a temporary file was left";
}

TEST_F(PosixHandles, AFileWithHolesStaysSparseAndExtendedAttributesComeAlong) {
    // The file is 256 MiB long but holds ten bytes: four at the start and six at 64 MiB. The rest
    // is holes, including the end.
    const std::string from = tree_.Path("src/disk.img");
    {
        const int fd = open(from.c_str(), O_WRONLY | O_CREAT, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "middle", 6, 64 << 20), 6);
        ASSERT_EQ(ftruncate(fd, 256 << 20), 0);  // ends in a hole
        close(fd);
    }
    // Not every file system takes user attributes, and setfacl may not be installed. Each result
    // is remembered so that only what could be set is later expected on the copy.
    const bool attributes = setxattr(from.c_str(), "user.origin", "camera", 6, 0) == 0;
    const bool acl = attributes &&
                     std::system(("setfacl -m u:nobody:r '" + from + "' 2>/dev/null").c_str()) == 0;

    ASSERT_EQ(Copy("disk.img").status, CopyStatus::Copied);
    const std::string to = tree_.Path("dst/disk.img");
    const struct stat st = StatOf(to);
    // Guards the hole at the end: a copy that stopped after the last data would be 64 MiB and 6
    // bytes long.
    EXPECT_EQ(st.st_size, 256 << 20);
    // st_blocks counts units of 512 bytes. Two small pieces of data need far less than the 1 MiB
    // allowed, while filled holes would take 256 MiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were filled";
    // Holds with the ACL as well: the group bits then show the ACL mask, which is read for both
    // the group and the added user.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::system(("cmp -s '" + from + "' '" + to + "'").c_str()), 0);
    // The skip comes after the checks of holes, mode and content, so those still count where
    // attributes cannot be stored.
    if (!attributes) {
        GTEST_SKIP() << "the temporary folder's file system holds no user attributes";
    }
    char value[16] = {};
    // The stored value has no terminating zero. The length is checked here, and the zeroed buffer
    // ends the string for the comparison below.
    EXPECT_EQ(getxattr(to.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
    if (acl) {
        std::array<char, 256> fromAcl{};
        std::array<char, 256> toAcl{};
        const ssize_t fromSize =
            getxattr(from.c_str(), "system.posix_acl_access", fromAcl.data(), fromAcl.size());
        const ssize_t toSize =
            getxattr(to.c_str(), "system.posix_acl_access", toAcl.data(), toAcl.size());
        ASSERT_GT(fromSize, 0);
        EXPECT_EQ(toSize, fromSize);
        // The size was asserted to be positive first; a failed read gives -1, which would turn
        // into a huge length in this cast.
        EXPECT_EQ(std::memcmp(fromAcl.data(), toAcl.data(), static_cast<std::size_t>(fromSize)), 0);
    }
}

// A source written while it is read. The callback runs after the last byte and before the
// state is compared, the exact moment a writer can slip in unseen.
TEST_F(PosixHandles, ASourceThatChangesDuringItsCopyIsCopiedAgainOnceThenFails) {
    const std::string from = tree_.File("src/vm.img", std::string(3 << 20, 'a'));
    const std::string to = tree_.File("dst/vm.img", "old target");
    // Writes over the start without truncating. Three bytes leave the file at 3 MiB, so its size
    // does not give the change away and its times have to.
    const auto overwrite = [&](const std::string& content) {
        const int fd = open(from.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0),
                  static_cast<ssize_t>(content.size()));
        close(fd);
    };
    // An old time, so that a write moves it whatever the clock's step.
    TempTree::SetTime(from, 1'000'000'000);

    int calls = 0;
    std::uint64_t last = 0;
    bool monotonic = true;
    // The counter goes up only when the last byte has been reported. The first time, the source is
    // changed and the copy has to start over; the second time it is left alone and the copy
    // stands. `last` is not reset in between, so the repeat may not report less than was already
    // reached.
    CopyResult once = Copy("vm.img", [&](std::uint64_t done) {
        monotonic = monotonic && done >= last;
        last = done;
        if (done == (3u << 20) && ++calls == 1) {
            overwrite("NEW");
        }
        return true;
    });
    EXPECT_EQ(once.status, CopyStatus::Copied);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(calls, 2) << "the copy was not made again";
    EXPECT_EQ(ReadFile(to), ReadFile(from));
    EXPECT_EQ(StatOf(to).st_mtim.tv_sec, StatOf(from).st_mtim.tv_sec);

    // A writer that never stops (a growing log): the old target stays.
    tree_.File("dst/vm.img", "old target");
    std::string grow = "b";
    // Each call writes one byte more than the one before, 4 MiB + 2, then 4 MiB + 3 and so on. The
    // size changes every time, so the repeat finds a changed source too.
    const CopyResult always = Copy("vm.img", [&](std::uint64_t) {
        grow += "b";
        overwrite(std::string(4 << 20, 'c') + grow);
        return true;
    });
    EXPECT_EQ(always.status, CopyStatus::Failed);
    EXPECT_EQ(ReadFile(to), "old target");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "vm.img\n") << "a temporary file was left";

    // Asked to stop in the middle of a long copy.
    tree_.File("src/big.bin", std::string(40 << 20, 'd'));
    tree_.File("dst/big.bin", "old big");
    std::vector<std::uint64_t> steps;
    // Returns true for the first report and false for the second. Exactly two steps therefore mean
    // that the copy stopped at once and did not ask again.
    const CopyResult stopped = Copy("big.bin", [&](std::uint64_t done) {
        steps.push_back(done);
        return steps.size() < 2;
    });
    EXPECT_EQ(stopped.status, CopyStatus::Stopped);
    EXPECT_EQ(steps.size(), 2u);
    ASSERT_FALSE(steps.empty());
    // The first report must come before all 40 MiB are done, or a user could not stop a long copy
    // midway.
    EXPECT_LT(steps.front(), 40u << 20) << "no progress within one long copy";
    EXPECT_EQ(ReadFile(tree_.Path("dst/big.bin")), "old big");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "big.bin\nvm.img\n");
}

// Staged copies wait beside their targets until one flush commits them all; a target that
// cannot be replaced (a folder holding files) fails alone and leaves no temporary file.
TEST_F(PosixHandles, StagedCopiesReachTheirTargetsOnlyWhenCommitted) {
    tree_.File("src/a.txt", "new a");
    tree_.File("src/b.txt", "new b");
    tree_.File("src/c.txt", "new c");
    ASSERT_EQ(symlink("a.txt", tree_.Path("src/link").c_str()), 0);
    tree_.File("dst/a.txt", "old a");
    tree_.File("dst/c.txt/inside", "a folder in the way");

    // One slot per name, made beforehand, so index i means the same entry while staging,
    // committing and checking.
    std::vector<StagedCopy> staged(5);
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "link", "missing"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        fs_.StageCopyAt(src_, names[i], dst_, names[i], {}, {}, staged[i]);
    }
    // A source that cannot be read fails at staging and has no temporary name, yet its slot still
    // goes into the commit with the others.
    EXPECT_EQ(staged[4].result.status, CopyStatus::Failed);
    EXPECT_TRUE(staged[4].temporaryName.empty());
    EXPECT_EQ(ReadFile(tree_.Path("dst/a.txt")), "old a") << "in place before the commit";
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/b.txt")));
    for (std::size_t i = 0; i < 4; ++i) {
        // c.txt counts as copied here although a folder stands in its place: the obstacle is met
        // at the commit, where this status turns to Failed.
        EXPECT_EQ(staged[i].result.status, CopyStatus::Copied) << names[i];
        EXPECT_TRUE(TempTree::Exists(tree_.Path("dst/" + staged[i].temporaryName))) << names[i];
    }

    fs_.CommitStagedCopies(dst_, staged);
    const std::vector<CopyStatus> expected = {CopyStatus::Copied, CopyStatus::Copied,
                                              CopyStatus::Failed, CopyStatus::Copied,
                                              CopyStatus::Failed};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(staged[i].result.status, expected[i]) << names[i];
        // The name is emptied for failed entries as well, which tells that no temporary file
        // belongs to the slot any more.
        EXPECT_TRUE(staged[i].temporaryName.empty()) << names[i];
    }
    EXPECT_EQ(ReadFile(tree_.Path("dst/a.txt")), "new a");
    EXPECT_EQ(ReadFile(tree_.Path("dst/b.txt")), "new b");
    EXPECT_EQ(LinkTarget(tree_.Path("dst/link")), "a.txt");
    // The full listing shows that no temporary file is left and that the folder in the way kept
    // its file.
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "a.txt\nb.txt\nc.txt/\nc.txt/inside\nlink\n");
}

// A staged copy that keeps the old file finds out whether there is one by its rename, which
// never replaces a file: one made in the target's place after the copy was staged goes to the
// version folder as well, and the version folder is asked for only when there is an old file.
TEST_F(PosixHandles, AStagedCopyKeepsWhatIsInItsPlaceAtTheCommitAndAsksForVersionsOnlyThen) {
    // folderInTheWay has an effect only together with oldAfterStaging; it then puts a folder
    // holding a file where the target should go.
    const struct {
        const char* name;
        bool oldBeforeStaging;
        bool oldAfterStaging;
        bool folderInTheWay;
    } cases[] = {
        {"nothing_there", false, false, false},
        {"old_file", true, false, false},
        {"file_made_after_staging", false, true, false},
        {"folder_made_after_staging", false, true, true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + ".txt";
        tree_.File("src/" + name, "new content");
        tree_.Dir("versions");
        if (c.oldBeforeStaging) {
            tree_.File("dst/" + name, "old content");
        }
        int asked = 0;
        StagedCopy staged;
        // Supplies the version folder on request and counts the requests. The handle is opened
        // inside the callback, so a case without an old file does not open the folder.
        staged.keepOld = [&] {
            ++asked;
            return std::make_shared<FileHandle>(fs_.OpenDirectory(tree_.Path("versions")));
        };
        ASSERT_EQ(fs_.StageCopyAt(src_, name, dst_, name, {}, {}, staged).status,
                  CopyStatus::Copied)
            << c.name;
        // Made after staging has returned, so nothing learnt during staging can reveal it; the
        // commit has to find it.
        if (c.oldAfterStaging && c.folderInTheWay) {
            tree_.File("dst/" + name + "/inside", "old content");
        } else if (c.oldAfterStaging) {
            tree_.File("dst/" + name, "old content");
        }
        std::vector<StagedCopy> batch;
        batch.push_back(std::move(staged));
        fs_.CommitStagedCopies(dst_, batch);

        // What matters is whether something stood there at the commit, not when it came. The
        // folder case succeeds too, unlike c.txt in the test above, because here the folder can be
        // moved away to the versions.
        const bool old = c.oldBeforeStaging || c.oldAfterStaging;
        EXPECT_EQ(batch[0].result.status, CopyStatus::Copied) << c.name;
        EXPECT_EQ(batch[0].replaced, old) << c.name;
        EXPECT_EQ(asked, old ? 1 : 0) << c.name;
        EXPECT_EQ(ReadFile(tree_.Path("dst/" + name)), "new content") << c.name;
        // A folder in the way is moved whole under its own name, so its file ends up one level
        // deeper, in versions/folder_made_after_staging.txt/inside.
        const std::string kept =
            tree_.Path("versions/" + name) + (c.folderInTheWay ? "/inside" : "");
        EXPECT_EQ(ReadFile(kept), old ? "old content" : "<missing>") << c.name;
        EXPECT_EQ(TempTree::Listing(tree_.Path("dst")).find(".vandrel-"), std::string::npos)
            << c.name;
        RemoveTreeByPath(fs_, tree_.Path("versions"));
    }
}

// On the disk the tests run on (ext4 or tmpfs) a copy's times hold through its rename: the
// copy says so, and its times are the source's to the nanosecond without being read back.
TEST_F(PosixHandles, ACopyOnAKernelDiskFileSystemKeepsItsTimesWithoutAReadingBack) {
    tree_.File("src/a.txt", "a");
    const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'600'000'001, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree_.Path("src/a.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    StagedCopy staged;
    // The result is taken at staging, before the rename, so timesKept is a statement made in
    // advance that the checks after the commit put to the test.
    const CopyResult result = fs_.StageCopyAt(src_, "a.txt", dst_, "a.txt", {}, {}, staged);
    std::vector<StagedCopy> batch;
    batch.push_back(std::move(staged));
    fs_.CommitStagedCopies(dst_, batch);
    // The promise depends on the type of file system the destination handle is on. Where a rename
    // may reset times, the exact comparison below would not be fair.
    if (!FileSystemType::Of(static_cast<int>(dst_.Native())).KeepsTimesOnRename()) {
        GTEST_SKIP() << "the temporary folder is on a file system that may reset them";
    }
    EXPECT_TRUE(result.timesKept);
    EXPECT_EQ(batch[0].result.status, CopyStatus::Copied);
    const struct stat copied = StatOf(tree_.Path("dst/a.txt"));
    EXPECT_EQ(copied.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(copied.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(copied.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(copied.st_atim.tv_nsec, times[0].tv_nsec);
}

using vandrel::testing::Shell;
using vandrel::testing::StatusInMountNamespace;

TEST_F(PosixHandles, ABindMountOfTheSameFileSystemIsAMountPoint) {
    tree_.File("other/a.txt");
    tree_.Dir("dst/m");
    tree_.Dir("dst/plain");
    const int status = StatusInMountNamespace([&] {
        // Both sides of this mount are on one file system and share a device number, so comparing
        // device numbers would not notice it.
        if (mount(tree_.Path("other").c_str(), tree_.Path("dst/m").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
            return 77;
        }
        // New handles are opened inside the namespace. One opened outside stays with the mount it
        // was opened on and would not lead to the mount made here.
        PosixFileSystem fs;
        const FileHandle dst = fs.OpenDirectory(tree_.Path("dst"));
        const FileHandle m = fs.OpenSubdirectory(dst, "m");
        const FileHandle plain = fs.OpenSubdirectory(dst, "plain");
        return m.IsOpen() && fs.IsMountPoint(dst, m) && !fs.IsMountPoint(dst, plain) ? 0 : 1;
    });
    if (status == 77) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    EXPECT_EQ(status, 0);
}

// The disks people back up to: FAT through fusefat and exFAT through exfat-fuse on a loop
// device (and an ext4 folder that folds case), each in a private mount namespace. Copies succeed
// although permission bits and owners are refused there; each says what it keeps.
struct RemovableCase {
    // Also used as the suffix of the test's name, so it may hold only letters, digits and
    // underscores and must differ between cases.
    const char* name;
    const char* make;  // makes the file system on `$img` and mounts it on `$dir`
    const char* unmount;
    std::int64_t step;  // nanoseconds
};

class RemovableDisk : public ::testing::TestWithParam<RemovableCase> {};

TEST_P(RemovableDisk, CopiesSucceedAndTheDiskSaysWhatItKeeps) {
    const RemovableCase& param = GetParam();
    TempTree tree;
    const std::string from = tree.File("src/photo.jpg", "jpeg bytes");
    // A mode that FAT and exFAT have no place for. The copy must still count as made, and so must
    // the odd second set next, which a step of two seconds cannot hold.
    ASSERT_EQ(chmod(from.c_str(), 0600), 0);
    TempTree::SetTime(from, 1'700'000'001);  // an odd second
    tree.Dir("disk");
    // Put in front of each command, because each runs in its own shell and would not know the
    // variables of the one before.
    const std::string env =
        "img='" + tree.Path("disk.img") + "'; dir='" + tree.Path("disk") + "'; ";
    const int status = StatusInMountNamespace([&] {
        if (!Shell(env + param.make)) {
            return 77;
        }
        // Each check sets its own bit, so one run reports all that failed: a status of 12, for
        // example, means both the content and the time resolution were wrong.
        int failures = 0;
        {
            // This scope closes the handles before the disk is unmounted; an open handle on it
            // would keep it busy.
            PosixFileSystem fs;
            const FileHandle src = fs.OpenDirectory(tree.Path("src"));
            const FileHandle disk = fs.OpenDirectory(tree.Path("disk"));
            const CopyResult result = fs.CopyFileAt(src, "photo.jpg", disk, "photo.jpg", {}, {});
            failures |= result.status == CopyStatus::Copied ? 0 : 1;
            failures |= fs.CopyFileAt(src, "photo.jpg", disk, "again.jpg", {}, {}).status ==
                                CopyStatus::Copied
                            ? 0
                            : 2;
            failures |= ReadFile(tree.Path("disk/photo.jpg")) == "jpeg bytes" ? 0 : 4;
            failures |= fs.WriteTimeStep(disk) == param.step ? 0 : 8;
            failures |= fs.FoldsLetterCase(disk) ? 0 : 16;
            failures |= fs.FlushFileSystem(disk) ? 0 : 32;
            const std::string listing = TempTree::Listing(tree.Path("disk"));
            failures |= listing.find(".vandrel-") == std::string::npos ? 0 : 64;
        }
        // Runs whether or not the checks passed, and its own result does not count.
        Shell(env + param.unmount);
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << param.name << " cannot be made here (needs root, FUSE, loop devices, "
                     << "for ext4 folders that fold case a kernel with Unicode support; "
                     << "packages from scripts/deps.sh)";
    }
    EXPECT_EQ(status, 0) << "failed checks (bits): 1 copy, 2 copy under another name, 4 content, "
                            "8 time resolution, 16 letter case, 32 flush, 64 temporary left";
}

// exFAT writes the name of its loop device to a file beside the image, because the unmount command
// runs in another shell. The ext4 disk is mounted next to the image and only its folding folder is
// bound to the test's folder, so the two are unmounted in reverse order. That folder is marked
// right after it is made, since ext4 accepts the flag only on an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Posix, RemovableDisk,
    ::testing::Values(
        RemovableCase{"fat",
                      "truncate -s 32M \"$img\" && mkfs.vfat \"$img\" && "
                      "fusefat -o rw+ \"$img\" \"$dir\"",
                      "fusermount3 -u \"$dir\"", 2 * kNanosecondsPerSecond},
        RemovableCase{"exfat",
                      "truncate -s 32M \"$img\" && mkfs.exfat \"$img\" && "
                      "loop=$(losetup -f --show \"$img\") && echo \"$loop\" >\"$img.loop\" && "
                      "mount.exfat-fuse \"$loop\" \"$dir\"",
                      "umount \"$dir\"; losetup -d \"$(cat \"$img.loop\")\"",
                      kNanosecondsPerSecond},
        // An ext4 folder that folds letter case on its own (chattr +F), on a disk
        // that otherwise keeps it.
        RemovableCase{"ext4_casefold",
                      "truncate -s 64M \"$img\" && mkfs.ext4 -q -O casefold \"$img\" && "
                      "mkdir \"$img.m\" && mount -o loop \"$img\" \"$img.m\" && "
                      "mkdir \"$img.m/f\" && chattr +F \"$img.m/f\" && "
                      "mount --bind \"$img.m/f\" \"$dir\"",
                      "umount \"$dir\"; umount \"$img.m\"", 1}),
    [](const ::testing::TestParamInfo<RemovableCase>& tested) {
        return std::string(tested.param.name);
    });

}  // namespace
}  // namespace vandrel

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/falloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "engine/Mirroring.h"
#include "engine/posix/PosixFileSystem.h"
#include "support/FailingFileSystem.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

extern char** environ;

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

ListedFile ListedAs(const std::string& path) {
    const struct stat st = StatOf(path);
    return ListedFile{
        static_cast<std::uint64_t>(st.st_size),
        FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), true}};
}

void SetWriteTime(const std::string& path, const FileTime& time) {
    const std::array<timespec, 2> times{
        timespec{0, UTIME_OMIT}, timespec{time.seconds, static_cast<long>(time.nanoseconds)}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
}

// Runs a real dd (no conv=notrunc) to its end.
bool RunDd(const std::string& from, const std::string& to, const std::string& count) {
    const std::string command = "dd if='" + from + "' of='" + to + "' bs=1M " + count +
                                " status=none iflag=fullblock 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// A real dd rewriting `file` (without conv=notrunc) with what it reads from a FIFO. Started,
// it has opened the file with O_TRUNC and waits for its input, so the file stays empty for as
// long as the test needs: the state ext4 shows for about 33 ms while it truncates a large
// file, there with the file's old times.
class PausedRewrite {
  public:
    PausedRewrite(std::string file, std::string fifo)
        : file_(std::move(file)), fifo_(std::move(fifo)) {}
    PausedRewrite(const PausedRewrite&) = delete;
    PausedRewrite& operator=(const PausedRewrite&) = delete;
    ~PausedRewrite() { Finish(""); }

    // Starts dd and waits until it has truncated the file.
    bool Start() {
        if (mkfifo(fifo_.c_str(), 0600) != 0) {
            return false;
        }
        std::string in = "if=" + fifo_;
        std::string out = "of=" + file_;
        std::array<char*, 6> argv{
            const_cast<char*>("dd"),          in.data(), out.data(), const_cast<char*>("bs=1M"),
            const_cast<char*>("status=none"), nullptr};
        if (posix_spawnp(&dd_, "dd", nullptr, nullptr, argv.data(), environ) != 0) {
            dd_ = -1;
            return false;
        }
        writer_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);  // until dd reads it
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        struct stat st {};
        while (std::chrono::steady_clock::now() < deadline) {
            if (stat(file_.c_str(), &st) == 0 && st.st_size == 0) {
                return writer_ >= 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Gives dd the new content and waits for it to end.
    bool Finish(const std::string& content) {
        bool written = true;
        if (writer_ >= 0) {
            written = write(writer_, content.data(), content.size()) ==
                      static_cast<ssize_t>(content.size());
            close(writer_);
            writer_ = -1;
        }
        int status = 0;
        if (dd_ > 0) {
            written = waitpid(dd_, &status, 0) == dd_ && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0 && written;
            dd_ = -1;
        }
        return written;
    }

  private:
    std::string file_;
    std::string fifo_;
    pid_t dd_ = -1;
    int writer_ = -1;
};

class RewrittenSource : public ::testing::Test {
  protected:
    RewrittenSource() {
        tree_.Dir("src");
        tree_.Dir("dst");
        src_ = fs_.OpenDirectory(tree_.Path("src"));
        dst_ = fs_.OpenDirectory(tree_.Path("dst"));
    }
    // A source of `size` bytes with a time in the past, an old copy of it in the destination.
    std::string MakeSource(std::size_t size) {
        const std::string from = tree_.File("src/vm.img", std::string(size, 'a'));
        SetWriteTime(from, kListedTime);
        tree_.File("dst/vm.img", "old copy");
        return from;
    }
    std::string Target() const { return tree_.Path("dst/vm.img"); }

    static constexpr FileTime kListedTime{1'600'000'000, 500'000'000, true};
    PosixFileSystem fs_;
    TempTree tree_;
    FileHandle src_;
    FileHandle dst_;
};

// dd rewrites the source in the middle of its copy and is caught between its truncation and
// its first write: the copy read so far is short and the source is empty, also when it is
// read again. Before, the second reading committed an empty copy.
TEST_F(RewrittenSource, ARewriteCaughtBetweenItsTruncationAndItsFirstWriteIsNeverCommitted) {
    const std::string from = MakeSource(48u << 20);
    const ListedFile listed = ListedAs(from);
    PausedRewrite rewrite(from, tree_.Path("fifo"));
    bool started = false;
    const CopyResult result =
        fs_.CopyFileAt(src_, "vm.img", dst_, "vm.img", listed, [&](std::uint64_t done) {
            if (!started && done < listed.size) {
                started = true;
                EXPECT_TRUE(rewrite.Start());
            }
            return true;
        });
    ASSERT_TRUE(started) << "no progress in the middle of the copy";
    EXPECT_EQ(result.status, CopyStatus::Failed);
    EXPECT_EQ(TempTree::Read(Target()), "old copy");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "vm.img\n") << "a temporary file was left";

    ASSERT_TRUE(rewrite.Finish("new content"));
    const CopyResult again = fs_.CopyFileAt(src_, "vm.img", dst_, "vm.img", ListedAs(from), {});
    EXPECT_EQ(again.status, CopyStatus::Copied);
    EXPECT_EQ(TempTree::Read(Target()), "new content");
    EXPECT_EQ(StatOf(Target()).st_mtim.tv_nsec, StatOf(from).st_mtim.tv_nsec);
}

// The source as a writer left it between the listing and the copy, by a real dd. A size other
// than the listed one under the listed time is a rewrite whose writer put the old time back
// (a copy of it would never be repaired, since its time says it is current); a file listed
// with content that reads empty is never committed whatever its time; a save with a new time
// is a new version, copied as it is.
TEST_F(RewrittenSource, WhatTheSourceShowsAgainstItsListingDecidesWhetherItIsCommitted) {
    struct Case {
        const char* what;
        const char* count;  // dd's count of MiB from /dev/urandom; "" copies /dev/null
        bool oldTimeBack;
        CopyStatus status;
    };
    const Case cases[] = {
        {"rewritten shorter, its old time put back", "count=1", true, CopyStatus::Failed},
        {"emptied, its old time put back", "", true, CopyStatus::Failed},
        {"emptied by a save", "", false, CopyStatus::Failed},
        {"rewritten longer, its old time put back", "count=6", true, CopyStatus::Failed},
        {"rewritten shorter by a save", "count=1", false, CopyStatus::Copied},
        {"rewritten to the same size, its old time put back", "count=4", true, CopyStatus::Copied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = MakeSource(4u << 20);
        const ListedFile listed = ListedAs(from);
        const bool empty = std::string(c.count).empty();
        ASSERT_TRUE(RunDd(empty ? "/dev/null" : "/dev/urandom", from, c.count));
        ASSERT_NE(StatOf(from).st_mtim.tv_sec, kListedTime.seconds) << "dd kept the time";
        if (c.oldTimeBack) {
            SetWriteTime(from, kListedTime);
        }
        const CopyResult result = fs_.CopyFileAt(src_, "vm.img", dst_, "vm.img", listed, {});
        EXPECT_EQ(result.status, c.status);
        if (c.status == CopyStatus::Copied) {
            EXPECT_EQ(TempTree::Read(Target()), TempTree::Read(from));
        } else {
            EXPECT_EQ(TempTree::Read(Target()), "old copy");
        }
        EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "vm.img\n");
    }
}

// ext4 shows a large file being truncated as empty, with its old times, while it still holds
// its blocks, long enough for the listing to catch it too (then the listing agrees with the
// copy). An empty file holding more than 64 KiB is taken for such a truncation: made here by
// allocating blocks beyond the end of an empty file, which is what the truncation looks like.
// An empty file holding a block of extended attributes at most is an empty file.
TEST_F(RewrittenSource, AnEmptyFileStillHoldingItsBlocksIsATruncationUnderWay) {
    struct Case {
        const char* what;
        off_t allocated;
        CopyStatus status;
    };
    const Case cases[] = {
        {"holding 1 MiB", 1 << 20, CopyStatus::Failed},
        {"holding one block", 4096, CopyStatus::Copied},
        {"holding nothing", 0, CopyStatus::Copied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = tree_.File("src/vm.img", "");
        if (c.allocated > 0) {
            const int fd = open(from.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const bool allocated = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, c.allocated) == 0;
            close(fd);
            if (!allocated) {
                GTEST_SKIP() << "the temporary folder's file system cannot allocate beyond the end";
            }
        }
        SetWriteTime(from, kListedTime);
        tree_.File("dst/vm.img", "old copy");
        const CopyResult result =
            fs_.CopyFileAt(src_, "vm.img", dst_, "vm.img", ListedAs(from), {});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(TempTree::Read(Target()), c.status == CopyStatus::Copied ? "" : "old copy");
    }
}

// Through a whole run: the plan's listing travels with the copy. dd truncates the source at
// the moment its copy starts; the run counts a failure and keeps the old copy, and the next
// run, after the writer is done, copies the new content.
TEST_F(RewrittenSource, ARunKeepsTheOldCopyOfASourceBeingRewrittenAndCopiesItNextTime) {
    const std::string from = MakeSource(8u << 20);
    const std::string target = Target();
    SetWriteTime(target, FileTime{1'500'000'000, 0, true});
    PausedRewrite rewrite(from, tree_.Path("fifo"));
    FailingFileSystem failing(fs_);
    bool started = false;
    failing.before = [&](FailingFileSystem::Op op, const std::string& path) {
        if (op == FailingFileSystem::Op::Copy && path == from && !started) {
            started = true;
            EXPECT_TRUE(rewrite.Start());
        }
    };
    RecordingHost host;
    host.settings = {tree_.Path("src"), tree_.Path("dst"), MirrorOptions{0, 0, 0, 0}};
    {
        testing::ReportedMirroring mirroring(failing, host, "");
        const RunOutcome outcome = mirroring.StartMirroring();
        EXPECT_EQ(outcome.errorCount, 1u);
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(host.actions, "Copy : " + from + "...Failure !!\n");
    EXPECT_EQ(TempTree::Read(target), "old copy");
    EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 1'500'000'000) << "the old copy was touched";

    ASSERT_TRUE(rewrite.Finish(std::string(3u << 20, 'n')));
    host.actions.clear();
    testing::ReportedMirroring again(fs_, host, "");
    EXPECT_EQ(again.StartMirroring().errorCount, 0u);
    EXPECT_EQ(host.actions, "Copy : " + from + "\n");
    EXPECT_EQ(TempTree::Read(target), TempTree::Read(from));
}

}  // namespace
}  // namespace vandrel

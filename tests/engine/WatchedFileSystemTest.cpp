#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/ErrorText.h"
#include "engine/ForwardingFileSystem.h"
#include "engine/WatchedFileSystem.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;
using Clock = std::chrono::steady_clock;

// A share whose server stops answering on demand: a deletion waits until it is let go, which
// no real disk does when asked. Every other call reaches the real file system.
class StoppingShare final : public ForwardingFileSystem {
  public:
    explicit StoppingShare(FileSystem& real) : ForwardingFileSystem(real) {}
    FileError DeleteFileAt(const FileHandle& directory, const std::string& name) override {
        ++deletions;
        {
            std::unique_lock lock(mutex_);
            letGo_.wait(lock, [this] { return answering_; });
        }
        const FileError error = real().DeleteFileAt(directory, name);
        ++finished;
        return error;
    }
    bool AllowsConcurrentCalls() const override { return true; }
    void Stop() {
        std::lock_guard lock(mutex_);
        answering_ = false;
    }
    void Answer() {
        std::lock_guard lock(mutex_);
        answering_ = true;
        letGo_.notify_all();
    }
    std::atomic<int> deletions{0};
    std::atomic<int> finished{0};

  private:
    std::mutex mutex_;
    std::condition_variable letGo_;
    bool answering_ = true;
};

bool WaitFor(const std::atomic<int>& value, int wanted) {
    const auto deadline = Clock::now() + 10s;
    while (value.load() < wanted && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return value.load() >= wanted;
}

TEST(WatchedFileSystem, ACallWithoutAnswerFailsInTimeAndEveryLaterCallFailsAtOnce) {
    TempTree tree;
    tree.File("a");
    tree.File("b");
    auto native = MakeNativeFileSystem();
    StoppingShare share(*native);
    WatchedFileSystem watched(share, 300ms);
    watched.WatchAfresh();
    FileHandle folder = watched.OpenDirectory(tree.Path());
    ASSERT_TRUE(folder.IsOpen());

    share.Stop();
    const auto start = Clock::now();
    const FileError error = watched.DeleteFileAt(folder, "a");
    const auto took = Clock::now() - start;
    EXPECT_EQ(error.step(), FileStep::Delete);
    EXPECT_EQ(ErrorText(error), "ネットワーク共有が応答しません");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(watched.StoppedAnswering());

    // Nothing more reaches the share, not even once it answers again.
    EXPECT_FALSE(watched.DeleteFileAt(folder, "b").ok());
    EXPECT_FALSE(watched.OpenSubdirectory(folder, "x").IsOpen());
    DirectoryListing entries;
    EXPECT_FALSE(watched.ListDirectoryAt(folder, entries).ok());
    EXPECT_EQ(share.deletions.load(), 1);

    // The call left behind ends when the share answers, on a folder handle of its own: the
    // caller's is closed already.
    folder.Close();
    share.Answer();
    ASSERT_TRUE(WaitFor(share.finished, 1));
    EXPECT_FALSE(TempTree::Exists(tree.Path("a")));
    EXPECT_TRUE(TempTree::Exists(tree.Path("b")));

    // A new run starts afresh.
    watched.WatchAfresh();
    EXPECT_FALSE(watched.StoppedAnswering());
    FileHandle again = watched.OpenDirectory(tree.Path());
    EXPECT_TRUE(watched.DeleteFileAt(again, "b").ok());
}

TEST(WatchedFileSystem, ACopyThatGoesOnIsNotCutShortAndUnwatchedCallsGoStraightThrough) {
    // At least three steps of progress (16 MiB each on Linux, 1 MiB on Windows), the first
    // three taking a little less than the patience each, the copy more than twice as long.
    const std::string content((32u << 20) + 1000, 'x');
    TempTree tree;
    tree.File("from/big", content);
    tree.Dir("to");
    auto native = MakeNativeFileSystem();
    // Patience wide enough that a loaded machine's 16 MiB step and final flush fit in it.
    WatchedFileSystem watched(*native, 2000ms);
    watched.WatchAfresh();
    FileHandle from = watched.OpenDirectory(tree.Path("from"));
    FileHandle to = watched.OpenDirectory(tree.Path("to"));
    int steps = 0;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id reporter;
    const CopyProgress slow = [&](std::uint64_t) {
        reporter = std::this_thread::get_id();
        if (++steps <= 3) {
            std::this_thread::sleep_for(1500ms);
        }
        return true;
    };
    const ListedFile listed{content.size(), FileTime{}};
    CopyResult result = watched.CopyFileAt(from, "big", to, "big", listed, slow);
    EXPECT_EQ(result.status, CopyStatus::Copied);
    EXPECT_GE(steps, 3);
    EXPECT_NE(reporter, caller) << "watched: the copy ran on a call thread";
    EXPECT_FALSE(watched.StoppedAnswering());
    EXPECT_EQ(TempTree::Read(tree.Path("to/big")), content);

    watched.Watch(false);
    steps = 3;  // no slow steps: only where it runs matters now
    result = watched.CopyFileAt(from, "big", to, "again", listed, slow);
    EXPECT_EQ(result.status, CopyStatus::Copied);
    EXPECT_EQ(reporter, caller) << "unwatched: the copy ran on the caller's thread";
}

}  // namespace
}  // namespace vandrel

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

// A call waiting for a share keeps the window of the thread that waits alive, never another
// thread's, and still ends only with the call's own answer or when it is left behind.
struct KeepAliveCase {
    const char* what;
    bool onTheRegisteredThread;
    std::chrono::milliseconds answersAfter;  // never answers when zero
    std::chrono::milliseconds keepAliveTakes;
    bool expectKeptAlive;
    bool expectOk;
};

TEST(WatchedFileSystem, AWaitingCallKeepsItsThreadsWindowAliveAndWaitsForItsAnswer) {
    const KeepAliveCase cases[] = {
        {"answers late", true, 600ms, 0ms, true, true},
        {"another thread waits", false, 600ms, 0ms, false, true},
        {"never answers", true, 0ms, 0ms, true, false},
        // A box held open longer than the patience while the call answered meanwhile.
        {"answers during a long box", true, 300ms, 1500ms, true, true},
    };
    constexpr auto kPatience = 1000ms;
    for (const KeepAliveCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.File("a");
        auto native = MakeNativeFileSystem();
        StoppingShare share(*native);
        WatchedFileSystem watched(share, kPatience);
        watched.WatchAfresh();
        FileHandle folder = watched.OpenDirectory(tree.Path());
        ASSERT_TRUE(folder.IsOpen());

        const std::thread::id registered = std::this_thread::get_id();
        std::atomic<int> keptAlive{0};
        std::atomic<bool> onOtherThread{false};
        std::atomic<int> finishedAtFirstKeepAlive{-1};
        watched.KeepAliveWhileWaiting(registered, [&] {
            onOtherThread = onOtherThread || std::this_thread::get_id() != registered;
            if (keptAlive++ == 0) {
                finishedAtFirstKeepAlive = share.finished.load();
                std::this_thread::sleep_for(c.keepAliveTakes);
            }
        });
        share.Stop();
        std::thread answer([&] {
            if (c.answersAfter.count() > 0 && WaitFor(share.deletions, 1)) {
                std::this_thread::sleep_for(c.answersAfter);
                share.Answer();
            }
        });
        FileError error;
        Clock::duration took{};
        const auto deleteA = [&] {
            const auto start = Clock::now();
            error = watched.DeleteFileAt(folder, "a");
            took = Clock::now() - start;
        };
        if (c.onTheRegisteredThread) {
            deleteA();
        } else {
            std::thread(deleteA).join();
        }
        answer.join();
        share.Answer();  // a call left behind ends too

        EXPECT_EQ(keptAlive.load() > 0, c.expectKeptAlive);
        EXPECT_FALSE(onOtherThread.load());
        EXPECT_EQ(finishedAtFirstKeepAlive.load(), c.expectKeptAlive ? 0 : -1)
            << "kept alive while the call was still waiting";
        if (c.expectKeptAlive && c.keepAliveTakes == 0ms) {
            // About every 100 ms of the wait (600 ms or the 1000 ms patience).
            EXPECT_GE(keptAlive.load(), 3);
        }
        EXPECT_EQ(error.ok(), c.expectOk) << ErrorText(error);
        EXPECT_EQ(watched.StoppedAnswering(), !c.expectOk);
        if (c.expectOk) {
            EXPECT_GE(took, c.answersAfter) << "the answer was waited for";
            EXPECT_FALSE(TempTree::Exists(tree.Path("a")));
        } else {
            EXPECT_GE(took, kPatience) << "never left behind before the patience ran out";
            EXPECT_EQ(ErrorText(error), "ネットワーク共有が応答しません");
        }
        WaitFor(share.finished, 1);
        watched.KeepAliveWhileWaiting({}, {});
    }
}

}  // namespace
}  // namespace vandrel

/*
 * Checks that a close, logoff or shutdown event stops a mirroring run and that the handler does
 * not return before the run has ended. Three threads take part: one runs the mirroring and is held
 * inside a copy, one calls the handler, and the test's own thread watches and then releases the
 * copy. The mutex and condition variable carry the hold and the release, while the atomics record
 * whether the run or the handler ended first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/FileIo.h"
#include "cli/StopSignals.h"
#include "cli/win32/ConsoleEvents.h"
#include "engine/Mirroring.h"
#include "support/FailingFileSystem.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::TempTree;

// A host that stops when the console's signals say so, as the command line's does.
class SignalledHost final : public testing::RecordingHost {
  public:
    bool StopRequested() override { return cli::StopSignals::Requested(); }
};

struct EventCase {
    DWORD event;
    const char* name;
};

class ConsoleEvent : public ::testing::TestWithParam<EventCase> {};

// Windows cannot be made to send these (GenerateConsoleCtrlEvent sends only Ctrl+C and
// Ctrl+Break, and Wine sends nothing when its console closes), so the handler StopSignals
// registers is called as Windows would call it, on a thread of its own, while a copy is held.
TEST_P(ConsoleEvent, StopsTheRunAndHoldsTheProcessUntilTheReportIsClosed) {
    TempTree tree;
    tree.File("src/a.txt", "first");
    // Large enough that its copy sees the stop while it goes on.
    tree.File("src/b.txt", std::string(std::size_t{32} << 20, 'b'));
    tree.File("src/c.txt", "third");
    tree.Dir("dst");
    auto native = MakeNativeFileSystem();
    FailingFileSystem held(*native);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    // Blocks the thread that copies b.txt. The wait tests a predicate, so neither a spurious
    // wakeup nor a release set beforehand upsets it.
    held.before = [&](FailingFileSystem::Op op, const std::string& path) {
        if (op == FailingFileSystem::Op::Copy && path.find("b.txt") != std::string::npos) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
    };
    SignalledHost host;
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 1}};
    const std::string report = tree.Path("Report.txt");
    testing::ReportedMirroring mirroring(held, host, report);
    mirroring.SetThreads(0);

    std::atomic<bool> runOver{false};
    RunOutcome outcome;
    std::thread run([&] {
        // Declared ahead of the run and destroyed after runOver is set, so a handler that waits
        // for its end finds runOver true.
        const cli::StopSignals signals;
        outcome = mirroring.StartMirroring();
        runOver = true;
    });
    {
        std::unique_lock lock(mutex);
        // The event is sent only once the copy is held, so it surely arrives in mid-run.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return holding; }));
    }
    std::atomic<bool> handled{false};
    std::atomic<bool> returnedAfterTheRun{false};
    BOOL result = FALSE;
    std::thread windows([&] {
        result = cli::win32::HandleConsoleEvent(GetParam().event);
        // Read straight after the handler returns, which shows whether it waited.
        returnedAfterTheRun = runOver.load();
        handled = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The handler blocks its own thread, so the request is polled for here; the deadline turns one
    // that never comes into a failed check.
    while (!cli::StopSignals::Requested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(cli::StopSignals::Requested());
    EXPECT_FALSE(handled.load()) << "returned while the run still went on";
    {
        // Set under the mutex, or the copy could miss it between testing the predicate and going
        // to sleep.
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Both joins come before the checks because outcome and result are plain variables written by
    // those threads.
    run.join();
    windows.join();

    EXPECT_TRUE(result);
    EXPECT_TRUE(returnedAfterTheRun.load()) << "Windows would have ended the run midway";
    EXPECT_TRUE(outcome.stopped);
    // No temporary file, and no copy made after the stop.
    const std::string left = TempTree::Listing(tree.Path("dst"));
    // Both endings are right, since the stop may abort b.txt or let it finish.
    EXPECT_TRUE(left == "a.txt\n" || left == "a.txt\nb.txt\n") << left;
    if (TempTree::Exists(tree.Path("dst/b.txt"))) {
        EXPECT_EQ(TempTree::Read(tree.Path("dst/b.txt")), TempTree::Read(tree.Path("src/b.txt")));
    }
    const std::string text = DecodeStoredText(TempTree::Read(report));
    // With position 0, rfind looks at the start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("==== Vandrel Mirroring Report ====\r\n", 0), 0u) << text;
    const std::string footer =
        "\r\n=====================ミラーリング終了=====================\r\n\r\n\r\n";
    ASSERT_GE(text.size(), footer.size());
    EXPECT_EQ(text.substr(text.size() - footer.size()), footer) << text;
    EXPECT_EQ(text.find("c.txt"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(CloseLogoffShutdown, ConsoleEvent,
                         ::testing::Values(EventCase{CTRL_CLOSE_EVENT, "Close"},
                                           EventCase{CTRL_LOGOFF_EVENT, "Logoff"},
                                           EventCase{CTRL_SHUTDOWN_EVENT, "Shutdown"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace vandrel

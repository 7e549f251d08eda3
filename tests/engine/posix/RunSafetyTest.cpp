// A run under real conditions on POSIX: folders swapped for links while a level works, a bind
// mount inside the destination, the deletion guards, the bar over a run, and stopping.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "engine/Messages.h"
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
namespace fs = std::filesystem;

// A private mount namespace for this test process, or why there is none.
const char* EnterMountNamespace() {
    if (geteuid() != 0) {
        return "needs root for a mount namespace";
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        return "no private mount namespace here";
    }
    return nullptr;
}

class RunSafety : public ::testing::Test {
  protected:
    // `mount --bind src dst/m`.
    bool BindSourceAtDestinationM() const {
        return mount(tree_.Path("src").c_str(), tree_.Path("dst/m").c_str(), nullptr, MS_BIND,
                     nullptr) == 0;
    }
    RunSafety() {
        host_.settings = {tree_.Dir("src"), tree_.Dir("dst"), MirrorOptions{0, 0, 0, 0}};
    }
    RunOutcome Run(FileSystem& fileSystem, unsigned threads = 4) {
        testing::ReportedMirroring mirroring(fileSystem, host_, tree_.Path("Report.txt"));
        mirroring.SetThreads(threads);
        return mirroring.StartMirroring();
    }
    std::unique_ptr<FileSystem> native_ = MakeNativeFileSystem();
    TempTree tree_;
    RecordingHost host_;
};

// While the run works on a level (after it opened the folder and before its first change), the
// folder is renamed away and a link to an outside folder put in its place. Nothing outside
// changes and nothing of the outside reaches the destination, on either side, in order and in
// parallel.
TEST_F(RunSafety, AFolderSwappedForALinkMidLevelIsNeverEntered) {
    struct Case {
        const char* what;
        std::string swapped;  // the folder swapped, relative to the tree
        Op trigger;           // the operation before which the swap happens
    };
    const std::vector<Case> cases = {
        {"destination folder, during its deletions", "dst/sub", Op::DeleteAt},
        {"destination folder, before its copies", "dst/sub", Op::Copy},
        {"source folder, before its copies", "src/sub", Op::Copy},
    };
    for (const unsigned threads : {0u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (threads == 0 ? ", in order" : ", parallel"));
            TempTree tree;
            for (int i = 0; i < 20; ++i) {
                tree.File("src/sub/new" + std::to_string(i), "new");
                tree.File("dst/sub/old" + std::to_string(i), "old");
                tree.File("outside/keep" + std::to_string(i), "outside");
            }
            tree.File("outside/secret", "secret");
            bool swapped = false;
            FailingFileSystem racing(*native_);
            racing.before = [&](Op op, const std::string& path) {
                if (!swapped && op == c.trigger && path.find("/sub/") != std::string::npos) {
                    swapped = true;
                    fs::rename(tree.Path(c.swapped), tree.Path(c.swapped + ".moved"));
                    fs::create_directory_symlink(tree.Path("outside"), tree.Path(c.swapped));
                }
            };
            RecordingHost host;
            host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
            testing::ReportedMirroring mirroring(racing, host, "");
            mirroring.SetThreads(threads);
            mirroring.StartMirroring();
            ASSERT_TRUE(swapped);
            std::vector<std::string> outside;
            for (const auto& entry : fs::directory_iterator(tree.Path("outside"))) {
                outside.push_back(entry.path().filename().string());
                EXPECT_NE(TempTree::Read(entry.path().string()), "new") << entry.path();
            }
            EXPECT_EQ(outside.size(), 21u) << "the outside folder kept all its files";
            EXPECT_FALSE(TempTree::Exists(tree.Path("dst/secret")));
            EXPECT_FALSE(TempTree::Exists(tree.Path("dst/sub.moved/secret")));
        }
    }
}

// The plan meant to create dst/sub (and took it for empty), but someone made it between the plan
// and the act: the creation fails, as in a run in strict order, and the folder is planned again
// as it is then, so a newer file in it is kept and an excess one deleted. On a share the creation
// runs on a thread of its own while the walk goes on, with the same outcome.
TEST_F(RunSafety, AFolderThatAppearedSinceThePlanIsPlannedAgain) {
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share ? "on a share" : "on a local disk");
        const std::string top = share ? "share/" : "local/";
        tree_.File(top + "src/sub/a", "source a", 1000);
        tree_.File(top + "src/sub/b", "source b", 1000);
        tree_.File(top + "src/c", "source c", 1000);
        tree_.Dir(top + "dst");
        FailingFileSystem racing(*native_);
        racing.share = share;
        racing.before = [this, &top](Op op, const std::string& path) {
            if (op == Op::CreateDir && path.find("dst") != std::string::npos &&
                !TempTree::Exists(tree_.Path(top + "dst/sub"))) {
                tree_.File(top + "dst/sub/a", "newer in the destination", 5000);
                tree_.File(top + "dst/sub/excess", "excess", 1000);
            }
        };
        host_ = RecordingHost();
        host_.settings = {tree_.Path(top + "src"), tree_.Path(top + "dst"),
                          MirrorOptions{0, 0, 0, 0}};
        const RunOutcome outcome = Run(racing);
        EXPECT_EQ(host_.actions, "Copy : " + tree_.Path(top + "src/c") + "\n" +
                                     "Create Directory : " + tree_.Path(top + "dst/sub") +
                                     "...Failure !!\n" +
                                     "Delete : " + tree_.Path(top + "dst/sub/excess") + "\n" +
                                     "Copy : " + tree_.Path(top + "src/sub/b") + "\n");
        EXPECT_EQ(TempTree::Read(tree_.Path(top + "dst/sub/a")), "newer in the destination");
        EXPECT_EQ(TempTree::Read(tree_.Path(top + "dst/sub/b")), "source b");
        EXPECT_EQ(TempTree::Read(tree_.Path(top + "dst/c")), "source c");
        EXPECT_FALSE(TempTree::Exists(tree_.Path(top + "dst/sub/excess")));
        EXPECT_EQ(outcome.errorCount, 1u);
    }
}

// `mount --bind outside dst/m`: removing the excess folder m must not go through the mount
// point into the folder mounted there. `mount --bind src dst/m`: the source is a folder the run
// would try to remove, and the run is refused before any change.
TEST_F(RunSafety, RemovalNeverCrossesAMountPointInsideTheDestination) {
    if (const char* why = EnterMountNamespace()) {
        GTEST_SKIP() << why;
    }
    tree_.File("src/a", "a");
    tree_.File("src/b/c", "c");
    tree_.File("outside/o", "outside");
    tree_.File("dst/other", "excess");
    tree_.Dir("dst/m");
    ASSERT_EQ(mount(tree_.Path("outside").c_str(), tree_.Path("dst/m").c_str(), nullptr, MS_BIND,
                    nullptr),
              0);
    const RunOutcome outcome = Run(*native_);
    umount2(tree_.Path("dst/m").c_str(), MNT_DETACH);
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside")), "o\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("outside/o")), "outside");
    EXPECT_NE(host_.actions.find("Delete Directory : " + tree_.Path("dst/m") + "...Failure !!"),
              std::string::npos)
        << host_.actions;
    EXPECT_GE(outcome.errorCount, 1u);

    tree_.File("dst/other", "excess");
    ASSERT_TRUE(BindSourceAtDestinationM());
    RecordingHost host;
    host.settings = host_.settings;
    testing::ReportedMirroring mirroring(*native_, host, "");
    const RunOutcome refused = mirroring.StartMirroring();
    umount2(tree_.Path("dst/m").c_str(), MNT_DETACH);
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{messages::kFoldersOverlap});
    EXPECT_EQ(TempTree::Listing(tree_.Path("src")), "a\nb/\nb/c\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/other")), "excess");
}

// `mount --bind outside1 dst/a/m` and `mount --bind outside2 dst/b/n`, each holding what the
// source now has in the other parent: a folder another file system is mounted on is never moved
// into its new place (whichever side the plan meets first), and never removed through.
TEST_F(RunSafety, AMountPointIsNeverMovedIntoAnotherParent) {
    if (const char* why = EnterMountNamespace()) {
        GTEST_SKIP() << why;
    }
    tree_.File("src/a/keep", "a", 1'600'000'000);
    tree_.File("src/b/keep", "b", 1'600'000'000);
    tree_.File("src/b/m/file", "mounted one", 1'600'000'001);
    tree_.File("src/a/n/file", "mounted two", 1'600'000'002);
    tree_.File("dst/a/keep", "a", 1'600'000'000);
    tree_.File("dst/b/keep", "b", 1'600'000'000);
    tree_.File("outside1/file", "mounted one", 1'600'000'001);
    tree_.File("outside2/file", "mounted two", 1'600'000'002);
    tree_.Dir("dst/a/m");
    tree_.Dir("dst/b/n");
    ASSERT_EQ(mount(tree_.Path("outside1").c_str(), tree_.Path("dst/a/m").c_str(), nullptr, MS_BIND,
                    nullptr),
              0);
    ASSERT_EQ(mount(tree_.Path("outside2").c_str(), tree_.Path("dst/b/n").c_str(), nullptr, MS_BIND,
                    nullptr),
              0);
    host_.settings.options.versions = 0;
    const RunOutcome outcome = Run(*native_);
    umount2(tree_.Path("dst/a/m").c_str(), MNT_DETACH);
    umount2(tree_.Path("dst/b/n").c_str(), MNT_DETACH);
    EXPECT_EQ(host_.actions.find("Move : "), std::string::npos) << host_.actions;
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside1")), "file\n");
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside2")), "file\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/b/m/file")), "mounted one");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a/n/file")), "mounted two");
    EXPECT_NE(host_.actions.find("Delete Directory : " + tree_.Path("dst/a/m") + "...Failure !!"),
              std::string::npos)
        << host_.actions;
    EXPECT_EQ(outcome.errorCount, 2u) << host_.actions;
}

// `mount --bind src dst/m` where the source has a folder m too: the level m would mirror the
// source into itself. The plan finds the source folder among the destination's folders, and the
// run is refused as overlapping folders before any change.
TEST_F(RunSafety, ALevelWhoseFolderIsOnTheOtherTreesPathIsRefused) {
    if (const char* why = EnterMountNamespace()) {
        GTEST_SKIP() << why;
    }
    tree_.File("src/a", "a");
    tree_.File("src/m/inner", "inner");
    tree_.Dir("dst/m");
    ASSERT_TRUE(BindSourceAtDestinationM());
    const RunOutcome outcome = Run(*native_);
    const std::string copied = TempTree::Exists(tree_.Path("dst/a")) ? "a copied" : "";
    umount2(tree_.Path("dst/m").c_str(), MNT_DETACH);
    EXPECT_EQ(copied, "") << "nothing is done, not even outside the overlapping level";
    EXPECT_EQ(TempTree::Listing(tree_.Path("src")), "a\nm/\nm/inner\n") << "the source unchanged";
    EXPECT_EQ(TempTree::Read(tree_.Path("src/m/inner")), "inner");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "m/\n");
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kFoldersOverlap});
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(host_.actions.empty()) << host_.actions;
}

TEST_F(RunSafety, DeletionGuardsAskBeforeAnyChange) {
    struct Case {
        const char* what;
        int sourceFiles;
        int destOnly;
        bool asks;
        bool leftovers = false;  // the excess entries are copies an interrupted run left behind
    };
    const std::vector<Case> cases = {
        {"an empty source", 0, 3, true},
        {"most of the destination", 2, 12, true},
        {"fewer than ten deletions", 2, 9, false},
        {"ten deletions but not more than half", 12, 10, false},
        {"the temporary files of an interrupted run", 2, 30, false, true},
        {"an empty source beside temporary files", 0, 3, false, true},
    };
    for (const Case& c : cases) {
        for (const MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
            SCOPED_TRACE(std::string(c.what) + (answer == MessageResult::Yes ? ", yes" : ", no"));
            TempTree tree;
            tree.Dir("src");
            for (int i = 0; i < c.sourceFiles; ++i) {
                tree.File("src/f" + std::to_string(i), "same", 1000);
                tree.File("dst/f" + std::to_string(i), "same", 1000);
            }
            auto excess = [&c](int i) {
                return c.leftovers ? TemporaryFileName(static_cast<std::uint64_t>(i))
                                   : "x" + std::to_string(i);
            };
            for (int i = 0; i < c.destOnly; ++i) {
                tree.File("dst/" + excess(i), "excess");
            }
            RecordingHost host;
            host.yesNoAnswer = answer;
            host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 1}};
            testing::ReportedMirroring mirroring(*native_, host, tree.Path("Report.txt"));
            const RunOutcome outcome = mirroring.StartMirroring();
            const bool refused = c.asks && answer == MessageResult::No;
            const bool asked = !host.messages.empty() &&
                               host.messages.front().second == MessageStyle::YesNoWarning;
            EXPECT_EQ(asked, c.asks);
            EXPECT_EQ(outcome.refused, refused);
            EXPECT_EQ(TempTree::Exists(tree.Path("dst/" + excess(0))), refused);
            EXPECT_EQ(TempTree::Exists(tree.Path("Report.txt")), !refused)
                << "a refused run does not touch the report";
            if (refused) {
                EXPECT_EQ(host.messages.back().first, messages::kRefused);
                EXPECT_TRUE(host.enableCalls.back());
            }
        }
    }
}

// The bar's total is known before the first action, the bar only moves forward, moves during
// one long copy, and reaches its end only when the run ends.
TEST_F(RunSafety, TheBarTellsTheTruth) {
    tree_.File("src/small", "s");
    tree_.File("src/big", std::string(48 << 20, 'b'));
    tree_.File("dst/old", "o");
    struct PositionHost : RecordingHost {
        std::vector<std::int64_t> positions;
        std::vector<std::size_t> linesAt;
        void SetProgressPosition(std::int64_t value) override {
            RecordingHost::SetProgressPosition(value);
            positions.push_back(value);
            linesAt.push_back(actions.size());
        }
    } host;
    host.settings = host_.settings;
    testing::ReportedMirroring mirroring(*native_, host, "");
    mirroring.SetThreads(0);
    mirroring.StartMirroring();
    const std::int64_t total = 3 + 1 + (48 << 20) + 1;
    EXPECT_EQ(host.ranges, std::vector<std::int64_t>{total});
    ASSERT_GE(host.positions.size(), 3u);
    EXPECT_EQ(host.positions.back(), 0);
    EXPECT_EQ(host.positions[host.positions.size() - 2], total) << "the end, then back to 0";
    // Moves between the start and the end before the big copy's line is written.
    const std::size_t bigLine = host.actions.find("Copy : " + tree_.Path("src/big"));
    ASSERT_NE(bigLine, std::string::npos);
    bool duringTheBigCopy = false;
    for (std::size_t i = 0; i + 2 < host.positions.size(); ++i) {
        EXPECT_LT(host.positions[i], total) << "the end only at the end";
        duringTheBigCopy =
            duringTheBigCopy ||
            (host.positions[i] > 3 && host.positions[i] < total - 8 && host.linesAt[i] <= bigLine);
    }
    EXPECT_TRUE(duringTheBigCopy) << "the bar moved while the big file was copied";
}

// A stop asked for while the run works ends it after the entry in progress: the summary says
// so, the report is framed, and nothing is left half done.
TEST_F(RunSafety, AStopEndsTheRunAfterTheEntryInProgress) {
    for (int i = 0; i < 40; ++i) {
        tree_.File("src/f" + std::to_string(i), std::string(1 << 16, 'x'));
    }
    // The user answers Yes to the stop question while the sixth copy is under way.
    struct StoppingHost : RecordingHost {
        std::atomic<bool> asked{false};
        bool StopRequested() override { return asked.load(); }
    } host;
    int copies = 0;
    FailingFileSystem watched(*native_);
    watched.before = [&](Op op, const std::string&) {
        if (op == Op::Copy && ++copies == 6) {
            host.asked.store(true);
        }
    };
    host.settings = host_.settings;
    host.settings.options.reportMode = 1;
    testing::ReportedMirroring mirroring(watched, host, tree_.Path("Report.txt"));
    mirroring.SetThreads(0);
    const RunOutcome outcome = mirroring.StartMirroring();
    const auto lines = std::count(host.actions.begin(), host.actions.end(), '\n');
    EXPECT_TRUE(outcome.stopped);
    EXPECT_GE(lines, 5);
    EXPECT_LT(lines, 40);
    ASSERT_EQ(host.summaries.size(), 1u);
    // The copy under way when the stop came is abandoned: a failure, counted, on its line.
    EXPECT_EQ(host.summaries[0], std::string(messages::kStopped) + "1" + messages::kErrorsOccurred);
    const std::string lastLine =
        host.actions.substr(host.actions.rfind('\n', host.actions.size() - 2) + 1);
    EXPECT_EQ(lastLine.rfind("Copy : " + tree_.Path("src/f"), 0), 0u) << lastLine;
    EXPECT_NE(lastLine.find("...Failure !!\n"), std::string::npos) << lastLine;
    const std::string report = TempTree::Read(tree_.Path("Report.txt"));
    EXPECT_NE(report.find(
                  lastLine.substr(0, lastLine.size() - 1) +
                  "\r\nミラーリングを中止しました。\r\n\r\n=====================ミラーリング終了"),
              std::string::npos)
        << report;
    for (const auto& entry : fs::directory_iterator(tree_.Path("dst"))) {
        if (entry.path().filename() == ".vandrel") {
            continue;  // the versions of what the run replaced
        }
        EXPECT_EQ(entry.path().filename().string().rfind(".vandrel-", 0), std::string::npos)
            << "no temporary file left: " << entry.path();
        EXPECT_EQ(fs::file_size(entry.path()), 1u << 16) << "no half copy";
    }
}

}  // namespace
}  // namespace vandrel

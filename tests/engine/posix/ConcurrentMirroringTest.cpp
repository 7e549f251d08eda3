#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/Mirroring.h"
#include "engine/WorkerPool.h"
#include "support/FailingFileSystem.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every entry below `folder` with what a mirror copies: kind, content, size, modification time
// to the nanosecond, permission bits, link target.
std::string Snapshot(const std::string& folder) {
    std::vector<std::string> lines;
    const std::filesystem::path root(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        std::string line =
            it->path().lexically_relative(root).string() + " mode " + std::to_string(st.st_mode);
        // A run's journal carries the time it was written, no time of the mirror's.
        const bool journal = path.find("/.vandrel/runs/") != std::string::npos;
        if (S_ISREG(st.st_mode) && journal) {
            line += " content " + TempTree::Read(path);
        } else if (S_ISREG(st.st_mode)) {
            line += " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " content " + TempTree::Read(path);
        } else if (S_ISLNK(st.st_mode)) {
            line += " link " + std::filesystem::read_symlink(it->path()).string();
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A tree (every file with a fixed time, so untouched ones compare equal) with every kind of action
// at several levels, enough files per level for the copies to run ahead and enough folders for the
// listings to, and two levels whose entries meet at one target when letter case is folded.
void BuildTree(const TempTree& tree) {
    for (int i = 0; i < 30; ++i) {
        const std::string name = "f" + std::to_string(i);
        tree.File("src/" + name, "content " + name, 1000 + i);
        if (i < 10) {
            tree.File("dst/" + name, "content " + name, 1000 + i);  // equal: left alone
        } else if (i < 20) {
            tree.File("dst/" + name, "old", 500);  // older: replaced
        }
    }
    for (int d = 0; d < 6; ++d) {
        const std::string dir = "src/d" + std::to_string(d) + "/";
        for (int i = 0; i < 12; ++i) {
            tree.File(dir + "g" + std::to_string(i), dir + std::to_string(i), 2000 + i);
        }
        for (int e = 0; e < 3; ++e) {
            for (int i = 0; i < 5; ++i) {
                tree.File(dir + "e" + std::to_string(e) + "/h" + std::to_string(i),
                          "deep " + std::to_string(d * 100 + e * 10 + i), 3000 + i);
            }
        }
    }
    tree.File("dst/d1/g3", "older", 10);
    tree.File("dst/d1/excess", "excess", 7);
    tree.File("dst/gone/x/y/z", "excess tree", 7);
    tree.File("dst/d2", "a file where the source has a folder", 7);
    tree.File("dst/f25/inner", "a folder where the source has a file", 7);
    tree.File("src/Photos/p1", "p1", 4000);
    tree.File("dst/photos/old", "old photo", 7);
    // Two source files and two source folders meeting at one target when case is folded.
    tree.File("src/d5/Dup.txt", "upper", 5000);
    tree.File("src/d5/dup.txt", "lower", 5001);
    tree.File("dst/d5/DUP.txt", "destination", 1);
    tree.File("src/d4/Sub/a", "a", 6000);
    tree.File("src/d4/sub/b", "b", 6001);
    tree.File("dst/d4/SUB/c", "c", 7);
    std::filesystem::create_symlink("f1", tree.Path("src/link"));
    // A destination link where the source has a folder: unlinked, never entered.
    tree.File("outside/keep", "outside", 7);
    std::filesystem::create_symlink("../outside", tree.Path("dst/d0"));
    // Copying a FIFO is one counted failure, at the top and below.
    ASSERT_EQ(mkfifo(tree.Path("src/pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(tree.Path("src/d3/pipe").c_str(), 0644), 0);
}

struct RunRecord {
    RecordingHost host;
    std::string report;
    std::string tree;
    RunOutcome outcome;
};

// One run over the native file system behind the failing decorator, which makes a few chosen
// operations fail (or none), on `threads` copy threads (0: every action in order on this one).
// `spooled`: the whole plan goes through its temporary file, three actions a batch. `share`: the
// destination is taken for a share (folders created on threads of their own, fewer copies a
// folder, more folders at once).
RunRecord MirrorOnce(const MirrorOptions& options, unsigned threads, bool withFailures,
                     bool spooled = false, bool share = false) {
    TempTree tree;
    BuildTree(tree);
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    FailingFileSystem fileSystem(*native);
    fileSystem.share = share;
    if (withFailures) {
        fileSystem.failing = {FailingFileSystem::Op::Copy, FailingFileSystem::Op::SetTimes,
                              FailingFileSystem::Op::CreateDir, FailingFileSystem::Op::DeleteAt};
        // Copies (g1, g10, g11 of each folder) and time stamps (f12) that fail, a created
        // folder (e1) whose level then cannot be listed, and deletions (excess, d1/g3's old copy).
        fileSystem.pathFilter = "/g1|/f12|/e1|excess|dst/d2";
    }
    RunRecord run;
    run.host.settings = {tree.Path("src"), tree.Path("dst"), options};
    testing::ReportedMirroring mirroring(fileSystem, run.host, tree.Path("Report.txt"));
    mirroring.SetClock([] { return std::time_t{1700000000}; });
    mirroring.SetThreads(threads);
    if (spooled) {
        mirroring.SetPlanLimits(0, 3);
    }
    run.outcome = mirroring.StartMirroring();
    // The two runs work in different folders; the texts are compared without them.
    run.report = Replace(TempTree::Read(tree.Path("Report.txt")), tree.Path(), "ROOT");
    run.host.actions = Replace(run.host.actions, tree.Path(), "ROOT");
    run.tree = Snapshot(tree.Path("dst")) + Snapshot(tree.Path("outside"));
    return run;
}

class ConcurrentMirroringTest : public ::testing::TestWithParam<MirrorOptions> {};

// The act phase copies on several threads while the report follows the plan's order; with no
// thread every action runs in order on the run's own. Both must show and leave the same, with
// and without failures.
// A plan read back from its temporary file batch by batch must do the same as one in memory, and
// a run on a share, whose folder creations and metadata overlap, the same as one on a disk.
TEST_P(ConcurrentMirroringTest, RunsAheadWithTheSameOutcomeAsInOrder) {
    for (const bool withFailures : {false, true}) {
        const RunRecord ordered = MirrorOnce(GetParam(), 0, withFailures);
        for (const auto& [spooled, share] : {std::pair{false, false}, std::pair{true, false},
                                             std::pair{false, true}, std::pair{true, true}}) {
            const RunRecord concurrent = MirrorOnce(GetParam(), 4, withFailures, spooled, share);
            SCOPED_TRACE(withFailures ? "with failures" : "without failures");
            SCOPED_TRACE(spooled ? "plan in its file" : "plan in memory");
            SCOPED_TRACE(share ? "on a share" : "on a local disk");

            EXPECT_EQ(concurrent.host.actions, ordered.host.actions);
            EXPECT_EQ(concurrent.report, ordered.report);
            EXPECT_EQ(concurrent.host.MessageTexts(), ordered.host.MessageTexts());
            EXPECT_EQ(concurrent.host.summaries, ordered.host.summaries);
            EXPECT_EQ(concurrent.host.ranges, ordered.host.ranges);
            EXPECT_EQ(concurrent.host.maxPosition, ordered.host.maxPosition);
            EXPECT_EQ(concurrent.tree, ordered.tree);
            EXPECT_EQ(concurrent.outcome.errorCount, ordered.outcome.errorCount);
            EXPECT_EQ(concurrent.outcome.listingFailures, ordered.outcome.listingFailures);
            if (withFailures) {
                EXPECT_GT(ordered.outcome.errorCount, 3u) << ordered.host.actions;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ConcurrentMirroringTest,
                         ::testing::Values(MirrorOptions{0, 0, 0, 1}, MirrorOptions{0, 1, 0, 1},
                                           MirrorOptions{0, 0, 1, 1}, MirrorOptions{1, 0, 0, 1}));

TEST(WorkerPoolTest, RunsEveryPostedTaskBeforeItEnds) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(3);
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(pool.Post([&ran] { ++ran; }));
        }
    }
    EXPECT_EQ(ran.load(), 100);
    WorkerPool none(0);
    EXPECT_FALSE(none.Post([&ran] { ++ran; }));
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace vandrel

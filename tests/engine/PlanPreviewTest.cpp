#include <gtest/gtest.h>

#include <algorithm>

#include "base/PathText.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "engine/PlanPreview.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

// A line per entry: its kind, whether it replaces, its path and amount.
std::string Describe(const PreviewEntry& entry) {
    const char* kinds[] = {"delete", "delete folder", "create folder", "copy", "listing"};
    return std::string(kinds[static_cast<int>(entry.kind)]) + (entry.replaces ? " over " : " ") +
           entry.path + " " + std::to_string(entry.amount);
}

// A replacement, a new file, a new folder with a file, a deleted file and a deleted folder
// holding two files and a folder, at two levels.
void MakeTree(const TempTree& tree) {
    tree.File("src/a.txt", "AAAA", 2000);
    tree.File("dst/a.txt", "old", 1000);
    tree.File("src/new.txt", "NN", 1000);
    tree.File("src/sub/b.txt", "BBB", 1000);
    tree.File("src/keep/k.txt", "same", 1000);
    tree.File("dst/keep/k.txt", "same", 1000);
    tree.File("dst/keep/gone.txt", "x", 1000);
    tree.File("dst/old.txt", "x", 1000);
    tree.File("dst/tree/x1", "x", 1000);
    tree.File("dst/tree/deeper/x2", "x", 1000);
}

class PlanPreviewTest : public ::testing::Test {
  protected:
    RunOutcome Run(const TempTree& tree, RecordingHost& host, std::size_t budget,
                   std::size_t batch) {
        host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
        testing::ReportedMirroring mirroring(*fs_, host, tree.Path("Report.txt"));
        mirroring.SetThreads(0);
        mirroring.SetPlanLimits(budget, batch);
        return mirroring.StartMirroring();
    }

    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
};

// The counts and the entries, deletions first, each part in the order of the run; then the
// run carries out exactly that plan: a file added to the source meanwhile is not copied.
TEST_F(PlanPreviewTest, CountsAndEntriesDeletionsFirstThenTheRunDoesThatPlan) {
    // Also with the plan's batches kept in its temporary file: listing them must leave them
    // for the act phase.
    for (const std::size_t budget : {RunPlan::kMemoryBudget, std::size_t{0}}) {
        SCOPED_TRACE(budget);
        const TempTree tree;
        MakeTree(tree);
        RecordingHost host;
        std::vector<std::string> listed;
        std::vector<std::string> counts;
        host.confirmPlan = [&](const PlanPreview& preview) {
            counts = {
                std::to_string(preview.Deletions()), std::to_string(preview.Replacements()),
                std::to_string(preview.NewCopies()), std::to_string(preview.FolderCreations()),
                std::to_string(preview.Bytes()),     std::to_string(preview.Entries())};
            for (const PreviewEntry& entry : preview.List(100)) {
                listed.push_back(Describe(entry));
            }
            EXPECT_EQ(preview.List(2).size(), 2u);
            EXPECT_FALSE(TempTree::Exists(tree.Path("Report.txt"))) << "no listener told yet";
            tree.File("src/late.txt", "late", 3000);
            return true;
        };
        const RunOutcome outcome =
            Run(tree, host, budget, budget == 0 ? 1 : RunPlan::kBatchActions);
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.errorCount, 0u);
        // Deleted: old.txt, tree with x1, deeper and x2, and keep/gone.txt.
        EXPECT_EQ(counts, (std::vector<std::string>{"6", "1", "2", "1", "9", "7"}));
        ASSERT_EQ(listed.size(), 7u);
        std::vector<std::string> topDeletions(listed.begin(), listed.begin() + 2);
        std::sort(topDeletions.begin(), topDeletions.end());
        EXPECT_EQ(topDeletions,
                  (std::vector<std::string>{"delete folder tree 3", "delete old.txt 0"}));
        EXPECT_EQ(listed[2], "delete " + Native("keep/gone.txt") + " 0");
        std::vector<std::string> topTransfers(listed.begin() + 3, listed.begin() + 6);
        std::sort(topTransfers.begin(), topTransfers.end());
        EXPECT_EQ(topTransfers, (std::vector<std::string>{"copy new.txt 2", "copy over a.txt 4",
                                                          "create folder sub 0"}));
        EXPECT_EQ(listed[6], "copy " + Native("sub/b.txt") + " 3");

        EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "AAAA");
        EXPECT_EQ(TempTree::Read(tree.Path("dst/sub/b.txt")), "BBB");
        EXPECT_FALSE(TempTree::Exists(tree.Path("dst/tree")));
        EXPECT_FALSE(TempTree::Exists(tree.Path("dst/keep/gone.txt")));
        EXPECT_FALSE(TempTree::Exists(tree.Path("dst/late.txt"))) << "not in the plan shown";
        EXPECT_EQ(host.actions.find("late.txt"), std::string::npos) << host.actions;
    }
}

// Refused at the preview: nothing changes, the report is not touched, no summary.
TEST_F(PlanPreviewTest, ARefusedPlanChangesNothingAndTellsNoListener) {
    const TempTree tree;
    MakeTree(tree);
    tree.File("Report.txt", "an older report");
    RecordingHost host;
    host.confirmPlan = [](const PlanPreview&) { return false; };
    const RunOutcome outcome = Run(tree, host, RunPlan::kMemoryBudget, RunPlan::kBatchActions);
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "old");
    EXPECT_TRUE(TempTree::Exists(tree.Path("dst/old.txt")));
    EXPECT_FALSE(TempTree::Exists(tree.Path("dst/new.txt")));
    EXPECT_EQ(TempTree::Read(tree.Path("Report.txt")), "an older report");
    EXPECT_EQ(host.actions, "");
    EXPECT_TRUE(host.summaries.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.enableCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(host.position, 0);
}

// The replacement guard counts files only: folders, and files inside folders it removes,
// as the destination holds them; a temporary file an interrupted run left is none of them.
TEST_F(PlanPreviewTest, TheReplacementGuardCountsTheDestinationsFiles) {
    struct Case {
        const char* what;
        int replaced;
        int removedFolderFiles;  // files in a destination-only folder
        bool trips;
    };
    const Case cases[] = {
        {"12 of 12", 12, 0, true},
        {"12 of 24, 12 of them in a removed folder", 12, 12, false},
        {"12 of 23", 12, 11, true},
        {"9 of 9", 9, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempTree tree;
        for (int i = 0; i < c.replaced; ++i) {
            tree.File("src/f" + std::to_string(i), "new", 2000);
            tree.File("dst/f" + std::to_string(i), "old", 1000);
            tree.Dir("src/folder" + std::to_string(i));
            tree.Dir("dst/folder" + std::to_string(i));
        }
        for (int i = 0; i < c.removedFolderFiles; ++i) {
            tree.File("dst/removed/sub/r" + std::to_string(i));
        }
        tree.File("dst/.vandrel-0123456789abcdef.tmp", "half");
        RecordingHost host;
        host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
        host.yesNoAnswer = MessageResult::No;
        Mirroring mirroring(*fs_, host);
        const RunOutcome outcome = mirroring.StartMirroring();
        ASSERT_EQ(host.replacementPlans.size(), 1u);
        const ReplacementPlan& plan = host.replacementPlans[0];
        EXPECT_EQ(plan.replacements, static_cast<std::uint64_t>(c.replaced));
        EXPECT_EQ(plan.destinationFiles,
                  static_cast<std::uint64_t>(c.replaced + c.removedFolderFiles));
        EXPECT_EQ(plan.guardTrips, c.trips);
        EXPECT_EQ(outcome.refused, c.trips);
        if (c.trips) {
            EXPECT_EQ(plan.question, "転送先のファイル " +
                                         std::to_string(c.replaced + c.removedFolderFiles) +
                                         " 個のうち " + std::to_string(c.replaced) +
                                         " 個が上書きされます。\nミラーリングを続けますか？");
            EXPECT_EQ(host.MessageTexts(),
                      (std::vector<std::string>{plan.question, messages::kRefused}));
            EXPECT_EQ(TempTree::Read(tree.Path("dst/f0")), "old");
        } else {
            EXPECT_TRUE(plan.question.empty());
            EXPECT_EQ(TempTree::Read(tree.Path("dst/f0")), "new");
        }
    }
}

}  // namespace
}  // namespace vandrel

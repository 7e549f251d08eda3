/*
 * Runs whole mirrorings over real temporary folders and checks what exclusion patterns and
 * protected folders do to the result. A test fills src and dst, sets patterns and options on the
 * recording host, and then calls Run. The outcome is read from three sides: the files left in dst,
 * the action lines, and the counts for each pattern that the host was told. The host must be set
 * up before Run, since the mirroring gets its settings from there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "engine/PlatformLimits.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

// The action lines, sorted: within a level their order is the file system's.
std::vector<std::string> SortedLines(const std::string& actions) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text closed by a newline becomes a line: "A\nB\n" gives "A" and "B", and a rest without
    // a newline would be left out.
    for (std::size_t end = actions.find('\n'); end != std::string::npos;
         end = actions.find('\n', start)) {
        lines.push_back(actions.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Holds a fresh pair of folders and a host for each test. The constructor body can use tree_
// because members are built before it runs. S and D give the full paths under src and dst, as the
// expected action lines need them.
class ExclusionRunTest : public ::testing::Test {
  protected:
    ExclusionRunTest() {
        source_ = tree_.Dir("src");
        dest_ = tree_.Dir("dst");
        host_.settings = {source_, dest_, MirrorOptions{0, 0, 0, 0}};
    }

    // Each run builds a new mirroring over the same tree and host, so a second call shows what a
    // repeated run does. Only the actions are cleared; exclusionCounts and messages pile up, so
    // tests with several runs must pick the right element. The report goes beside src and dst, not
    // into them, and stays out of the listings.
    RunOutcome Run() {
        host_.actions.clear();
        testing::ReportedMirroring mirroring(*fs_, host_, tree_.Path("Report.txt"));
        mirroring.SetThreads(0);
        return mirroring.StartMirroring();
    }
    std::string S(const std::string& relative) const { return tree_.Path("src/" + relative); }
    std::string D(const std::string& relative) const { return tree_.Path("dst/" + relative); }

    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    std::string source_;
    std::string dest_;
    RecordingHost host_;
};

TEST_F(ExclusionRunTest, ExcludedEntriesAreNotCopiedOnOneSideAndKeptOnTheOther) {
    tree_.File("src/keep.txt", "k", 1000);
    tree_.File("src/a.tmp");
    tree_.File("src/build/out.o");
    tree_.File("src/lib/build/deep.o");
    tree_.File("src/Photos/raw/x.nef");
    tree_.File("src/Photos/b.jpg", "b", 1000);
    tree_.File("src/Other/raw/y.nef", "y", 1000);
    tree_.File("dst/old.tmp", "kept");
    tree_.File("dst/build/stale.o", "kept");
    tree_.File("dst/THUMBS.DB", "kept");
    tree_.File("dst/Photos/raw/old.nef", "kept");
    tree_.File("dst/excess.txt");
    host_.exclusions.patterns = {"*.tmp", "build/", "Photos/raw", "Thumbs.db"};

    const RunOutcome outcome = Run();

    EXPECT_EQ(outcome.errorCount, 0u);
    // lib/ is created though its only content, build/, is excluded. Photos/raw keeps old.nef and
    // gets no x.nef, while Other/raw is mirrored because "Photos/raw" is tied to the top.
    EXPECT_EQ(TempTree::Listing(dest_),
              "Other/\nOther/raw/\nOther/raw/y.nef\nPhotos/\nPhotos/b.jpg\nPhotos/raw/\n"
              "Photos/raw/old.nef\nTHUMBS.DB\nbuild/\nbuild/stale.o\nkeep.txt\nlib/\nold.tmp\n");
    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{
                  "Copy : " + S("Other/raw/y.nef"), "Copy : " + S("Photos/b.jpg"),
                  "Copy : " + S("keep.txt"), "Create Directory : " + D("Other"),
                  "Create Directory : " + D("Other/raw"), "Create Directory : " + D("lib"),
                  "Delete : " + D("excess.txt")}));
    EXPECT_EQ(TempTree::Read(D("old.tmp")), "kept");
    ASSERT_EQ(host_.exclusionCounts.size(), 1u);
    // This reference must not be read after the second run below, which adds an element and may
    // move this one.
    const std::vector<ExclusionCount>& counts = host_.exclusionCounts.front();
    // The counts stand in the order of the patterns, one for each, even for a pattern that matched
    // on one side only.
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0].pattern, "*.tmp");
    EXPECT_EQ(counts[0].source, 1u);
    EXPECT_EQ(counts[0].destination, 1u);
    // An excluded folder counts once, whatever it holds: src/build and src/lib/build make 2,
    // without the files inside them.
    EXPECT_EQ(counts[1].source, 2u) << "build/ at the top and in lib/";
    EXPECT_EQ(counts[1].destination, 1u);
    EXPECT_EQ(counts[2].source, 1u);
    EXPECT_EQ(counts[2].destination, 1u) << "Photos/raw only, not Other/raw";
    EXPECT_EQ(counts[3].destination, 1u) << "names compare without letter case by default";

    // Once mirrored, a second run leaves the excluded entries alone and does nothing.
    const RunOutcome again = Run();
    EXPECT_EQ(again.errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
    ASSERT_EQ(host_.exclusionCounts.size(), 2u);
    EXPECT_EQ(host_.exclusionCounts.back()[2].source, 1u);
    EXPECT_EQ(host_.exclusionCounts.back()[2].destination, 1u);
}

TEST_F(ExclusionRunTest, WithoutPatternsNothingIsToldAndEverythingIsMirrored) {
    tree_.File("src/a.tmp");
    tree_.File("dst/b.tmp");
    EXPECT_EQ(Run().errorCount, 0u);
    // With no pattern set the host is told no counts at all, not a list of zeros. The file b.tmp
    // is then ordinary excess and goes.
    EXPECT_TRUE(host_.exclusionCounts.empty());
    EXPECT_EQ(TempTree::Listing(dest_), "a.tmp\n");
}

TEST_F(ExclusionRunTest, TheGuardsCountNoExcludedEntry) {
    // 12 excess files beside 20 excluded ones: more than half of what the mirror holds.
    for (int i = 0; i < 12; ++i) {
        tree_.File("dst/excess" + std::to_string(i) + ".txt");
    }
    for (int i = 0; i < 20; ++i) {
        tree_.File("dst/cache" + std::to_string(i) + ".tmp");
    }
    tree_.File("src/keep.txt");
    // The pattern decides whether the question comes up: without the .tmp files, all 12 of 12
    // entries would go; with them it would be 12 of 32, less than half.
    host_.exclusions.patterns = {"*.tmp"};
    host_.yesNoAnswer = MessageResult::No;

    const RunOutcome outcome = Run();

    EXPECT_TRUE(outcome.refused);
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.front().second, MessageStyle::YesNoWarning);
    // The number asked about must be 12, the excess alone, not 32 with the excluded files added.
    EXPECT_NE(host_.messages.front().first.find("12"), std::string::npos)
        << host_.messages.front().first;
    EXPECT_TRUE(TempTree::Exists(D("excess0.txt")));
}

TEST_F(ExclusionRunTest, ASourceOfOnlyExcludedEntriesIsEmptyOnlyAgainstAMirrorHoldingSomething) {
    tree_.File("src/a.tmp");
    tree_.File("dst/b.tmp");
    host_.exclusions.patterns = {"*.tmp"};
    const RunOutcome outcome = Run();
    // Leaving out excluded entries, both sides are empty. There is nothing to lose, so no question
    // is asked.
    EXPECT_FALSE(outcome.refused);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(TempTree::Listing(dest_), "b.tmp\n");

    // One file that no pattern covers is enough to change that: the source still counts as empty,
    // but the mirror now holds something it would lose. The answer No then refuses the run.
    tree_.File("dst/other.txt");
    host_.yesNoAnswer = MessageResult::No;
    EXPECT_TRUE(Run().refused) << "the source is empty for the mirror";
    EXPECT_TRUE(TempTree::Exists(D("other.txt")));
}

TEST_F(ExclusionRunTest, ExcludedDestinationEntriesCanBeDeleted) {
    tree_.File("src/keep.txt");
    tree_.File("src/a.tmp");
    tree_.File("dst/old.tmp");
    tree_.File("dst/build/stale.o");
    tree_.File("dst/lost+found/x");
    host_.exclusions.patterns = {"*.tmp", "build/"};
    // Deleted changes the destination side only: a.tmp is still not copied.
    host_.exclusions.excluded = ExcludedEntries::Deleted;

    EXPECT_EQ(Run().errorCount, 0u);
    // The folder build goes with a single action line and none for stale.o. No line names
    // lost+found, as protection holds in this mode too.
    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{"Copy : " + S("keep.txt"), "Delete : " + D("old.tmp"),
                                        "Delete Directory : " + D("build")}));
    EXPECT_EQ(TempTree::Listing(dest_), "keep.txt\nlost+found/\nlost+found/x\n");
    ASSERT_EQ(host_.exclusionCounts.size(), 1u);
    EXPECT_EQ(host_.exclusionCounts[0][0].source, 1u);
    EXPECT_EQ(host_.exclusionCounts[0][0].destination, 1u);
}

TEST_F(ExclusionRunTest, WhatAnInterruptedRunLeftIsCleanedThoughItsNameIsExcluded) {
    const std::string leftFile = TemporaryFileName(0x0123456789abcdefULL);
    const std::string leftFolder = TemporaryFileName(0xfedcba9876543210ULL);
    tree_.File("src/keep.txt");
    tree_.File("dst/old.tmp", "the user's");
    tree_.File("dst/sub/" + leftFile, "half a copy");
    tree_.Dir("dst/sub/" + leftFolder);
    // Gives sub a counterpart in the source. Without it dst/sub would be excess and go as a whole,
    // and the test would not show that the leftovers inside are picked out by themselves.
    tree_.File("src/sub/a.txt");
    host_.exclusions.patterns = {"*.tmp"};

    EXPECT_EQ(Run().errorCount, 0u);

    // Both leftovers are gone, the file and the folder, while old.tmp stays under the same
    // pattern.
    EXPECT_EQ(TempTree::Listing(dest_), "keep.txt\nold.tmp\nsub/\nsub/a.txt\n");
    ASSERT_EQ(host_.exclusionCounts.size(), 1u);
    EXPECT_EQ(host_.exclusionCounts[0][0].destination, 1u) << "old.tmp only";
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
}

TEST_F(ExclusionRunTest, FoldersTheSystemOrANasOwnsAreNeverTouched) {
    const std::vector<std::string> owned = {"System Volume Information",
                                            "$RECYCLE.BIN",
                                            "$Recycle.Bin",
                                            "RECYCLER",
                                            "lost+found",
                                            ".Trash-1000",
                                            "#recycle",
                                            "@Recycle",
                                            "@eaDir"};
    std::string expected;
    // Where the file system ignores letter case, "$RECYCLE.BIN" and "$Recycle.Bin" are one folder.
    // The second write then puts the same text into the same file, so the checks below hold there
    // too.
    for (const std::string& name : owned) {
        tree_.File("dst/" + name + "/inside", "theirs");
    }
    tree_.File("dst/Album/@eaDir/thumb", "theirs");
    tree_.File("dst/Album/lost+found/x");  // only at the top is it the file system's
    tree_.File("src/Album/a.jpg");
    tree_.File("src/@eaDir/mine");  // its place at the destination is the NAS's
    tree_.File("src/Album/@eaDir/mine");
    tree_.File("src/.DS_Store");

    EXPECT_EQ(Run().errorCount, 0u);
    // The one deletion is the lost+found below Album, which is not at the top. Neither @eaDir of
    // the source is copied, and .DS_Store goes over like any file.
    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{"Copy : " + S(".DS_Store"), "Copy : " + S("Album/a.jpg"),
                                        "Delete Directory : " + D("Album/lost+found")}));
    for (const std::string& name : owned) {
        EXPECT_EQ(TempTree::Read(D(name + "/inside")), "theirs") << name;
    }
    EXPECT_EQ(TempTree::Read(D("Album/@eaDir/thumb")), "theirs");
    EXPECT_FALSE(TempTree::Exists(D("Album/@eaDir/mine")));
    EXPECT_TRUE(host_.exclusionCounts.empty()) << "protected folders are no pattern's";
}

TEST_F(ExclusionRunTest, TheCaseOptionDecidesOnlyWhereNamesDifferInCase) {
    tree_.File("src/A.TMP");
    tree_.File("src/b.tmp");
    host_.exclusions.patterns = {"*.tmp"};
    // Asks for names to be compared by case, so "*.tmp" covers b.tmp but no longer A.TMP.
    host_.settings.options.caseSensitive = 1;
    EXPECT_EQ(Run().errorCount, 0u);
    // Windows names never differ in case alone: there the pattern ignores it always.
    EXPECT_EQ(TempTree::Listing(dest_), PlatformFoldsLetterCase() ? "" : "A.TMP\n");
}

}  // namespace
}  // namespace vandrel

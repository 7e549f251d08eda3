/*
 * Runs whole mirrorings from src to dst in a temporary tree and checks what they keep under
 * dst/.vandrel: old contents in a version folder per run, and a journal of the actions. Run fixes
 * the clock, so the stamp, and with it the paths from Kept and Journal, is known beforehand. Tests
 * set up both sides, adjust the options in host_ where needed, run, and then read the destination,
 * the report or the journal. A second run in the same test works on what the first left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "engine/DryRunFileSystem.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "engine/RunJournalWriter.h"
#include "engine/VersionStore.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

constexpr std::time_t kStart = 1'800'000'000;  // 2027-01-15, the runs' clock
constexpr std::int64_t kDay = 24 * 60 * 60;

// Text after the last line feed is not returned; the check on start reports it instead. For two
// one-letter lines start goes 0, 2, 4 and ends at the size, 4.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line ends in LF";
    return lines;
}

class VersionsTest : public ::testing::Test {
  protected:
    // The options start at their defaults, under which versions are kept; tests that need
    // something else change host_.settings before Run.
    VersionsTest() {
        tree_.Dir("src");
        tree_.Dir("dst");
        host_.settings = {tree_.Path("src"), tree_.Path("dst"), MirrorOptions{}};
    }

    RunOutcome Run(FileSystem& fs, std::time_t clock = kStart) {
        testing::ReportedMirroring mirroring(fs, host_, tree_.Path("Report.txt"));
        mirroring.SetClock([clock] { return clock; });
        return mirroring.StartMirroring();
    }
    RunOutcome Run(std::time_t clock = kStart) { return Run(*fs_, clock); }

    std::string S(const std::string& relative) const { return tree_.Path("src/" + relative); }
    std::string D(const std::string& relative) const { return tree_.Path("dst/" + relative); }
    // Built from the plain stamp, so it fits a run whose stamp was free; the folder of a run that
    // got a suffix has to be spelled out.
    std::string Kept(const std::string& relative, std::time_t start = kStart) const {
        return D(".vandrel/versions/" + VersionStore::FormatStamp(start) + "/" + relative);
    }
    std::string Journal(std::time_t start = kStart) const {
        return D(".vandrel/runs/" + VersionStore::FormatStamp(start) + ".log");
    }

    TempTree tree_;
    RecordingHost host_;
    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
};

// What a run replaces, deletes or removes is found at its path below the run's version
// folder, with its content and time; the report's lines stay those of a run without versions,
// and the journal names every action in plan order.
TEST_F(VersionsTest, OldContentsAreAtTheirVersionPathsAndTheJournalNamesEachAction) {
    // The source is newer, so doc.txt is replaced, while same.txt has equal content and time on
    // both sides and is left alone.
    tree_.File("src/doc.txt", "new text", 2'000'000);
    tree_.File("dst/doc.txt", "old text", 1'000'000);
    tree_.File("dst/old.txt", "deleted", 1'000'100);
    tree_.File("dst/gone/inner/b.txt", "in a removed folder", 1'000'200);
    tree_.File("src/sub/same.txt", "same", 1'000'000);
    tree_.File("dst/sub/same.txt", "same", 1'000'000);
    tree_.File("dst/sub/excess.txt", "excess below", 1'000'300);
    tree_.File("src/new/a.txt", "a");

    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.errorCount, 0u);
    // Listing without its second argument passes over .vandrel, which dst has by now and src has
    // not.
    EXPECT_EQ(TempTree::Listing(tree_.Path("src")), TempTree::Listing(tree_.Path("dst")));
    EXPECT_EQ(TempTree::Read(D("doc.txt")), "new text");

    EXPECT_EQ(TempTree::Read(Kept("doc.txt")), "old text");
    EXPECT_EQ(TempTree::Time(Kept("doc.txt")), 1'000'000);
    EXPECT_EQ(TempTree::Read(Kept("old.txt")), "deleted");
    EXPECT_EQ(TempTree::Time(Kept("old.txt")), 1'000'100);
    EXPECT_EQ(TempTree::Read(Kept("gone/inner/b.txt")), "in a removed folder");
    EXPECT_EQ(TempTree::Time(Kept("gone/inner/b.txt")), 1'000'200);
    EXPECT_EQ(TempTree::Read(Kept("sub/excess.txt")), "excess below");
    EXPECT_EQ(TempTree::Listing(D(".vandrel/versions/" + VersionStore::FormatStamp(kStart))),
              "doc.txt\ngone/\ngone/inner/\ngone/inner/b.txt\nold.txt\nsub/\nsub/excess.txt\n")
        << "only what was replaced or deleted, no folder for a plain copy";

    const std::string report = TempTree::Read(tree_.Path("Report.txt"));
    for (const std::string& line :
         {"Copy : " + S("doc.txt") + "\r\n", "Delete : " + D("old.txt") + "\r\n",
          "Delete Directory : " + D("gone") + "\r\n", "Delete : " + D("sub/excess.txt") + "\r\n",
          "Create Directory : " + D("new") + "\r\n", "Copy : " + S("new/a.txt") + "\r\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
    // The moves into the version folder must not show up in the report, whose lines name the
    // original paths.
    EXPECT_EQ(report.find(".vandrel"), std::string::npos) << report;

    const std::vector<std::string> lines = Lines(TempTree::Read(Journal()));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "vandrel-journal 1");
    EXPECT_EQ(lines[1], "started " + VersionStore::FormatStamp(kStart) + " 1800000000");
    // The top level's deletions, then its transfers, then each folder below.
    std::vector<std::string> deletions(lines.begin() + 2, lines.begin() + 4);
    // The order inside a group is not fixed, so each pair is sorted before comparing; the line
    // ranges 2 to 3, 4 to 5 and 6 to 7 still pin the order of the groups.
    std::sort(deletions.begin(), deletions.end());
    EXPECT_EQ(deletions, (std::vector<std::string>{"deleted\told.txt", "removed\tgone"}));
    std::vector<std::string> transfers(lines.begin() + 4, lines.begin() + 6);
    std::sort(transfers.begin(), transfers.end());
    EXPECT_EQ(transfers, (std::vector<std::string>{"created\tnew", "replaced\tdoc.txt"}));
    std::vector<std::string> below(lines.begin() + 6, lines.begin() + 8);
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, (std::vector<std::string>{"copied\tnew/a.txt", "deleted\tsub/excess.txt"}));
    // doc.txt counts as replaced and not as copied, which leaves new/a.txt. The two deleted are
    // old.txt and sub/excess.txt; the file inside gone is not counted, as its folder is one
    // removal.
    EXPECT_EQ(lines[8], "finished 1800000000 copied=1 replaced=1 deleted=2 removed=1 created=1");
}

TEST_F(VersionsTest, NamesInTheJournalEscapeBackslashTabAndLineFeed) {
    // The slash stays as it is, because it separates the parts of a path.
    EXPECT_EQ(RunJournal::Escape("a\\b\tc\nd/e"), "a\\\\b\\tc\\nd/e");
}

// Off, or kept for no days: the run deletes and overwrites as before and makes no .vandrel.
TEST_F(VersionsTest, VersionsOffOrNoDaysKeepNothing) {
    struct Case {
        int versions;
        int keepDays;
    };
    for (const Case c : {Case{0, 30}, Case{1, 0}}) {
        // Written anew on each pass, since the first run has already deleted or overwritten the
        // files of the destination.
        tree_.File("src/doc.txt", "new", 2'000'000);
        tree_.File("dst/doc.txt", "old", 1'000'000);
        tree_.File("dst/old.txt", "deleted");
        tree_.File("dst/gone/b.txt");
        host_.settings.options.versions = c.versions;
        host_.settings.options.keepDays = c.keepDays;
        EXPECT_EQ(Run().errorCount, 0u);
        // With true the listing would also show .vandrel, so this proves that none was made.
        EXPECT_EQ(TempTree::Listing(tree_.Path("dst"), true), "doc.txt\n");
        EXPECT_EQ(TempTree::Read(D("doc.txt")), "new");
    }
}

// A dry run writes nothing, and a run that changed nothing leaves no journal.
TEST_F(VersionsTest, ADryRunAndARunThatChangesNothingLeaveNoOwnFolder) {
    tree_.File("src/same.txt", "same", 1'000'000);
    tree_.File("dst/same.txt", "same", 1'000'000);
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_FALSE(TempTree::Exists(D(".vandrel")));

    tree_.File("src/doc.txt", "new", 2'000'000);
    tree_.File("dst/doc.txt", "old", 1'000'000);
    tree_.File("dst/old.txt", "deleted");
    DryRunFileSystem dry(*fs_);
    EXPECT_EQ(Run(dry).errorCount, 0u);
    // The dry run reports its actions as a real one would, deletion first; the listing below shows
    // that old.txt is still there.
    EXPECT_EQ(host_.actions, "Delete : " + D("old.txt") + "\nCopy : " + S("doc.txt") + "\n");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst"), true), "doc.txt\nold.txt\nsame.txt\n");
}

// Earlier runs' versions and journals older than the kept days go at the end of a run; the
// younger ones, the current run's and folders of names the program never gives stay.
TEST_F(VersionsTest, RetentionRemovesEarlierRunsOlderThanTheKeptDays) {
    // The ages lie on either side of the default limit: 31 days is past it, 29 within. The _2 on
    // the oldest checks that a suffixed name is recognised too.
    const std::string old = VersionStore::FormatStamp(kStart - 31 * kDay);
    const std::string older = VersionStore::FormatStamp(kStart - 400 * kDay) + "_2";
    const std::string young = VersionStore::FormatStamp(kStart - 29 * kDay);
    tree_.File("dst/.vandrel/versions/" + old + "/a/b.txt");
    tree_.File("dst/.vandrel/versions/" + older + "/c.txt");
    tree_.File("dst/.vandrel/runs/" + old + ".log", "vandrel-journal 1\n");
    tree_.File("dst/.vandrel/runs/" + older + ".log", "vandrel-journal 1\n");
    tree_.File("dst/.vandrel/versions/" + young + "/d.txt");
    tree_.File("dst/.vandrel/runs/" + young + ".log", "vandrel-journal 1\n");
    tree_.File("dst/.vandrel/versions/notes/e.txt");
    tree_.File("src/doc.txt", "new", 2'000'000);
    tree_.File("dst/doc.txt", "old", 1'000'000);

    EXPECT_EQ(Run().errorCount, 0u);
    const std::string stamp = VersionStore::FormatStamp(kStart);
    EXPECT_EQ(TempTree::Listing(D(".vandrel")),
              "runs/\nruns/" + young + ".log\nruns/" + stamp + ".log\nversions/\nversions/" +
                  young + "/\nversions/" + young + "/d.txt\nversions/" + stamp + "/\nversions/" +
                  stamp + "/doc.txt\nversions/notes/\nversions/notes/e.txt\n");

    // Fewer days kept: the young run goes too, never the current one.
    host_.settings.options.keepDays = 1;
    tree_.File("src/doc.txt", "newer", 3'000'000);
    // With one day kept, the young run at 29 days goes, and the run at kStart, a minute old,
    // stays.
    EXPECT_EQ(Run(kStart + 60).errorCount, 0u);
    EXPECT_FALSE(TempTree::Exists(D(".vandrel/versions/" + young)));
    EXPECT_TRUE(TempTree::Exists(Kept("doc.txt")));
    // This run replaced the text the first one had copied, so its version is new and not old.
    EXPECT_EQ(TempTree::Read(Kept("doc.txt", kStart + 60)), "new");
}

// A name an earlier run took, as a version folder or a journal, gets the next suffix.
TEST_F(VersionsTest, AStampTakenByAnEarlierRunGetsTheNextSuffix) {
    const std::string stamp = VersionStore::FormatStamp(kStart);
    tree_.Dir("dst/.vandrel/versions/" + stamp);
    // A stamp must be free both as a folder and as a journal: the bare one is taken as a folder
    // and _2 as a journal, so the run gets _3 for both.
    tree_.File("dst/.vandrel/runs/" + stamp + "_2.log", "vandrel-journal 1\n");
    tree_.File("dst/old.txt", "deleted");
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(TempTree::Read(D(".vandrel/versions/" + stamp + "_3/old.txt")), "deleted");
    EXPECT_EQ(Lines(TempTree::Read(D(".vandrel/runs/" + stamp + "_3.log")))[1],
              "started " + stamp + "_3 1800000000");
}

// The source's own `.vandrel` (a mirror of a mirror) is left out with a line of the form the
// exclusion counts have; the destination's is never deleted, paired or counted by the guards.
TEST_F(VersionsTest, TheOwnFolderIsLeftOutOfTheSourceAndUncountedAtTheDestination) {
    tree_.File("src/.vandrel/versions/x.txt", "the source's versions");
    // Differs from the own folder's name by case and a final 2, so it is mirrored like other
    // files.
    tree_.File("src/.Vandrel2", "an ordinary name");
    const std::string earlier = VersionStore::FormatStamp(kStart - kDay);
    // Forty files with the folders versions and the stamp make the 42 entries that must stay out
    // of the count.
    for (int i = 0; i < 40; ++i) {
        tree_.File("dst/.vandrel/versions/" + earlier + "/f" + std::to_string(i));
    }
    // None of the twelve is in the source, so everything countable at the destination would be
    // deleted and the run asks first.
    for (int i = 0; i < 12; ++i) {
        tree_.File("dst/excess" + std::to_string(i));
    }
    host_.yesNoAnswer = MessageResult::No;
    const RunOutcome refused = Run();
    EXPECT_TRUE(refused.refused) << "all 12 entries, the own folder's 42 not counted";
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.front().first,
              "転送先の項目 12 個のうち 12 個が削除されます。\nミラーリングを続けますか？");

    host_.yesNoAnswer = MessageResult::Yes;
    // Cleared so that front below is the first line of the second run.
    host_.actions.clear();
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(Lines(host_.actions).front(), messages::kOwnFolderLeftOut);
    EXPECT_EQ(messages::kOwnFolderLeftOut, std::string("除外 .vandrel : 転送元 1 件、転送先 0 件"));
    EXPECT_FALSE(TempTree::Exists(D(".vandrel/versions/x.txt")));
    EXPECT_TRUE(TempTree::Exists(D(".Vandrel2")));
    // A day old and so within the default kept days; it survives both the mirroring and the
    // retention.
    EXPECT_TRUE(TempTree::Exists(D(".vandrel/versions/" + earlier + "/f39")));
    EXPECT_EQ(TempTree::Read(Kept("excess11")), "x");
}

}  // namespace
}  // namespace vandrel

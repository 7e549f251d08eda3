/*
 * Checks how RunJournal turns a journal's text into lines, counts and a finish state, and how
 * ListRuns finds journals under a destination. Parse is fed strings made of Head() plus a few body
 * lines, so the disk comes in with the last test, which writes journals into a temporary tree.
 * Refusals are checked by the line number in the problem text, listings by the order of the
 * stamps. Head() and the stamp handed to Parse must agree, because a journal with another stamp is
 * refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/RunJournal.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

constexpr const char kStamp[] = "2026-12-21_061500";

std::string Head() {
    return std::string("vandrel-journal 1\nstarted ") + kStamp + " 1797833700\n";
}

TEST(RunJournal, ReadsEveryActionWithItsEscapedNames) {
    RunJournal journal;
    std::string problem;
    ASSERT_TRUE(RunJournal::Parse(Head() +
                                      "copied\tdir/a\\tb\ncreated\tdir\nreplaced\tback\\\\slash\n"
                                      "deleted\tline\\nend\nremoved\told\n"
                                      "moved\tx/from\tx/to\n",
                                  kStamp, journal, problem))
        << problem;
    ASSERT_EQ(journal.lines.size(), 6u);
    EXPECT_EQ(journal.lines[0].path, "dir/a\tb");
    EXPECT_EQ(journal.lines[2].path, "back\\slash");
    EXPECT_EQ(journal.lines[3].path, "line\nend");
    EXPECT_EQ(journal.lines[5].action, JournalAction::Moved);
    EXPECT_EQ(journal.lines[5].newPath, "x/to");
    EXPECT_FALSE(journal.finished);
    // Counted from the lines of an interrupted run.
    EXPECT_EQ(journal.counts, (JournalCounts{1, 1, 1, 1, 1, 1}));
    // Round trip: LineText puts the escapes back, and parsing its text again must give the same
    // paths. Written raw, the names with a tab or a line feed would break into wrong fields or
    // lines.
    for (const JournalLine& line : journal.lines) {
        RunJournal again;
        ASSERT_TRUE(RunJournal::Parse(Head() + RunJournal::LineText(line), kStamp, again, problem));
        EXPECT_EQ(again.lines[0].path, line.path);
        EXPECT_EQ(again.lines[0].newPath, line.newPath);
    }
}

TEST(RunJournal, TakesTheCountsOfTheFinishedLineAndTheRunItUndid) {
    RunJournal journal;
    std::string problem;
    ASSERT_TRUE(RunJournal::Parse(Head() + "undo-of 2026-12-20_101010_2\ncopied\ta\n" +
                                      "finished 1797833705 copied=7 replaced=2 deleted=3 "
                                      "removed=4 created=5\n",
                                  kStamp, journal, problem))
        << problem;
    EXPECT_TRUE(journal.finished);
    EXPECT_EQ(journal.finishedAt, 1797833705);
    EXPECT_EQ(journal.undoOf, "2026-12-20_101010_2");
    // The order is copied, replaced, deleted, removed, created, moved. The finished line wins over
    // the single copied line in the body, and moved is 0 because that line does not mention it.
    EXPECT_EQ(journal.counts, (JournalCounts{7, 2, 3, 4, 5, 0}));
    // Deleted files and removed folders are shown as one number, here 3 + 4 = 7.
    EXPECT_EQ(RunJournal::CountsText(journal.counts),
              "コピー 7 個、置換 2 個、削除 7 個、フォルダ作成 5 個");
}

TEST(RunJournal, RefusesWhatItDoesNotKnow) {
    const std::string finished = "finished 1 copied=0 replaced=0 deleted=0 removed=0 created=0\n";
    struct Case {
        std::string text;
        const char* line;  // the line the problem names
    };
    const std::vector<Case> cases = {
        {"vandrel-journal 2\nstarted 2026-12-21_061500 1\n", "1 行目"},
        {"vandrel-journal 1\nstarted 2026-12-21_061501 1\n", "2 行目"},  // another stamp
        {"vandrel-journal 1\n", "2 行目"},
        {Head() + "renamed\ta\n", "3 行目"},
        {Head() + "copied\ta\tb\n", "3 行目"},
        {Head() + "copied\ta\\x\n", "3 行目"},        // an escape the format lacks
        {Head() + "copied\ta\\\n", "3 行目"},         // a backslash at the end
        {Head() + "copied\t../outside\n", "3 行目"},  // leaves the destination
        {Head() + "copied\t/etc/passwd\n", "3 行目"},
        {Head() + "copied\ta//b\n", "3 行目"},
        {Head() + "deleted\t.vandrel/runs/x\n", "3 行目"},  // the program's own folder
        {Head() + "moved\ta\n", "3 行目"},
        {Head() + "copied\t\n", "3 行目"},
        {Head() + finished + "copied\ta\n", "4 行目"},
        {Head() + "finished 1 copied=0\n", "3 行目"},
        {Head() + "finished 1 copied=0 replaced=0 deleted=0 removed=0 created=x\n", "3 行目"},
        {Head() + "copi", "3 行目"},  // a line cut short
        {Head() + "undo-of yesterday\n", "3 行目"},
    };
    for (const Case& c : cases) {
        RunJournal journal;
        std::string problem;
        EXPECT_FALSE(RunJournal::Parse(c.text, kStamp, journal, problem)) << c.text;
        // A refusal alone could come from the wrong cause, so the line it names must match as
        // well.
        EXPECT_NE(problem.find(c.line), std::string::npos) << c.text << " -> " << problem;
    }
}

TEST(RunJournal, NamesStampsAndOrdersTheRunsNewestFirst) {
    EXPECT_TRUE(RunJournal::IsJournalName("2026-12-21_061500.log"));
    EXPECT_TRUE(RunJournal::IsJournalName("2026-12-21_061500_12.log"));
    // The bare stamp already stands for the first run of that second, so _1 is no valid suffix.
    EXPECT_FALSE(RunJournal::IsJournalName("2026-12-21_061500_1.log"));
    EXPECT_FALSE(RunJournal::IsJournalName("2026-12-21_0615.log"));
    EXPECT_FALSE(RunJournal::IsJournalName("2026-12-21_061500.txt"));
    EXPECT_EQ(RunJournal::StampText("2026-12-21_061500"), "2026-12-21 06:15:00");
    EXPECT_EQ(RunJournal::StampText("2026-12-21_061500_3"), "2026-12-21 06:15:00 (3)");

    testing::TempTree tree;
    // The suffixes 9 and 10 tell number order from text order: as text _10 sorts before _9, though
    // it is the later run.
    for (const std::string stamp :
         {"2026-12-21_061500", "2026-12-21_061500_10", "2026-12-21_061500_9", "2026-12-22_000000",
          "2025-01-01_000000"}) {
        tree.File("dst/.vandrel/runs/" + stamp + ".log",
                  "vandrel-journal 1\nstarted " + stamp + " 1\n");
    }
    tree.File("dst/.vandrel/runs/notes.txt", "not a journal");
    // Its name is a valid journal name, so it is listed in its place with readable false, while
    // notes.txt is passed over by name.
    tree.File("dst/.vandrel/runs/2026-12-23_000000.log", "garbage");
    const std::unique_ptr<FileSystem> fs = MakeNativeFileSystem();
    std::vector<RunRecord> runs;
    std::string problem;
    ASSERT_TRUE(ListRuns(*fs, tree.Path("dst"), runs, problem)) << problem;
    std::vector<std::string> order;
    for (const RunRecord& run : runs) {
        order.push_back(run.stamp + (run.readable ? "" : "!"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"2026-12-23_000000!", "2026-12-22_000000",
                                               "2026-12-21_061500_10", "2026-12-21_061500_9",
                                               "2026-12-21_061500", "2025-01-01_000000"}));

    // A destination without journals lists none; one that cannot be opened says so.
    tree.Dir("empty");
    // runs still holds the six records from above, so an empty result also shows that ListRuns
    // clears it.
    EXPECT_TRUE(ListRuns(*fs, tree.Path("empty"), runs, problem));
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(ListRuns(*fs, tree.Path("nowhere"), runs, problem));
    EXPECT_FALSE(problem.empty());
}

}  // namespace
}  // namespace vandrel

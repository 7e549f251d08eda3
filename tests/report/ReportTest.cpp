/*
 * Runs the mirroring on small temporary trees and compares the report it leaves with the expected
 * text, character for character. The fixture builds that text from the heading, the action lines
 * and the footer, and fixes the clock so that the heading's time is known. A run goes through a
 * file system that can be told to fail or to call a hook, which lets a test stop or disturb it at
 * a chosen moment. Other tests use the writer and the line formatting directly, without a run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "report/ActionLine.h"
#include "report/ReportLayout.h"
#include "report/ReportWriter.h"
#include "support/FailingFileSystem.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;

// Holds the date as a person writes it; the test converts it to the offsets of std::tm.
struct TimeCase {
    int year, month, day, hour, minute, second;
    const char* text;
};

// The two leading spaces belong to the formatted time: they separate it from the quoted
// destination folder in the report's heading. Minutes and seconds keep two digits, so 9h 7m 3s
// reads 9:07:03.
TEST(FormatStartTime, DropsLeadingZerosOfDateAndHourOnly) {
    const TimeCase cases[] = {
        {2001, 4, 5, 9, 7, 3, "  2001/4/5 9:07:03"},
        {2026, 12, 31, 23, 59, 59, "  2026/12/31 23:59:59"},
        {2000, 1, 1, 0, 0, 0, "  2000/1/1 0:00:00"},
        {2040, 10, 10, 10, 10, 10, "  2040/10/10 10:10:10"},
    };
    for (const TimeCase& c : cases) {
        std::tm tm{};
        // std::tm counts years from 1900 and months from 0, so April 2001 is stored as 101 and 3.
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        EXPECT_EQ(report::FormatStartTime(tm), c.text);
    }
}

// Goes through the machine's own time zone, so that turning the result back into local time gives
// the same digits wherever the tests run.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies; 0 would shift the
    // hour by one on dates where it does.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Gives each test its own empty src and dst. The report lies beside the two folders, not inside
// them, so a run does not mirror or delete its own report.
class ReportOfARun : public ::testing::Test {
  protected:
    ReportOfARun() {
        tree_.Dir("src");
        tree_.Dir("dst");
    }
    // Prepares the sample run: one file to delete, one folder to create and one file in it to copy.
    void Prepare() {
        // This file has no counterpart in src and New has none in dst, which is what makes the run
        // delete, create and copy. After one run the two sides match, and a second run has nothing
        // to do.
        tree_.File("dst/old.txt");
        tree_.File("src/New/a.txt");
    }
    // Mirrors src to dst once and hands back the host with what it recorded. Without a file system
    // of its own, a test gets the native one.
    RecordingHost Run(int mode, FileSystem* fs = nullptr) {
        RecordingHost host;
        // The fourth option is the report mode: 0 writes no report, 1 replaces it and 2 appends to
        // it.
        host.settings = {tree_.Path("src"), tree_.Path("dst"), MirrorOptions{0, 0, 0, mode}};
        testing::ReportedMirroring mirroring(fs != nullptr ? *fs : *fs_, host, ReportPath());
        // The same moment as the time written out in Heading(); the two must be changed together.
        mirroring.SetClock([] { return LocalTime(2001, 4, 5, 9, 7, 3); });
        mirroring.StartMirroring();
        return host;
    }
    std::string ReportPath() const { return tree_.Path("Report.txt"); }
    // As the platform stores it: the ANSI code page of Windows reads back as UTF-8.
    std::string Report() const { return DecodeStoredText(TempTree::Read(ReportPath())); }
    std::string Heading() const {
        return "==== Vandrel Mirroring Report ====\r\n"
               "From \"" +
               tree_.Path("src") + "\" to \"" + tree_.Path("dst") +
               "\"  2001/4/5 9:07:03\r\n"
               "\r\n=====================ミラーリング開始=====================\r\n\r\n";
    }
    static std::string Footer() {
        return "\r\n=====================ミラーリング終了=====================\r\n\r\n\r\n";
    }
    // The order of the lines is part of the check: the deletion comes first, and the folder is
    // created before the file in it is copied.
    std::string SampleRun() const {
        return Heading() + "Delete : " + tree_.Path("dst/old.txt") + "\r\n" +
               "Create Directory : " + tree_.Path("dst/New") + "\r\n" +
               "Copy : " + tree_.Path("src/New/a.txt") + "\r\n" + Footer();
    }

    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
};

TEST_F(ReportOfARun, OverwriteHoldsExactlyTheLastRun) {
    tree_.File("Report.txt", "an older report\r\n");
    Prepare();
    // Replaces the older text. The second run below also proves the replacement, since the lines
    // of the first run must be gone again.
    Run(1);
    EXPECT_EQ(Report(), SampleRun());
    Run(1);
    EXPECT_EQ(Report(), Heading() + Footer()) << "an unchanged tree writes the frame only";
}

TEST_F(ReportOfARun, AppendAddsEachRunAfterTheLast) {
    tree_.File("Report.txt", "kept\r\n");
    Prepare();
    Run(2);
    Run(2);
    // The text from before the first run stays in front, and the second run adds only a heading
    // and a footer because nothing was left to mirror.
    EXPECT_EQ(Report(), "kept\r\n" + SampleRun() + Heading() + Footer());
}

TEST_F(ReportOfARun, NoReportModeNeverCreatesTheFile) {
    Prepare();
    const RecordingHost host = Run(0);
    EXPECT_FALSE(TempTree::Exists(ReportPath()));
    // Shows that the run really did its work, so the missing report is not just the result of a
    // run that never got going.
    EXPECT_FALSE(host.actions.empty());
}

TEST_F(ReportOfARun, AModeOutsideTheGroupRewritesLikeOverwrite) {
    tree_.File("Report.txt", "older\r\n");
    Prepare();
    // One value below the known modes and one above: both must replace the old text, not append to
    // it and not drop the report.
    Run(-1);
    EXPECT_EQ(Report(), SampleRun());
    Run(7);
    EXPECT_EQ(Report(), Heading() + Footer());
}

TEST_F(ReportOfARun, FailuresAndAnUnlistableFolderAreWrittenAsTheyHappen) {
    Prepare();
    auto real = MakeNativeFileSystem();
    FailingFileSystem failing(*real);
    // With no path filter, every deletion and every setting of times is hit. The copy itself still
    // happens for real and only its time-stamp outcome is turned into a failure, so its line names
    // source and target, one directly after the other, instead of ending in the failure mark.
    failing.failing = {FailingFileSystem::Op::Delete, FailingFileSystem::Op::SetTimes};
    Run(1, &failing);
    EXPECT_EQ(Report(), Heading() + "Delete : " + tree_.Path("dst/old.txt") + "...Failure !!\r\n" +
                            "Create Directory : " + tree_.Path("dst/New") + "\r\n" +
                            "Copy : " + tree_.Path("src/New/a.txt") + tree_.Path("dst/New/a.txt") +
                            " の時間設定に失敗しました。\r\n" + Footer());

    // A folder that cannot be listed is named on a line of its own after its box's text and a
    // space.
    // (A file in its place: a missing folder under an existing one would be created.)
    std::filesystem::remove_all(testing::FromUtf8(tree_.Path("dst")));
    tree_.File("dst");
    Run(1);
    EXPECT_EQ(Report(), Heading() + "転送先のファイル検索に失敗しました。 " + tree_.Path("dst") +
                            "\r\n" + Footer());
}

// Lines reach the file while the run is still busy, without waiting for its end: read from
// outside while the copy after a deletion is held.
TEST_F(ReportOfARun, EachLineReachesTheFileWhileTheRunIsStillBusy) {
    tree_.File("dst/old.txt");
    tree_.File("src/b.txt");
    FailingFileSystem held(*fs_);
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    bool release = false;
    // Blocks the thread that is about to copy b.txt until the test lets it go. The file system
    // calls the hook under its own lock, so other operations that pass through the hook wait as
    // well.
    held.before = [&](FailingFileSystem::Op op, const std::string& path) {
        if (op == FailingFileSystem::Op::Copy && path.find("b.txt") != std::string::npos) {
            std::unique_lock lock(mutex);
            holding = true;
            released.wait(lock, [&] { return release; });
        }
    };
    RecordingHost host;
    host.settings = {tree_.Path("src"), tree_.Path("dst"), MirrorOptions{0, 0, 0, 1}};
    testing::ReportedMirroring mirroring(held, host, ReportPath());
    mirroring.SetThreads(0);
    mirroring.SetClock([] { return LocalTime(2001, 4, 5, 9, 7, 3); });
    // The run needs a thread of its own, because this one has to read the report while the copy is
    // held.
    std::thread run([&] { mirroring.StartMirroring(); });

    const std::string firstLine = "Delete : " + tree_.Path("dst/old.txt") + "\r\n";
    std::string seen;
    bool stillHeld = false;
    // Generous: only "before the run ends" matters, not how soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // The report is read before the flag is checked. Only this thread sets release, so a copy
        // that is still held afterwards proves that the text was read before the run could end.
        seen = Report();
        {
            const std::lock_guard lock(mutex);
            stillHeld = holding && !release;
        }
        if (stillHeld && seen.find(firstLine) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(stillHeld);
    // EXPECT and not ASSERT: returning here would leave the copy held and destroy a thread that is
    // still joinable, which ends the whole process.
    EXPECT_EQ(seen, Heading() + firstLine) << "the heading and the deletion, not the end";
    {
        const std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot fall between the waiting thread's check of the
        // flag and its going to sleep, where the wake-up would be lost.
        release = true;
    }
    released.notify_all();
    run.join();
    EXPECT_EQ(Report(),
              Heading() + firstLine + "Copy : " + tree_.Path("src/b.txt") + "\r\n" + Footer());
}

// The last words of a process that ends before its run: the end banner once, nothing after
// it, and a writer that holds the report is given up on in time.
TEST(ReportWriter, TheLastTextIsWrittenOnceAndEndsTheReport) {
    TempTree tree;
    ReportWriter writer;
    // With no report open there is nothing to write, and that counts as success.
    EXPECT_TRUE(writer.WriteLast("nothing open", std::chrono::milliseconds(10)));
    ASSERT_TRUE(writer.Open(tree.Path("r.txt"), ReportMode::Overwrite));
    writer.WriteReport("line", LineEnd::With);
    EXPECT_TRUE(writer.WriteLast("end", std::chrono::milliseconds(1000)));
    // Read while the writer is still open, so the text cannot owe its place in the file to
    // Close().
    EXPECT_EQ(TempTree::Read(tree.Path("r.txt")), "line\r\nend\r\n") << "flushed at once";
    // Dropped, like the second last text below: the file must read the same after closing as it
    // did before.
    writer.WriteReport("after the end", LineEnd::With);
    EXPECT_TRUE(writer.WriteLast("end again", std::chrono::milliseconds(1000)));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(TempTree::Read(tree.Path("r.txt")), "line\r\nend\r\n");
}

TEST(ActionLine, EscapesControlCharactersOfPathsOnly) {
    struct Case {
        const char* what;
        std::string path;
        std::string escaped;
    };
    const Case cases[] = {
        {"a line feed and a carriage return", "d/x\nCopy\r", "d/x\\x0ACopy\\x0D"},
        {"a terminal escape", "d/\x1b[31mred", "d/\\x1B[31mred"},
        {"the lowest control, a tab and DEL", std::string("d/\x01\t\x7f", 5), "d/\\x01\\x09\\x7F"},
        {"backslashes stay", "C:\\Data\\a.txt", "C:\\Data\\a.txt"},
        {"text stays byte for byte", "d/日本語 ﾏｲ ~", "d/日本語 ﾏｲ ~"},
        {"invalid UTF-8 above 0x9F stays", "d/\xff\xa0\xc3", "d/\xff\xa0\xc3"},
        {"next line U+0085", "d/a\u0085Copy", "d/a\\x85Copy"},
        {"line separator U+2028", "d/a\u2028b", "d/a\\u2028b"},
        {"paragraph separator U+2029", "d/a\u2029b", "d/a\\u2029b"},
        {"C1 control sequence introducer U+009B", "d/\u009b31m", "d/\\x9B31m"},
        {"the first and last C1 controls", "d/\u0080\u009f", "d/\\x80\\x9F"},
        {"a raw 0x9B byte",
         "d/\x9b"
         "31m",
         "d/\\x9B31m"},
        {"raw bytes 0x80 and 0x9F beside invalid ones", "d/\xff\x80\x9f\xc3",
         "d/\xff\\x80\\x9F\xc3"},
        {"a character cut short, then 0x9B",
         "d/\xe2\x80"
         "x\x9b",
         "d/\xe2\\x80x\\x9B"},
        {"a UTF-8 character holding 0x9B stays", "d/\u011b \u2027 \u202a",
         "d/\u011b \u2027 \u202a"},
        {"Japanese text stays", "d/\u6587\u66f8\u30fb\u30d5\u30a9\u30eb\u30c0",
         "d/\u6587\u66f8\u30fb\u30d5\u30a9\u30eb\u30c0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report::EscapeControls(c.path), c.escaped) << c.what;
    }
    // Every path of a line is escaped; the fixed texts are not touched.
    ActionRecord copy;
    // A record left at its defaults reads as a successful copy, so only the time-stamp failure has
    // to be filled in.
    copy.path = "s/a\nb";
    copy.timeStamps = TimeStampFailure::SetTime;
    copy.timeStampPath = "d/a\nb";
    EXPECT_EQ(report::ActionLine(copy), "Copy : s/a\\x0Abd/a\\x0Ab の時間設定に失敗しました。");
    ActionRecord failed;
    failed.kind = ActionKind::Delete;
    failed.path = "d/\x7f";
    failed.ok = false;
    EXPECT_EQ(report::ActionLine(failed), "Delete : d/\\x7F...Failure !!");
    ActionRecord unlisted;
    unlisted.kind = ActionKind::ListingFailed;
    unlisted.message = "転送元のファイル検索に失敗しました。";
    unlisted.path = "s/\x1b";
    EXPECT_EQ(report::ActionLine(unlisted), "転送元のファイル検索に失敗しました。 s/\\x1B");
    ActionRecord moved;
    moved.kind = ActionKind::Move;
    // The arrow inside the old name is ordinary text and stays; only the line feed before it is
    // escaped, which keeps the record on one line.
    moved.oldPath = "d/old\n -> d/forged";
    moved.path = "d/new\x1b";
    EXPECT_EQ(report::ActionLine(moved), "Move : d/old\\x0A -> d/forged -> d/new\\x1B");
}

TEST_F(ReportOfARun, ANameWithALineFeedStaysOnOneLine) {
    // Written as it is, the part after the line feed would look like a report line of its own
    // about a failed copy.
    const std::string name = "x\nCopy : FORGED...Failure !!";
    const std::string file = tree_.File("src/" + name);
    if (!TempTree::Exists(file)) {
        GTEST_SKIP() << "this file system takes no line feed in a name";
    }
    const RecordingHost host = Run(1);
    // The expected name is spelled out in its escaped form, since a path built from the real name
    // would contain the line feed itself.
    const std::string line =
        "Copy : " + WithSeparator(tree_.Path("src")) + "x\\x0ACopy : FORGED...Failure !!";
    EXPECT_EQ(Report(), Heading() + line + "\r\n" + Footer());
    EXPECT_EQ(host.actions, line + "\n") << "the terminal shows the same line";
    EXPECT_TRUE(TempTree::Exists(tree_.Path("dst/" + name))) << "the copy keeps the real name";
}

TEST_F(ReportOfARun, NamesWithUnicodeLineBreaksAndC1ControlsStayOnOneLine) {
    struct Case {
        std::string name;
        std::string shown;
        bool bytes = false;  // only a file system of byte-string names holds it
    };
    const Case cases[] = {
        {"a\u0085Copy : FORGED", "a\\x85Copy : FORGED"},
        {"a\u2028Copy : FORGED", "a\\u2028Copy : FORGED"},
        {"a\u2029b", "a\\u2029b"},
        {"\u009b2J\u009b31mred", "\\x9B2J\\x9B31mred"},
        {"\u65e5\u672c\u8a9e \uff8f\uff72", "\u65e5\u672c\u8a9e \uff8f\uff72"},
        {"raw\x9b"
         "31m",
         "raw\\x9B31m", true},
    };
    for (const Case& c : cases) {
        std::string file;
        try {
            file = tree_.File("src/" + c.name);
        } catch (const std::filesystem::filesystem_error&) {
            // Windows names are UTF-16: a byte that is no character has no name there.
            EXPECT_TRUE(c.bytes) << c.shown;
            continue;
        }
        ASSERT_TRUE(TempTree::Exists(file)) << c.shown;
        // Each case is a run of its own in overwrite mode, so the report holds just the one copy
        // line.
        const RecordingHost host = Run(1);
        const std::string line = "Copy : " + WithSeparator(tree_.Path("src")) + c.shown;
        EXPECT_EQ(Report(), Heading() + line + "\r\n" + Footer()) << c.shown;
        EXPECT_EQ(host.actions, line + "\n") << "the terminal shows the same line";
        EXPECT_TRUE(TempTree::Exists(tree_.Path("dst/" + c.name)))
            << "the copy keeps the real name";
        // Both sides go, because a file left only in dst would give the next case's run an extra
        // action.
        std::filesystem::remove(testing::FromUtf8(file));
        std::filesystem::remove(testing::FromUtf8(tree_.Path("dst/" + c.name)));
    }
}

// Names the system code page cannot hold (on Japanese Windows): the report turns into UTF-8
// through a new file in its place, which the run follows as its own report.
TEST_F(ReportOfARun, AReportTheWriterPutInAnotherEncodingIsNoLostReport) {
    tree_.File("src/😀/inner/𠮷.txt");
    const RecordingHost host = Run(1);
    // The writer's own exchange of the file must not be mistaken for a report taken away by
    // someone else.
    EXPECT_TRUE(host.MessageTexts().empty());
    EXPECT_EQ(host.summaries,
              std::vector<std::string>{std::string(messages::kFinished) + messages::kNoErrors});
    EXPECT_EQ(Report(), Heading() + "Create Directory : " + tree_.Path("dst/😀") + "\r\n" +
                            "Create Directory : " + tree_.Path("dst/😀/inner") + "\r\n" +
                            "Copy : " + tree_.Path("src/😀/inner/𠮷.txt") + "\r\n" + Footer());
}

// Once the writer has put its new file in place, another program may still take it away (the
// new file shares deletion on Windows): that is still told after the run.
TEST_F(ReportOfARun, AReportReplacedByAnotherProgramAfterTheChangeOfEncodingIsTold) {
    tree_.File("src/😀/inner/a.txt");
    auto real = MakeNativeFileSystem();
    FailingFileSystem failing(*real);
    // Keeps the calls on one thread in order, so the line of the outer folder is already written
    // when the hook sees the inner one being created.
    failing.serial = true;
    bool replaced = false;
    failing.before = [&](FailingFileSystem::Op op, const std::string& path) {
        // The line of 😀 is written before its folder is entered.
        if (op != FailingFileSystem::Op::CreateDir || !path.ends_with("inner") || replaced) {
            return;
        }
        // Set before the exchange, so that the hook acts only once.
        replaced = true;
        std::error_code error;
        std::filesystem::rename(testing::FromUtf8(ReportPath()),
                                testing::FromUtf8(tree_.Path("Report.old")), error);
        EXPECT_FALSE(error) << error.message();
        tree_.File("Report.txt", "another program's file");
    };
    const RecordingHost host = Run(1, &failing);
    // Without this check, a hook that never matched would look like a fault in the run's message.
    EXPECT_TRUE(replaced);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{messages::kReportWriteFailed});
    EXPECT_EQ(TempTree::Read(ReportPath()), "another program's file");
}

TEST(ReportWriter, AFailedWriteIsToldOnceAfterTheRun) {
    TempTree tree;
    tree.File("src/a.txt");
    tree.Dir("dst");
    RecordingHost host;
    // Versions off: the run's journal would find the disk full as well.
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 1, 0, 0}};
    auto fs = MakeNativeFileSystem();
    testing::ReportedMirroring mirroring(*fs, host, tree.Path("Report.txt"));
    bool started = false;
    {
        // The disk fills up after the report's first bytes (a copy of one byte still fits).
        const testing::ScopedFileSizeLimit full(16);
        if (!full.Active()) {
            GTEST_SKIP() << "no limit on file sizes on this platform";
        }
        started = mirroring.StartMirroring().started;
    }
    EXPECT_TRUE(started);
    // The heading, the copy line and the footer are all cut off or lost, yet the user gets a
    // single message, and the mirroring itself still completes.
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{messages::kReportWriteFailed});
    EXPECT_EQ(host.summaries.size(), 1u);
    EXPECT_TRUE(TempTree::Exists(tree.Path("dst/a.txt")));
    EXPECT_EQ(TempTree::Read(tree.Path("Report.txt")).size(), 16u);
}

TEST(ReportWriter, WritesEveryLineFeedAsCrLfAndNothingWhenClosed) {
    TempTree tree;
    ReportWriter writer;
    writer.WriteReport("ignored", LineEnd::With);
    ASSERT_TRUE(writer.Open(tree.Path("r.txt"), ReportMode::Overwrite));
    // The three calls give "a", CRLF, "b"; then CRLF for the line feed and CRLF for the line end;
    // then one more CRLF for the empty line.
    writer.WriteReport("a\nb", LineEnd::Without);
    writer.WriteReport("\n", LineEnd::With);
    writer.WriteReport("", LineEnd::With);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(TempTree::Read(tree.Path("r.txt")), "a\r\nb\r\n\r\n\r\n");
    // Opening does not create the missing folder, and a failed opening leaves the writer closed.
    EXPECT_FALSE(writer.Open(tree.Path("missing/r.txt"), ReportMode::Append));
    EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
}  // namespace vandrel

#include <gtest/gtest.h>

#include <ctime>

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

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;

struct TimeCase {
    int year, month, day, hour, minute, second;
    const char* text;
};

TEST(FormatStartTime, DropsLeadingZerosOfDateAndHourOnly) {
    const TimeCase cases[] = {
        {2001, 4, 5, 9, 7, 3, "  2001/4/5 9:07:03"},
        {2026, 12, 31, 23, 59, 59, "  2026/12/31 23:59:59"},
        {2000, 1, 1, 0, 0, 0, "  2000/1/1 0:00:00"},
        {2040, 10, 10, 10, 10, 10, "  2040/10/10 10:10:10"},
    };
    for (const TimeCase& c : cases) {
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        EXPECT_EQ(report::FormatStartTime(tm), c.text);
    }
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class ReportOfARun : public ::testing::Test {
  protected:
    ReportOfARun() {
        tree_.Dir("src");
        tree_.Dir("dst");
    }
    // Prepares the sample run: one file to delete, one folder to create and one file in it to copy.
    void Prepare() {
        tree_.File("dst/old.txt");
        tree_.File("src/New/a.txt");
    }
    RecordingHost Run(int mode, FileSystem* fs = nullptr) {
        RecordingHost host;
        host.settings = {tree_.Path("src"), tree_.Path("dst"), MirrorOptions{0, 0, 0, mode}};
        Mirroring mirroring(fs != nullptr ? *fs : *fs_, host, ReportPath());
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
    EXPECT_EQ(Report(), "kept\r\n" + SampleRun() + Heading() + Footer());
}

TEST_F(ReportOfARun, NoReportModeNeverCreatesTheFile) {
    Prepare();
    const RecordingHost host = Run(0);
    EXPECT_FALSE(TempTree::Exists(ReportPath()));
    EXPECT_FALSE(host.actions.empty());
}

TEST_F(ReportOfARun, AModeOutsideTheGroupRewritesLikeOverwrite) {
    tree_.File("Report.txt", "older\r\n");
    Prepare();
    Run(-1);
    EXPECT_EQ(Report(), SampleRun());
    Run(7);
    EXPECT_EQ(Report(), Heading() + Footer());
}

TEST_F(ReportOfARun, FailuresAndAnUnlistableFolderAreWrittenAsTheyHappen) {
    Prepare();
    auto real = MakeNativeFileSystem();
    FailingFileSystem failing(*real);
    failing.failing = {FailingFileSystem::Op::Delete, FailingFileSystem::Op::SetTimes};
    Run(1, &failing);
    EXPECT_EQ(Report(), Heading() + "Delete : " + tree_.Path("dst/old.txt") + "...Failure !!\r\n" +
                            "Create Directory : " + tree_.Path("dst/New") + "\r\n" +
                            "Copy : " + tree_.Path("src/New/a.txt") + tree_.Path("dst/New/a.txt") +
                            " の時間設定に失敗しました。\r\n" + Footer());

    // A folder that cannot be listed is named on a line of its own after its box's text and a
    // space.
    std::filesystem::remove_all(testing::FromUtf8(tree_.Path("dst")));
    Run(1);
    EXPECT_EQ(Report(), Heading() + "転送先のファイル検索に失敗しました。 " + tree_.Path("dst") +
                            "\r\n" + Footer());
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
        {"invalid UTF-8 stays", "d/\xff\x80\xc3", "d/\xff\x80\xc3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report::EscapeControls(c.path), c.escaped) << c.what;
    }
    // Every path of a line is escaped; the fixed texts are not touched.
    ActionRecord copy;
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
}

TEST_F(ReportOfARun, ANameWithALineFeedStaysOnOneLine) {
    const std::string name = "x\nCopy : FORGED...Failure !!";
    const std::string file = tree_.File("src/" + name);
    if (!TempTree::Exists(file)) {
        GTEST_SKIP() << "this file system takes no line feed in a name";
    }
    const RecordingHost host = Run(1);
    const std::string line =
        "Copy : " + WithSeparator(tree_.Path("src")) + "x\\x0ACopy : FORGED...Failure !!";
    EXPECT_EQ(Report(), Heading() + line + "\r\n" + Footer());
    EXPECT_EQ(host.actions, line + "\n") << "the terminal shows the same line";
    EXPECT_TRUE(TempTree::Exists(tree_.Path("dst/" + name))) << "the copy keeps the real name";
}

TEST(ReportWriter, AFailedWriteIsToldOnceAfterTheRun) {
    TempTree tree;
    tree.File("src/a.txt");
    tree.Dir("dst");
    RecordingHost host;
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 1}};
    auto fs = MakeNativeFileSystem();
    Mirroring mirroring(*fs, host, tree.Path("Report.txt"));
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
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{messages::kReportWriteFailed});
    EXPECT_EQ(host.summaries.size(), 1u);
    EXPECT_TRUE(TempTree::Exists(tree.Path("dst/a.txt")));
    EXPECT_EQ(TempTree::Read(tree.Path("Report.txt")).size(), 16u);
}

TEST(ReportWriter, WritesEveryLineFeedAsCrLfAndNothingWhenClosed) {
    TempTree tree;
    ReportWriter writer;
    writer.WriteReport("ignored", true);
    ASSERT_TRUE(writer.Open(tree.Path("r.txt"), ReportMode::Overwrite));
    writer.WriteReport("a\nb", false);
    writer.WriteReport("\n", true);
    writer.WriteReport("", true);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(TempTree::Read(tree.Path("r.txt")), "a\r\nb\r\n\r\n\r\n");
    EXPECT_FALSE(writer.Open(tree.Path("missing/r.txt"), ReportMode::Append));
    EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
}  // namespace vandrel

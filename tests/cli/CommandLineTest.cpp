/*
 * Drives the command line from a list of arguments to the exit status, all within the test
 * process. Some tests look only at what ParseArguments accepts and fills in, and one at the text
 * of the progress line. The rest use a fixture that parses, hands the result to RunCommandLine
 * with string streams, and then inspects status, output and a temporary tree. The statuses seen
 * are 0 for a clean run, 1 for one that finished with errors or lost output, 2 for one that could
 * not start and 3 for one stopped by a deletion or replacement guard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <streambuf>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "cli/CommandLine.h"
#include "cli/ProgressLine.h"
#include "engine/Messages.h"
#include "report/JsonLog.h"
#include "support/FileSizeLimit.h"
#include "support/TempTree.h"
#include "tests/support/FailingCopy.h"

namespace vandrel::cli {
namespace {

using testing::TempTree;

// The arguments come without the program's name; the empty list in the table stands for a call
// with no arguments at all.
struct ParseCase {
    std::vector<std::string> args;
    bool ok;
};

// The rows fix which options go together. Those that shape a mirror, such as --compare-size,
// --copy-older, --no-versions, --keep-days and --report, are refused with --run, while --exclude
// and --delete-excluded go with either command but not alone. --undo takes --dry-run, --list-runs
// does not.
TEST(ParseArguments, AcceptsTheDocumentedFormsOnly) {
    // The --keep-days rows mark out its range and form: 0 and 7 pass, while -1, 36501, a number
    // with trailing text (7x) and a missing value are refused.
    const ParseCase cases[] = {
        {{}, true},
        {{"--mirror", "a", "b"}, true},
        {{"--mirror", "a", "b", "--skip-subfolders", "--case-sensitive", "--compare-size",
          "--report", "append", "--report-file", "r.txt", "--dry-run", "--settings", "s.ini"},
         true},
        {{"--run", "Daily", "--dry-run", "--report-file", "r.txt", "--settings", "s.ini"}, true},
        {{"--help"}, true},
        {{"--version"}, true},
        {{"--mirror", "a"}, false},
        {{"--mirror"}, false},
        {{"--run"}, false},
        {{"--run", "Daily", "--compare-size"}, false},
        {{"--mirror", "a", "b", "--copy-older", "--compare-size"}, true},
        {{"--run", "Daily", "--copy-older"}, false},
        {{"--copy-older"}, false},
        {{"--mirror", "a", "b", "--no-versions", "--keep-days", "7"}, true},
        {{"--mirror", "a", "b", "--keep-days", "0"}, true},
        {{"--run", "Daily", "--no-versions"}, false},
        {{"--run", "Daily", "--keep-days", "7"}, false},
        {{"--mirror", "a", "b", "--keep-days"}, false},
        {{"--mirror", "a", "b", "--keep-days", "-1"}, false},
        {{"--mirror", "a", "b", "--keep-days", "7x"}, false},
        {{"--mirror", "a", "b", "--keep-days", "36501"}, false},
        {{"--run", "Daily", "--report", "none"}, false},
        {{"--mirror", "a", "b", "--report", "sometimes"}, false},
        {{"--mirror", "a", "b", "--run", "x"}, false},
        {{"--dry-run"}, false},
        {{"--compare-size"}, false},
        {{"--bogus"}, false},
        {{"--mirror", "a", "b", "--report-file"}, false},
        {{"--mirror", "a", "b", "--exclude", "*.tmp", "--exclude-from", "x.txt",
          "--delete-excluded"},
         true},
        {{"--run", "Daily", "--exclude", "build/", "--delete-excluded"}, true},
        {{"--exclude", "*.tmp"}, false},
        {{"--delete-excluded"}, false},
        {{"--mirror", "a", "b", "--exclude"}, false},
        {{"--mirror", "a", "b", "--exclude-from"}, false},
        {{"--undo", "d"}, true},
        {{"--undo", "d", "--dry-run"}, true},
        {{"--list-runs", "d"}, true},
        {{"--undo"}, false},
        {{"--list-runs"}, false},
        {{"--undo", "d", "--list-runs", "d"}, false},
        {{"--undo", "d", "--settings", "s.ini"}, false},
        {{"--undo", "d", "--allow-mass-delete"}, false},
        {{"--list-runs", "d", "--dry-run"}, false},
        {{"--undo", "d", "--compare-size"}, false},
    };
    for (const ParseCase& c : cases) {
        // Fresh for each row, because the check on error.empty() below would otherwise see the
        // message of an earlier refused row.
        std::string error;
        const auto parsed = ParseArguments(c.args, error);
        std::string joined;
        for (const auto& arg : c.args) {
            joined += arg + " ";
        }
        EXPECT_EQ(parsed.has_value(), c.ok) << joined << error;
        // Ties the message to the result: a refused row must leave a reason and an accepted row
        // must leave none.
        EXPECT_EQ(error.empty(), c.ok) << joined;
    }
    std::string error;
    const auto parsed =
        ParseArguments({"--mirror", "s", "d", "--report", "none", "--compare-size"}, error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, Command::Mirror);
    EXPECT_EQ(parsed->source, "s");
    EXPECT_EQ(parsed->destination, "d");
    // The options are held as numbers: --report none gives mode 0 here, whereas a mirror without
    // --report gets 1 below.
    EXPECT_EQ(parsed->options.reportMode, 0);
    EXPECT_EQ(parsed->options.compareSize, 1);
    EXPECT_EQ(parsed->options.skipSubfolders, 0);
    EXPECT_EQ(parsed->options.copyOlder, 0) << "newer stays the default";
    EXPECT_EQ(ParseArguments({"--mirror", "s", "d", "--copy-older"}, error)->options.copyOlder, 1);
    EXPECT_EQ(ParseArguments({"--mirror", "s", "d"}, error)->options.reportMode, 1)
        << "a fresh window's report mode";
    EXPECT_EQ(parsed->options.versions, 1) << "versions are on by default";
    EXPECT_EQ(parsed->options.keepDays, 30);
    // Turning versions off does not discard the number of days or clash with it: both values are
    // kept as given.
    const auto off =
        ParseArguments({"--mirror", "s", "d", "--no-versions", "--keep-days", "9"}, error);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->options.versions, 0);
    EXPECT_EQ(off->options.keepDays, 9);
}

TEST(ParseArguments, KeepsTheExclusionsInTheOrderGiven) {
    std::string error;
    // Both options feed one list, and each entry's kind tells a pattern from a file of patterns.
    // The argument after --exclude is taken as its value without a look at its dashes, so --b
    // becomes the third entry and not an unknown option.
    const auto parsed = ParseArguments(
        {"--run", "p", "--exclude", "a", "--exclude-from", "f", "--exclude", "--b"}, error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->exclusions.size(), 3u);
    EXPECT_EQ(parsed->exclusions[0].kind, Arguments::Exclusion::Kind::Pattern);
    EXPECT_EQ(parsed->exclusions[0].text, "a");
    EXPECT_EQ(parsed->exclusions[1].kind, Arguments::Exclusion::Kind::File);
    EXPECT_EQ(parsed->exclusions[1].text, "f");
    EXPECT_EQ(parsed->exclusions[2].text, "--b") << "a pattern may look like an option";
    EXPECT_FALSE(parsed->deleteExcluded);
}

// Windows users type `/` in folders and ask for help with `/?`; elsewhere `/` is the
// separator itself and `/?` could name a file, so both stay as given there.
TEST(ParseArguments, TakesThePlatformsOwnFormsOfFoldersAndHelp) {
    // One test body serves both kinds of platform; the separator picks the expected values.
    const bool windows = kPathSeparator == '\\';
    std::string error;
    const auto parsed = ParseArguments({"--mirror", "C:/data/src", "E:/"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->source, windows ? "C:\\data\\src" : "C:/data/src");
    EXPECT_EQ(parsed->destination, windows ? "E:\\" : "E:/");
    error.clear();
    const auto help = ParseArguments({"/?"}, error);
    EXPECT_EQ(help.has_value(), windows) << error;
    if (help) {
        EXPECT_EQ(help->command, Command::Help);
    } else {
        EXPECT_EQ(error, "unknown argument: /?");
    }
    // Refused on either kind of platform: as a second command on Windows, and elsewhere because /?
    // is unknown there.
    EXPECT_FALSE(ParseArguments({"/?", "--version"}, error)) << "two commands";
}

// The progress line's text: honest from the first drawing (nothing done is 0%), bytes of small
// files shown as they are, 100% only once everything is done, no overflow on huge runs.
TEST(ProgressLineText, TellsTheWorkDoneOfThePlan) {
    using namespace std::chrono_literals;
    // The progress values are, in order, items done, items planned, bytes done and bytes planned.
    struct Case {
        RunProgress progress;
        std::chrono::milliseconds elapsed;
        const char* text;
    };
    // Two rows share the same progress and differ in time. At 500 ms no estimate is shown; at 3000
    // ms, 12288 of 40960 bytes are 30%, so the whole would take 10 seconds and about 7 remain.
    // With 9 of 10 items and all bytes done the text says 99%, not 90% and not 100%: the bytes
    // lead, but the last item still holds the figure back. An empty plan must not divide by zero.
    const Case cases[] = {
        {{0, 10, 0, 40960}, 0ms, "進行状況 0/10 件, 0 B/40.0 KB (0%)"},
        {{3, 10, 12288, 40960}, 500ms, "進行状況 3/10 件, 12.0 KB/40.0 KB (30%)"},
        {{3, 10, 12288, 40960}, 3000ms, "進行状況 3/10 件, 12.0 KB/40.0 KB (30%) 残り約 7 秒"},
        {{9, 10, 40960, 40960}, 500ms, "進行状況 9/10 件, 40.0 KB/40.0 KB (99%)"},
        {{10, 10, 40960, 40960}, 5000ms, "進行状況 10/10 件, 40.0 KB/40.0 KB (100%)"},
        {{0, 0, 0, 0}, 0ms, "進行状況 0/0 件, 0 B/0 B (0%)"},
        {{1, 2, std::uint64_t{1} << 62, std::uint64_t{1} << 63},
         0ms,
         "進行状況 1/2 件, 4,194,304.0 TB/8,388,608.0 TB (50%)"},
    };
    // The last row guards the arithmetic: 2^62 bytes done times 100 does not fit in 64 bits, yet
    // the text must still say 50%.
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressLine::Text(c.progress, c.elapsed), c.text);
    }
}

// GoogleTest builds a new fixture for each test, so no test sees another's tree. Within one test
// the tree carries over from one Run to the next, while the captured output does not.
class CommandLineRun : public ::testing::Test {
  protected:
    // Parses and runs in one go and returns the exit status, or -1 if the arguments were refused,
    // a value no test expects. Both streams are emptied first, so a test must check or copy the
    // output of one run before it starts the next.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        std::string error;
        const auto parsed = ParseArguments(args, error);
        // The ASSERT macros need a function that returns void, so the failure is recorded here and
        // the next line avoids using an empty result.
        EXPECT_TRUE(parsed) << error;
        return parsed ? RunCommandLine(*parsed, out_, err_, false) : -1;
    }
    TempTree tree_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CommandLineRun, MirrorPrintsActionLinesThenTheSummary) {
    // Each side has one file the other lacks, so the plan is one copy of 1 byte and one deletion;
    // the deletion is printed first.
    tree_.File("src/a.txt", "a");
    tree_.File("dst/old.txt");
    const std::string report = tree_.Path("Report.txt");
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file", report}), 0);
    // The counts line under the two: its time taken is whatever the run took.
    const std::string expected = "Delete : " + tree_.Path("dst/old.txt") + "\n" +
                                 "Copy : " + tree_.Path("src/a.txt") + "\n" +
                                 "ミラーリング終了。\nエラーはありませんでした。\n" +
                                 "コピー 1 個 (1 B)、フォルダ作成 0 個、削除 1 個、所要時間 ";
    // Compares up to the label of the time taken; the number after it varies, so the next check
    // looks only at the unit that ends the line.
    EXPECT_EQ(out_.str().substr(0, expected.size()), expected);
    EXPECT_TRUE(out_.str().ends_with("秒\n")) << out_.str();
    EXPECT_EQ(err_.str(), "");
    // The report ends its lines with CR LF, unlike standard output, where the same line ends with
    // a plain line feed.
    EXPECT_NE(TempTree::Read(report).find("Copy : " + tree_.Path("src/a.txt") + "\r\n"),
              std::string::npos);
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "a");
}

TEST_F(CommandLineRun, ExitStatusTellsFailuresAndRefusals) {
    tree_.File("src/a.txt");
    tree_.Dir("dst");
    const std::string none = "none";
    // The folder above the destination does not exist. This is found during the run, so it counts
    // as an error in the summary on standard output and gives 1, not 2.
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("nodisk/dst"), "--report", none}), 1);
    EXPECT_EQ(err_.str(),
              std::string(messages::kDestinationLabel) + messages::kSearchFailed + "\n");
    EXPECT_NE(out_.str().find("1個のエラーが発生しました。"), std::string::npos);

    // The parser accepts an empty folder name; the refusal comes from RunCommandLine, before
    // anything reaches standard output.
    EXPECT_EQ(Run({"--mirror", "", tree_.Path("dst")}), 2);
    EXPECT_EQ(err_.str(), std::string(messages::kSelectFolders) + "\n");
    EXPECT_EQ(out_.str(), "");

    // A destination inside the source would make the mirror copy into the very tree it reads, so
    // the pair is refused.
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("src/inside")}), 2);
    EXPECT_EQ(err_.str(), std::string(messages::kFoldersOverlap) + "\n");

    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file",
                   tree_.Path("nofolder/Report.txt")}),
              2);
    EXPECT_EQ(err_.str(), std::string(messages::kReportOpenFailed) + "\n");
    // The report is opened before the first copy: if that fails, the destination stays as it was.
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/a.txt")));
}

// A run whose report could not be written has lost its log: a script must not read it as a
// clean run.
TEST_F(CommandLineRun, AReportThatCouldNotBeWrittenEndsWithStatusOne) {
    tree_.File("src/a.txt", "a");
    tree_.Dir("dst");
    // Declared outside the block so that the limit on file sizes is lifted before the results are
    // checked.
    int status = -1;
    {
        // The disk fills up after the report's first bytes (a copy of one byte still fits).
        const testing::ScopedFileSizeLimit full(16);
        if (!full.Active()) {
            GTEST_SKIP() << "no limit on file sizes on this platform";
        }
        // Versions off: the run's journal would find the disk full as well.
        status = Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file",
                      tree_.Path("Report.txt"), "--no-versions"});
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err_.str(), std::string(messages::kReportWriteFailed) + "\n");
    // The lost report does not undo or stop the copying: the single byte of a.txt fits under the
    // limit of 16, the report's text does not.
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "a");
}

// A run with copies, a created folder, a deletion and a failure: the summary's counts on
// standard output, and the JSON log's line for each action and its summary, values and all.
TEST_F(CommandLineRun, TheSummaryCountsAndTheJsonLogRecordWhatTheRunDid) {
    // The two good copies hold 5 and 4 bytes, which gives the 9 B in the summary; the failing one
    // adds to the errors but to neither the copies nor the bytes.
    tree_.File("src/a.txt", "alpha");
    tree_.File("src/sub/b.txt", "beta");
    tree_.File("dst/old.txt", "old");
    ASSERT_TRUE(testing::MakeFailingCopy(tree_.Path("src"), tree_.Path("dst"), "bad"));
    const std::string log = tree_.Path("run.jsonl");
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report", "none",
                   "--log-json", log}),
              1);

    const std::string counts =
        "1個のエラーが発生しました。\nコピー 2 個 (9 B)、フォルダ作成 1 個、削除 1 個、所要時間 ";
    EXPECT_NE(out_.str().find(counts), std::string::npos) << out_.str();

    std::istringstream lines(TempTree::Read(log));
    std::vector<std::string> records;
    // Times, durations and error details differ from run to run and between systems, so they are
    // replaced by fixed marks before the lines are compared. The captured key name is put back,
    // which keeps a start time from passing for an end time.
    const std::regex time(
        "\"(time|start|end)\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
        "[0-9]{2}(\\.[0-9]{3})?Z\"");
    const std::regex elapsed("\"elapsed_ms\":[0-9]+");
    // Matches only an error object with all four of its fields. A null error stays as it is, so a
    // successful action cannot be mistaken for a failed one.
    const std::regex error(
        "\"error\":\\{\"step\":\"[a-z-]+\",\"code\":[0-9]+,\"name\":\"[^\"]*\","
        "\"text\":\"[^\"]*\"\\}");
    for (std::string line; std::getline(lines, line);) {
        line = std::regex_replace(line, time, "\"$1\":T");
        line = std::regex_replace(line, elapsed, "\"elapsed_ms\":N");
        records.push_back(std::regex_replace(line, error, "\"error\":E"));
    }
    // The first and last records are taken off below, and the range between them is valid only if
    // there are at least two.
    ASSERT_GE(records.size(), 2u);
    // Quotes paths as the log does, so that characters JSON must escape, such as the backslashes
    // of Windows paths, match.
    auto path = [this](const std::string& relative) {
        return JsonLog::Quote(tree_.Path(relative));
    };
    EXPECT_EQ(records.front(), "{\"type\":\"start\",\"source\":" + path("src") +
                                   ",\"destination\":" + path("dst") + ",\"time\":T}");
    EXPECT_EQ(records.back(),
              "{\"type\":\"summary\",\"copies\":2,\"copied_bytes\":9,\"created_folders\":1,"
              "\"deletions\":1,\"moves\":0,\"errors\":1,\"stopped\":false,\"dry_run\":false,"
              "\"exit_status\":1,\"start\":T,\"end\":T,\"elapsed_ms\":N}");
    std::vector<std::string> actions(records.begin() + 1, records.end() - 1);
    std::vector<std::string> expected = {
        "{\"type\":\"action\",\"kind\":\"delete\",\"source\":null,\"destination\":" +
            path("dst/old.txt") + ",\"outcome\":\"ok\",\"error\":null,\"time\":T}",
        "{\"type\":\"action\",\"kind\":\"copy\",\"source\":" + path("src/a.txt") +
            ",\"destination\":" + path("dst/a.txt") +
            ",\"outcome\":\"ok\",\"error\":null,\"bytes\":5,\"time\":T}",
        "{\"type\":\"action\",\"kind\":\"create-directory\",\"source\":null,\"destination\":" +
            path("dst/sub") + ",\"outcome\":\"ok\",\"error\":null,\"time\":T}",
        "{\"type\":\"action\",\"kind\":\"copy\",\"source\":" + path("src/sub/b.txt") +
            ",\"destination\":" + path("dst/sub/b.txt") +
            ",\"outcome\":\"ok\",\"error\":null,\"bytes\":4,\"time\":T}",
        "{\"type\":\"action\",\"kind\":\"copy\",\"source\":" + path("src/bad") +
            ",\"destination\":" + path("dst/bad") +
            ",\"outcome\":\"failed\",\"error\":E,\"bytes\":0,\"time\":T}",
    };
    // The order of the actions is left open here; sorting both lists still shows a missing, extra
    // or repeated line.
    std::sort(actions.begin(), actions.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actions, expected);
}

// A log that cannot be opened stops the run before any change.
TEST_F(CommandLineRun, AJsonLogThatCannotBeOpenedStopsTheRunBeforeAnyChange) {
    tree_.File("src/a.txt", "a");
    tree_.Dir("dst");
    // A folder stands where the log should go, so opening it as a file fails.
    tree_.Dir("log");
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report", "none",
                   "--log-json", tree_.Path("log")}),
              2);
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_NE(err_.str().find("vandrel: --log-json " + tree_.Path("log") + ": "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(tree_.Path("dst/a.txt"))));
    EXPECT_EQ(out_.str(), "");
}

// Standard output that takes `room` bytes and then fails, as a pipe whose reader went away or
// a full disk.
class FullAfter final : public std::streambuf {
  public:
    explicit FullAfter(std::size_t room) : room_(room) {}
    // Read by the test to see what got through, and also the count of room used up, so nothing
    // else may add to it.
    std::string taken;

  protected:
    // The buffer has no put area, so single characters arrive here and go through xsputn to obey
    // the same limit. A call with eof carries no character, and not_eof reports it as a success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    // Keeps what still fits and returns that count. With room for 3 bytes, a write of 10 keeps 3
    // and returns 3; the short count makes the ostream mark itself as failed. The subtraction
    // cannot wrap, because taken never grows beyond room_.
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        const std::size_t fits = std::min(static_cast<std::size_t>(size), room_ - taken.size());
        taken.append(data, fits);
        return static_cast<std::streamsize>(fits);
    }

  private:
    std::size_t room_;
};

// Output that cannot be written never cuts a run short: the run and its report finish, the
// failure is told once on standard error, and a clean run ends with status 1.
TEST_F(CommandLineRun, OutputThatCannotBeWrittenLetsTheRunFinishWithStatusOne) {
    tree_.File("src/a.txt", "a");
    tree_.File("src/b.txt", "b");
    tree_.File("src/c.txt", "c");
    const std::string report = tree_.Path("Report.txt");
    // The first action line, or a little more.
    const std::size_t line = ("Copy : " + tree_.Path("src/a.txt") + "\n").size();
    // The three sizes make the output fail at its very first byte, exactly between two lines, and
    // three bytes into the second line.
    for (const std::size_t room : {std::size_t{0}, line, line + 3}) {
        SCOPED_TRACE(room);
        // Every round needs an empty destination, or files copied in the round before would leave
        // nothing to copy. The first call makes sure that there is a folder to remove.
        tree_.Dir("dst");
        std::filesystem::remove_all(testing::FromUtf8(tree_.Path("dst")));
        tree_.Dir("dst");
        std::string error;
        const auto parsed = ParseArguments(
            {"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file", report}, error);
        ASSERT_TRUE(parsed) << error;
        FullAfter full(room);
        std::ostream out(&full);
        // This test calls RunCommandLine itself, so it has to do the clearing that Run does
        // elsewhere.
        err_.str("");
        EXPECT_EQ(RunCommandLine(*parsed, out, err_, false), 1);
        EXPECT_EQ(err_.str(), "標準出力への書き込みに失敗しました。\n");
        // What fitted, and not a byte after the first failed write.
        EXPECT_EQ(full.taken.size(), room);
        // The prefix is 7 characters long. With room for 0 bytes both sides are empty; with more,
        // the whole prefix is compared.
        EXPECT_EQ(full.taken.substr(0, std::min<std::size_t>(room, 7)),
                  std::string("Copy : ").substr(0, room));
        EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "a.txt\nb.txt\nc.txt\n");
        const std::string text = DecodeStoredText(TempTree::Read(report));
        // Standard output had no room for this line in any round, so finding it shows that the
        // report went on after the output had failed.
        EXPECT_NE(text.find("Copy : " + tree_.Path("src/c.txt") + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("ミラーリング終了"), std::string::npos) << text;
    }
}

TEST_F(CommandLineRun, DryRunChangesNothingAndPrintsWhatARealRunPrints) {
    // The tree covers several kinds of work: a.txt is newer in the source, same.txt needs nothing,
    // the folder excess has no source, and newdir is a folder on one side but a file on the other.
    tree_.File("src/a.txt", "new", 2000);
    tree_.File("src/newdir/deeper/b.txt");
    tree_.File("src/same.txt", "same", 1000);
    tree_.File("dst/same.txt", "same", 1000);
    tree_.File("dst/a.txt", "old", 1000);
    tree_.File("dst/excess/c.txt");
    tree_.File("dst/newdir", "a file where a folder will be");
    const std::string before = TempTree::Listing(tree_.Path("dst"));
    const std::string report = tree_.Path("Report.txt");
    const std::vector<std::string> args = {"--mirror", tree_.Path("src"), tree_.Path("dst"),
                                           "--report-file", report};

    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    EXPECT_EQ(Run(dry), 0);
    // Copied now because the real run below clears the stream. The dry run has to come first, as
    // the real one changes the tree that both must plan from.
    const std::string dryOutput = out_.str();
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), before);
    // An overwritten file keeps its name, so the contents are checked as well as the listing.
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "old");
    EXPECT_FALSE(TempTree::Exists(report));

    EXPECT_EQ(Run(args), 0);
    // The same but for the time each took, which ends the counts line, and one more line that
    // says it was a dry run.
    const std::string dryLine = "（ドライラン: 何も変更していません）\n";
    ASSERT_GE(dryOutput.size(), dryLine.size());
    EXPECT_EQ(dryOutput.substr(dryOutput.size() - dryLine.size()), dryLine);
    // Cuts at the last time label, which also drops the dry run's extra line behind it.
    const auto untimed = [](std::string text) { return text.substr(0, text.rfind("所要時間 ")); };
    EXPECT_EQ(untimed(dryOutput), untimed(out_.str()));
    // Without the label, rfind would give npos and nothing would be cut; this confirms that the
    // comparison above left out the time as intended.
    EXPECT_NE(dryOutput.find("所要時間 "), std::string::npos);
    // The dry run must list files below folders that it has not created, even where a file still
    // occupies the folder's place.
    EXPECT_NE(dryOutput.find("Copy : " + tree_.Path("src/newdir/deeper/b.txt")), std::string::npos);
}

TEST_F(CommandLineRun, HelpAndVersionPrintAndSucceed) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("--mirror SOURCE DESTINATION"), std::string::npos);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out_.str(), "Vandrel 1.0\n");
}

TEST_F(CommandLineRun, HelpNamesTheShortForm) {
    // The short form is missing from the parser's table above; this run is what shows that it is
    // accepted.
    EXPECT_EQ(Run({"-h"}), 0);
    EXPECT_NE(out_.str().find("  -h, --help "), std::string::npos) << out_.str();
}

// A refused run says, on its last line, how to see its plan without changing anything; a dry
// run of the same shows the plan, needs no such line and exits as the real run would.
TEST_F(CommandLineRun, ARefusedRunTellsHowToSeeThePlan) {
    tree_.File("src/a.txt");
    tree_.File("dst/old.txt");
    const std::string hint =
        "実行される内容は --dry-run を付けると、何も変更せずに確認できます。\n";
    // With a limit of 0, the single deletion of old.txt is already one too many and the run is
    // refused.
    const std::vector<std::string> args = {
        "--mirror", tree_.Path("src"), tree_.Path("dst"), "--report", "none", "--max-delete", "0"};
    EXPECT_EQ(Run(args), 3);
    const std::string err = err_.str();
    ASSERT_GE(err.size(), hint.size());
    EXPECT_EQ(err.substr(err.size() - hint.size()), hint) << err;
    // The first place where the hint is found is also the end of the text, so it cannot occur
    // earlier.
    EXPECT_EQ(err.find(hint), err.size() - hint.size()) << "said once";
    EXPECT_TRUE(TempTree::Exists(tree_.Path("dst/old.txt")));

    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    EXPECT_EQ(Run(dry), 3);
    EXPECT_EQ(err_.str().find(hint), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace vandrel::cli

namespace vandrel::cli {
namespace {

// The replacement guard: at least 10 replaced files that are more than half of the
// destination's files refuse the run (exit 3) unless --allow-mass-change; a dry run of such a
// run shows its plan, gives the real run's reason and exits 3 too.
TEST_F(CommandLineRun, MassReplacementIsRefusedUnlessAllowed) {
    struct Case {
        const char* what;
        int replaced;   // destination files older than their source
        int unchanged;  // destination files as their source
        bool trips;
    };
    // Both conditions must hold. 9 of 9 is more than half but fewer than 10; 10 of 20 reaches 10
    // but is only half; 10 of 10 and 11 of 20 meet both.
    const Case cases[] = {
        {"9 of 9", 9, 0, false},
        {"exactly half, 10 of 20", 10, 10, false},
        {"10 of 10", 10, 0, true},
        {"11 of 20", 11, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hides nothing from the counts: each case has its own tree, since files left from an
        // earlier case would change the totals.
        const TempTree tree;
        for (int i = 0; i < c.replaced; ++i) {
            // The later source time is what makes this a replacement; the files of the next loop
            // agree in time and contents and only raise the total.
            tree.File("src/r" + std::to_string(i), "new", 2000);
            tree.File("dst/r" + std::to_string(i), "old", 1000);
        }
        for (int i = 0; i < c.unchanged; ++i) {
            tree.File("src/u" + std::to_string(i), "same", 1000);
            tree.File("dst/u" + std::to_string(i), "same", 1000);
        }
        // Folders are no files: a dozen of them on both sides leave the counts as they are.
        for (int i = 0; i < 12; ++i) {
            tree.Dir("src/d" + std::to_string(i));
            tree.Dir("dst/d" + std::to_string(i));
        }
        const std::vector<std::string> args = {"--mirror", tree.Path("src"), tree.Path("dst"),
                                               "--report", "none"};
        // The first number is the total in the destination and the second the files to be
        // replaced, so the last case reads 20 and 11.
        const std::string question = "vandrel: 転送先のファイル " +
                                     std::to_string(c.replaced + c.unchanged) + " 個のうち " +
                                     std::to_string(c.replaced) +
                                     " 個が上書きされます。 (--allow-mass-change runs it anyway)\n";

        std::vector<std::string> dry = args;
        dry.push_back("--dry-run");
        EXPECT_EQ(Run(dry), c.trips ? 3 : 0);
        // The dry run gives the reason alone, without the refusal and the hint that the real run
        // adds below.
        EXPECT_EQ(err_.str(), c.trips ? question : "");
        EXPECT_NE(out_.str().find("Copy : " + tree.Path("src/r0")), std::string::npos);
        EXPECT_EQ(TempTree::Read(tree.Path("dst/r0")), "old");

        EXPECT_EQ(Run(args), c.trips ? 3 : 0);
        if (c.trips) {
            EXPECT_EQ(err_.str(), question + messages::kRefused +
                                      "\n実行される内容は --dry-run を付けると、何も変更せずに"
                                      "確認できます。\n");
            EXPECT_EQ(out_.str(), "");
            EXPECT_EQ(TempTree::Read(tree.Path("dst/r0")), "old") << "nothing changed";
            std::vector<std::string> allowed = args;
            allowed.push_back("--allow-mass-change");
            EXPECT_EQ(Run(allowed), 0);
        }
        // Reached by both kinds of case: the real run has replaced the file where the guard stayed
        // quiet, and the run with --allow-mass-change where it did not.
        EXPECT_EQ(TempTree::Read(tree.Path("dst/r0")), "new");
    }
}

}  // namespace
}  // namespace vandrel::cli

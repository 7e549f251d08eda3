#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <streambuf>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "cli/CommandLine.h"
#include "engine/Messages.h"
#include "support/FileSizeLimit.h"
#include "support/TempTree.h"

namespace vandrel::cli {
namespace {

using testing::TempTree;

struct ParseCase {
    std::vector<std::string> args;
    bool ok;
};

TEST(ParseArguments, AcceptsTheDocumentedFormsOnly) {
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
    };
    for (const ParseCase& c : cases) {
        std::string error;
        const auto parsed = ParseArguments(c.args, error);
        std::string joined;
        for (const auto& arg : c.args) {
            joined += arg + " ";
        }
        EXPECT_EQ(parsed.has_value(), c.ok) << joined << error;
        EXPECT_EQ(error.empty(), c.ok) << joined;
    }
    std::string error;
    const auto parsed =
        ParseArguments({"--mirror", "s", "d", "--report", "none", "--compare-size"}, error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, Command::Mirror);
    EXPECT_EQ(parsed->source, "s");
    EXPECT_EQ(parsed->destination, "d");
    EXPECT_EQ(parsed->options.reportMode, 0);
    EXPECT_EQ(parsed->options.compareSize, 1);
    EXPECT_EQ(parsed->options.skipSubfolders, 0);
    EXPECT_EQ(parsed->options.copyOlder, 0) << "newer stays the default";
    EXPECT_EQ(ParseArguments({"--mirror", "s", "d", "--copy-older"}, error)->options.copyOlder, 1);
    EXPECT_EQ(ParseArguments({"--mirror", "s", "d"}, error)->options.reportMode, 1)
        << "a fresh window's report mode";
    EXPECT_EQ(parsed->options.versions, 1) << "versions are on by default";
    EXPECT_EQ(parsed->options.keepDays, 30);
    const auto off =
        ParseArguments({"--mirror", "s", "d", "--no-versions", "--keep-days", "9"}, error);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->options.versions, 0);
    EXPECT_EQ(off->options.keepDays, 9);
}

TEST(ParseArguments, KeepsTheExclusionsInTheOrderGiven) {
    std::string error;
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
    EXPECT_FALSE(ParseArguments({"/?", "--version"}, error)) << "two commands";
}

class CommandLineRun : public ::testing::Test {
  protected:
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        std::string error;
        const auto parsed = ParseArguments(args, error);
        EXPECT_TRUE(parsed) << error;
        return parsed ? RunCommandLine(*parsed, out_, err_, false) : -1;
    }
    TempTree tree_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CommandLineRun, MirrorPrintsActionLinesThenTheSummary) {
    tree_.File("src/a.txt", "a");
    tree_.File("dst/old.txt");
    const std::string report = tree_.Path("Report.txt");
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file", report}), 0);
    EXPECT_EQ(out_.str(), "Delete : " + tree_.Path("dst/old.txt") + "\n" +
                              "Copy : " + tree_.Path("src/a.txt") + "\n" +
                              "ミラーリング終了。\nエラーはありませんでした。\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_NE(TempTree::Read(report).find("Copy : " + tree_.Path("src/a.txt") + "\r\n"),
              std::string::npos);
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "a");
}

TEST_F(CommandLineRun, ExitStatusTellsFailuresAndRefusals) {
    tree_.File("src/a.txt");
    tree_.Dir("dst");
    const std::string none = "none";
    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("nodisk/dst"), "--report", none}), 1);
    EXPECT_EQ(err_.str(),
              std::string(messages::kDestinationLabel) + messages::kSearchFailed + "\n");
    EXPECT_NE(out_.str().find("1個のエラーが発生しました。"), std::string::npos);

    EXPECT_EQ(Run({"--mirror", "", tree_.Path("dst")}), 2);
    EXPECT_EQ(err_.str(), std::string(messages::kSelectFolders) + "\n");
    EXPECT_EQ(out_.str(), "");

    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("src/inside")}), 2);
    EXPECT_EQ(err_.str(), std::string(messages::kFoldersOverlap) + "\n");

    EXPECT_EQ(Run({"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file",
                   tree_.Path("nofolder/Report.txt")}),
              2);
    EXPECT_EQ(err_.str(), std::string(messages::kReportOpenFailed) + "\n");
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/a.txt")));
}

// A run whose report could not be written has lost its log: a script must not read it as a
// clean run.
TEST_F(CommandLineRun, AReportThatCouldNotBeWrittenEndsWithStatusOne) {
    tree_.File("src/a.txt", "a");
    tree_.Dir("dst");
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
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "a");
}

// Standard output that takes `room` bytes and then fails, as a pipe whose reader went away or
// a full disk.
class FullAfter final : public std::streambuf {
  public:
    explicit FullAfter(std::size_t room) : room_(room) {}
    std::string taken;

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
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
    for (const std::size_t room : {std::size_t{0}, line, line + 3}) {
        SCOPED_TRACE(room);
        tree_.Dir("dst");
        std::filesystem::remove_all(testing::FromUtf8(tree_.Path("dst")));
        tree_.Dir("dst");
        std::string error;
        const auto parsed = ParseArguments(
            {"--mirror", tree_.Path("src"), tree_.Path("dst"), "--report-file", report}, error);
        ASSERT_TRUE(parsed) << error;
        FullAfter full(room);
        std::ostream out(&full);
        err_.str("");
        EXPECT_EQ(RunCommandLine(*parsed, out, err_, false), 1);
        EXPECT_EQ(err_.str(), "標準出力への書き込みに失敗しました。\n");
        // What fitted, and not a byte after the first failed write.
        EXPECT_EQ(full.taken.size(), room);
        EXPECT_EQ(full.taken.substr(0, std::min<std::size_t>(room, 7)),
                  std::string("Copy : ").substr(0, room));
        EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "a.txt\nb.txt\nc.txt\n");
        const std::string text = DecodeStoredText(TempTree::Read(report));
        EXPECT_NE(text.find("Copy : " + tree_.Path("src/c.txt") + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("ミラーリング終了"), std::string::npos) << text;
    }
}

TEST_F(CommandLineRun, DryRunChangesNothingAndPrintsWhatARealRunPrints) {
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
    const std::string dryOutput = out_.str();
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), before);
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "old");
    EXPECT_FALSE(TempTree::Exists(report));

    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(dryOutput, out_.str());
    EXPECT_NE(dryOutput.find("Copy : " + tree_.Path("src/newdir/deeper/b.txt")), std::string::npos);
}

TEST_F(CommandLineRun, HelpAndVersionPrintAndSucceed) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("--mirror SOURCE DESTINATION"), std::string::npos);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out_.str(), "Vandrel 1.0\n");
}

TEST_F(CommandLineRun, HelpNamesTheShortForm) {
    EXPECT_EQ(Run({"-h"}), 0);
    EXPECT_NE(out_.str().find("  -h, --help "), std::string::npos) << out_.str();
}

// A refused run says, on its last line, how to see its plan without changing anything; a dry
// run of the same refuses nothing and needs no such line.
TEST_F(CommandLineRun, ARefusedRunTellsHowToSeeThePlan) {
    tree_.File("src/a.txt");
    tree_.File("dst/old.txt");
    const std::string hint =
        "実行される内容は --dry-run を付けると、何も変更せずに確認できます。\n";
    const std::vector<std::string> args = {
        "--mirror", tree_.Path("src"), tree_.Path("dst"), "--report", "none", "--max-delete", "0"};
    EXPECT_EQ(Run(args), 3);
    const std::string err = err_.str();
    ASSERT_GE(err.size(), hint.size());
    EXPECT_EQ(err.substr(err.size() - hint.size()), hint) << err;
    EXPECT_EQ(err.find(hint), err.size() - hint.size()) << "said once";
    EXPECT_TRUE(TempTree::Exists(tree_.Path("dst/old.txt")));

    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    EXPECT_EQ(Run(dry), 0);
    EXPECT_EQ(err_.str().find(hint), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace vandrel::cli

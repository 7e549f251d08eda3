/*
 * Drives the command line inside the test process, from argument parsing to exit status, against
 * real folders and a settings file on disk. The fixture builds a new tree for each test, and a
 * helper turns a list of arguments into a status and the text of both output streams. The tests
 * then compare folder listings and file bytes with what the run should have left behind. Profiles
 * that must not be chosen point at a separate decoy folder, so picking the wrong one shows up as a
 * change there.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// A status of -1 means that the parser rejected the arguments: nothing ran, and err holds the
// parser's message. Any other status comes from the run itself, so a test can tell a refused
// option (-1) from a profile that could not start (2).
Result RunVandrel(const std::vector<std::string>& args) {
    std::string error;
    const std::optional<cli::Arguments> arguments = cli::ParseArguments(args, error);
    if (!arguments) {
        return {-1, "", error};
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::RunCommandLine(*arguments, out, err, false);
    return {status, out.str(), err.str()};
}

// A source tree, a stale destination and a settings file written by hand in which the wanted
// profile comes after one whose name differs only in letter case and before a second of the
// same name.
class RunProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.File("src/a.txt", "alpha");
        folder_.File("src/sub/b.txt", "beta");
        folder_.File("dst/stale.txt", "old");
        folder_.File("decoy/keep.txt", "keep");
        // extra is pasted in as whole lines and must end with a newline, because the next section
        // header follows directly. section(3, "Quiet", "dst", "ReportFile=0\n") yields [3], the
        // three common keys and then ReportFile=0.
        const auto section = [&](int index, const std::string& name, const std::string& to,
                                 const std::string& extra) {
            return "[" + std::to_string(index) + "]\nProfileName=" + name +
                   "\nFromPath=" + folder_.Path("src") + "\nToPath=" + folder_.Path(to) + "\n" +
                   extra;
        };
        // Number must agree with the sections that follow, here 4 for [0] to [3]. Only sections 1
        // and 3 write to dst; 0 and 2 lead to the decoy.
        settings_ = folder_.File("conf/Vandrel.ini",
                                 "; profiles for the nightly job\n[Profile]\nNumber=4\n" +
                                     section(0, "nightly", "decoy", "") +
                                     section(1, "Nightly", "dst", "ReportFile=2\n") +
                                     section(2, "Nightly", "decoy", "") +
                                     section(3, "Quiet", "dst", "ReportFile=0\n"));
        // Kept as raw bytes, so that even a rewrite which only dropped the leading comment line
        // would be noticed.
        settingsBytes_ = TempTree::Read(folder_.Path("conf/Vandrel.ini"));
    }

    void ExpectDecoyAndSettingsUntouched() {
        // Mirroring src into the decoy would remove keep.txt and add a.txt, so this one listing
        // catches both effects.
        EXPECT_EQ(TempTree::Listing(folder_.Path("decoy")), "keep.txt\n");
        EXPECT_EQ(TempTree::Read(folder_.Path("conf/Vandrel.ini")), settingsBytes_);
    }

    TempTree folder_;
    std::string settings_;
    std::string settingsBytes_;
};

TEST_F(RunProfile, RunsTheFirstProfileOfExactlyThatName) {
    // The text of an earlier report has to be there before the run, or appending could not be told
    // from overwriting.
    folder_.File("conf/Report.txt", "earlier run\r\n");
    const Result result = RunVandrel({"--run", "Nightly", "--settings", settings_});
    EXPECT_EQ(result.status, 0) << result.err;
    // stale.txt is gone because the source has no such file. The listing descends into subfolders
    // and marks them with a final '/'.
    EXPECT_EQ(TempTree::Listing(folder_.Path("dst")), "a.txt\nsub/\nsub/b.txt\n");
    EXPECT_EQ(TempTree::Read(folder_.Path("dst/a.txt")), "alpha");
    EXPECT_EQ(TempTree::Read(folder_.Path("dst/sub/b.txt")), "beta");
    ExpectDecoyAndSettingsUntouched();
    // ReportFile=2 appends to the report beside the settings file.
    const std::string report = TempTree::Read(folder_.Path("conf/Report.txt"));
    // rfind with position 0 can match only at the start, which makes this a prefix test: the old
    // text must still come first.
    EXPECT_EQ(report.rfind("earlier run\r\n", 0), 0u);
    EXPECT_NE(report.find(folder_.Path("dst/stale.txt")), std::string::npos) << report;
    EXPECT_NE(result.out.find(folder_.Path("src/a.txt")), std::string::npos) << result.out;
}

TEST_F(RunProfile, AnUnknownNameCannotStart) {
    // One name for each near miss: other letter case, a trailing space, an absent name and an
    // empty one. None may fall back to a similar profile.
    for (const char* name : {"NIGHTLY", "Nightly ", "Missing", ""}) {
        const Result result = RunVandrel({"--run", name, "--settings", settings_});
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_NE(result.err.find("no profile named \"" + std::string(name) + "\""),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(TempTree::Listing(folder_.Path("dst")), "stale.txt\n");
    // No Report.txt may appear, since the run ended before any mirroring.
    EXPECT_EQ(TempTree::Listing(folder_.Path("conf")), "Vandrel.ini\n");
    ExpectDecoyAndSettingsUntouched();
}

TEST_F(RunProfile, AMissingSettingsFileHasNoProfiles) {
    const Result result = RunVandrel({"--run", "Nightly", "--settings", folder_.Path("none.ini")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("no profile named"), std::string::npos) << result.err;
    // Looking up a profile must not create the settings file as a side effect.
    EXPECT_FALSE(TempTree::Exists(folder_.Path("none.ini")));
}

TEST_F(RunProfile, ASettingsFileThatCannotBeReadSaysSo) {
    // The path names a folder, so something exists there but cannot be read as a file. That must
    // give a different message from a missing file, which merely counts as having no profiles.
    const Result result = RunVandrel({"--run", "Nightly", "--settings", folder_.Path("conf")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
}

TEST_F(RunProfile, DryRunChangesNothing) {
    const Result result = RunVandrel({"--run", "Nightly", "--settings", settings_, "--dry-run"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The deletion is still announced, although the listing below shows that it was not carried
    // out.
    EXPECT_NE(result.out.find(folder_.Path("dst/stale.txt")), std::string::npos) << result.out;
    EXPECT_EQ(TempTree::Listing(folder_.Path("dst")), "stale.txt\n");
    // The chosen profile has ReportFile=2, yet a dry run leaves no report either.
    EXPECT_EQ(TempTree::Listing(folder_.Path("conf")), "Vandrel.ini\n");
    ExpectDecoyAndSettingsUntouched();
}

TEST_F(RunProfile, TheReportFileCanBeNamed) {
    const Result result = RunVandrel(
        {"--run", "Nightly", "--settings", settings_, "--report-file", folder_.Path("r.log")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(TempTree::Read(folder_.Path("r.log")).find(folder_.Path("src/a.txt")),
              std::string::npos);
    // The named file takes the place of the default report instead of being written in addition to
    // it.
    EXPECT_EQ(TempTree::Listing(folder_.Path("conf")), "Vandrel.ini\n");
}

TEST_F(RunProfile, ReportModeZeroWritesNoReport) {
    const Result result = RunVandrel({"--run", "Quiet", "--settings", settings_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TempTree::Listing(folder_.Path("dst")), "a.txt\nsub/\nsub/b.txt\n");
    EXPECT_EQ(TempTree::Listing(folder_.Path("conf")), "Vandrel.ini\n");
}

TEST_F(RunProfile, MirrorOptionsBelongToMirror) {
    const Result result =
        RunVandrel({"--run", "Nightly", "--settings", settings_, "--compare-size"});
    // This is the helper's own value for rejected arguments, so the refusal happens before the
    // profile is looked up.
    EXPECT_EQ(result.status, -1);
    EXPECT_NE(result.err.find("belong to --mirror"), std::string::npos) << result.err;
}

TEST_F(RunProfile, MirrorPutsItsReportBesideTheSettingsFile) {
    // No profile is named here; the settings path only decides where the report goes.
    const Result result =
        RunVandrel({"--mirror", folder_.Path("src"), folder_.Path("dst"), "--settings", settings_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(TempTree::Read(folder_.Path("conf/Report.txt")).find(folder_.Path("src/a.txt")),
              std::string::npos);
    EXPECT_EQ(TempTree::Read(folder_.Path("conf/Vandrel.ini")), settingsBytes_);
}

}  // namespace
}  // namespace vandrel

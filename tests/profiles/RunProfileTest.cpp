#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/profiles/TempFolder.h"

namespace vandrel {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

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
        folder_.Write("src/a.txt", "alpha");
        folder_.Write("src/sub/b.txt", "beta");
        folder_.Write("dst/stale.txt", "old");
        folder_.Write("decoy/keep.txt", "keep");
        settings_ = folder_.Write("conf/Vandrel.ini",
                                  "; profiles for the nightly job\n"
                                  "[Profile]\n"
                                  "Number=4\n"
                                  "[0]\n"
                                  "ProfileName=nightly\n"
                                  "FromPath=" +
                                      folder_.Path() +
                                      "src\n"
                                      "ToPath=" +
                                      folder_.Path() +
                                      "decoy\n"
                                      "[1]\n"
                                      "ProfileName=Nightly\n"
                                      "FromPath=" +
                                      folder_.Path() +
                                      "src\n"
                                      "ToPath=" +
                                      folder_.Path() +
                                      "dst\n"
                                      "ReportFile=2\n"
                                      "[2]\n"
                                      "ProfileName=Nightly\n"
                                      "FromPath=" +
                                      folder_.Path() +
                                      "src\n"
                                      "ToPath=" +
                                      folder_.Path() +
                                      "decoy\n"
                                      "[3]\n"
                                      "ProfileName=Quiet\n"
                                      "FromPath=" +
                                      folder_.Path() +
                                      "src\n"
                                      "ToPath=" +
                                      folder_.Path() +
                                      "dst\n"
                                      "ReportFile=0\n");
        settingsBytes_ = folder_.Read("conf/Vandrel.ini");
    }

    void ExpectDecoyAndSettingsUntouched() {
        EXPECT_EQ(folder_.Listing("decoy"), "keep.txt");
        EXPECT_EQ(folder_.Read("conf/Vandrel.ini"), settingsBytes_);
    }

    test::TempFolder folder_;
    std::string settings_;
    std::string settingsBytes_;
};

TEST_F(RunProfile, RunsTheFirstProfileOfExactlyThatName) {
    folder_.Write("conf/Report.txt", "earlier run\r\n");
    const Result result = RunVandrel({"--run", "Nightly", "--settings", settings_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(folder_.Listing("dst"), "a.txt sub");
    EXPECT_EQ(folder_.Read("dst/a.txt"), "alpha");
    EXPECT_EQ(folder_.Read("dst/sub/b.txt"), "beta");
    ExpectDecoyAndSettingsUntouched();
    // ReportFile=2 appends to the report beside the settings file.
    const std::string report = folder_.Read("conf/Report.txt");
    EXPECT_EQ(report.rfind("earlier run\r\n", 0), 0u);
    EXPECT_NE(report.find(folder_.Path() + "dst/stale.txt"), std::string::npos) << report;
    EXPECT_NE(result.out.find(folder_.Path() + "src/a.txt"), std::string::npos) << result.out;
}

TEST_F(RunProfile, AnUnknownNameCannotStart) {
    for (const char* name : {"NIGHTLY", "Nightly ", "Missing", ""}) {
        const Result result = RunVandrel({"--run", name, "--settings", settings_});
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_NE(result.err.find("no profile named \"" + std::string(name) + "\""),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(folder_.Listing("dst"), "stale.txt");
    EXPECT_EQ(folder_.Listing("conf"), "Vandrel.ini");
    ExpectDecoyAndSettingsUntouched();
}

TEST_F(RunProfile, AMissingSettingsFileHasNoProfiles) {
    const Result result = RunVandrel({"--run", "Nightly", "--settings", folder_ / "none.ini"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("no profile named"), std::string::npos) << result.err;
    EXPECT_FALSE(folder_.Exists("none.ini"));
}

TEST_F(RunProfile, ASettingsFileThatCannotBeReadSaysSo) {
    const Result result = RunVandrel({"--run", "Nightly", "--settings", folder_ / "conf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
}

TEST_F(RunProfile, DryRunChangesNothing) {
    const Result result = RunVandrel({"--run", "Nightly", "--settings", settings_, "--dry-run"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(folder_.Path() + "dst/stale.txt"), std::string::npos) << result.out;
    EXPECT_EQ(folder_.Listing("dst"), "stale.txt");
    EXPECT_EQ(folder_.Listing("conf"), "Vandrel.ini");
    ExpectDecoyAndSettingsUntouched();
}

TEST_F(RunProfile, TheReportFileCanBeNamed) {
    const Result result = RunVandrel(
        {"--run", "Nightly", "--settings", settings_, "--report-file", folder_ / "r.log"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(folder_.Read("r.log").find(folder_.Path() + "src/a.txt"), std::string::npos);
    EXPECT_EQ(folder_.Listing("conf"), "Vandrel.ini");
}

TEST_F(RunProfile, ReportModeZeroWritesNoReport) {
    const Result result = RunVandrel({"--run", "Quiet", "--settings", settings_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(folder_.Listing("dst"), "a.txt sub");
    EXPECT_EQ(folder_.Listing("conf"), "Vandrel.ini");
}

TEST_F(RunProfile, MirrorOptionsBelongToMirror) {
    const Result result =
        RunVandrel({"--run", "Nightly", "--settings", settings_, "--compare-size"});
    EXPECT_EQ(result.status, -1);
    EXPECT_NE(result.err.find("belong to --mirror"), std::string::npos) << result.err;
}

TEST_F(RunProfile, MirrorPutsItsReportBesideTheSettingsFile) {
    const Result result =
        RunVandrel({"--mirror", folder_ / "src", folder_ / "dst", "--settings", settings_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(folder_.Read("conf/Report.txt").find(folder_.Path() + "src/a.txt"),
              std::string::npos);
    EXPECT_EQ(folder_.Read("conf/Vandrel.ini"), settingsBytes_);
}

}  // namespace
}  // namespace vandrel

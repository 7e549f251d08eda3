#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "profiles/FileLocations.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

TEST(FileLocations, AWritableProgramFolderHoldsBothFiles) {
    TempTree program;
    TempTree user;
    const FileLocations locations =
        LocateFilesIn(WithSeparator(program.Path()), user.Path("vandrel/"), std::nullopt);
    EXPECT_EQ(locations.settingsFile, program.Path("Vandrel.ini"));
    EXPECT_EQ(locations.reportFile, program.Path("Report.txt"));
    EXPECT_EQ(locations.settingsFallback, "");
    EXPECT_FALSE(TempTree::Exists(user.Path("vandrel")));
}

// <prefix>/bin/ beside <prefix>/lib/vandrel/ is an installed program: its files go to the user's
// folder even when the program folder takes files, as /usr/bin does for root. A bin/ folder
// without lib/vandrel/ is an ordinary copy.
TEST(FileLocations, AnInstalledProgramKeepsItsFilesInTheUserFolder) {
    TempTree installed;
    const std::string bin = WithSeparator(installed.Dir("bin"));
    installed.Dir("lib/vandrel");
    ASSERT_TRUE(IsFolderWritable(bin));
    EXPECT_EQ(InstalledFilesFolder(bin), bin + "../lib/vandrel/");
    EXPECT_EQ(InstalledFilesFolder(""), "");
    TempTree user;
    const FileLocations locations = LocateFilesIn(bin, user.Path("vandrel/"), std::nullopt);
    EXPECT_EQ(locations.settingsFile, user.Path("vandrel/Vandrel.ini"));
    EXPECT_EQ(locations.reportFile, user.Path("vandrel/Report.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(user.Path("vandrel")));

    TempTree copied;
    const std::string copiedBin = WithSeparator(copied.Dir("bin"));
    copied.Dir("lib/other");
    EXPECT_EQ(LocateFilesIn(copiedBin, user.Path("vandrel/"), std::nullopt).settingsFile,
              copiedBin + "Vandrel.ini");
}

TEST(FileLocations, OtherwiseTheUserFolderIsCreatedAndUsed) {
    TempTree program;
    TempTree user;
    // A program folder that cannot take a file: it does not exist (a read-only one behaves the
    // same, but root may write anywhere).
    const FileLocations locations =
        LocateFilesIn(program.Path("gone/"), user.Path("config/vandrel/"), std::nullopt);
    EXPECT_EQ(locations.settingsFile, user.Path("config/vandrel/Vandrel.ini"));
    EXPECT_EQ(locations.reportFile, user.Path("config/vandrel/Report.txt"));
    // The profiles of the program folder's file are read while the per-user file is missing.
    EXPECT_EQ(locations.settingsFallback, program.Path("gone/Vandrel.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(user.Path("config/vandrel")));
}

TEST(FileLocations, ASettingsFileGivenTakesTheReportBesideIt) {
    TempTree program;
    const FileLocations given = LocateFilesIn(WithSeparator(program.Path()), "/nonexistent/",
                                              std::string("/etc/jobs/nightly.ini"));
    EXPECT_EQ(given.settingsFile, "/etc/jobs/nightly.ini");
    EXPECT_EQ(given.reportFile, "/etc/jobs/Report.txt");
    EXPECT_EQ(given.settingsFallback, "");
    const FileLocations bare =
        LocateFilesIn(WithSeparator(program.Path()), "", std::string("mine.ini"));
    EXPECT_EQ(bare.settingsFile, "mine.ini");
    EXPECT_EQ(bare.reportFile, "Report.txt");
    const FileLocations unknownProgram = LocateFilesIn("", "", std::string("a/b.ini"));
    EXPECT_EQ(unknownProgram.settingsFile, "a/b.ini");
    EXPECT_EQ(unknownProgram.reportFile, "a/Report.txt");
}

TEST(FileLocations, AnUnknownProgramFolderMeansNoSettingsFile) {
    const FileLocations locations = LocateFilesIn("", "/home/x/.config/vandrel/", std::nullopt);
    EXPECT_EQ(locations.settingsFile, "");
    EXPECT_EQ(locations.reportFile, "Report.txt");
}

TEST(FileLocations, TheRunningProgramsFolderIsTheDefault) {
    const std::string program = ProgramFolder();
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(IsFolderWritable(program));  // the build folder
    EXPECT_EQ(LocateFiles(std::nullopt).settingsFile, program + "Vandrel.ini");
    EXPECT_EQ(LocateFiles(std::string("/x/y.ini")).reportFile, "/x/Report.txt");
}

TEST(IsFolderWritable, NeedsAnExistingFolder) {
    TempTree folder;
    folder.File("file", "x");
    EXPECT_TRUE(IsFolderWritable(folder.Path()));
    EXPECT_FALSE(IsFolderWritable(folder.Path("missing/")));
    EXPECT_FALSE(IsFolderWritable(folder.Path("file")));
}

}  // namespace
}  // namespace vandrel

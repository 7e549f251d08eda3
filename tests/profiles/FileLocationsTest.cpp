#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "engine/FileIo.h"
#include "profiles/FileLocations.h"
#include "tests/profiles/TempFolder.h"

namespace vandrel {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(FileLocations, AWritableProgramFolderHoldsBothFiles) {
    test::TempFolder program;
    test::TempFolder user;
    const FileLocations locations = LocateFilesIn(program.Path(), user / "vandrel/", std::nullopt);
    EXPECT_EQ(locations.settingsFile, program / "Vandrel.ini");
    EXPECT_EQ(locations.reportFile, program / "Report.txt");
    EXPECT_FALSE(user.Exists("vandrel"));
}

TEST(FileLocations, OtherwiseTheUserFolderIsCreatedAndUsed) {
    test::TempFolder program;
    test::TempFolder user;
    // A program folder that cannot take a file: it does not exist (a read-only one behaves the
    // same, but root may write anywhere).
    const FileLocations locations =
        LocateFilesIn(program / "gone/", user / "config/vandrel/", std::nullopt);
    EXPECT_EQ(locations.settingsFile, user / "config/vandrel/Vandrel.ini");
    EXPECT_EQ(locations.reportFile, user / "config/vandrel/Report.txt");
    EXPECT_TRUE(std::filesystem::is_directory(user / "config/vandrel"));
    EXPECT_EQ(std::filesystem::status(user / "config/vandrel").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(FileLocations, ASettingsFileGivenTakesTheReportBesideIt) {
    test::TempFolder program;
    const FileLocations given =
        LocateFilesIn(program.Path(), "/nonexistent/", std::string("/etc/jobs/nightly.ini"));
    EXPECT_EQ(given.settingsFile, "/etc/jobs/nightly.ini");
    EXPECT_EQ(given.reportFile, "/etc/jobs/Report.txt");
    const FileLocations bare = LocateFilesIn(program.Path(), "", std::string("mine.ini"));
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

TEST(UserSettingsFolder, FollowsTheBaseDirectoryRules) {
    const ScopedEnvironment home("HOME", "/home/someone");
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(UserSettingsFolder(), "/srv/config/vandrel/");
    }
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(UserSettingsFolder(), "/home/someone/.config/vandrel/");
    }
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(UserSettingsFolder(), "/home/someone/.config/vandrel/");
    }
}

TEST(IsFolderWritable, NeedsAnExistingFolder) {
    test::TempFolder folder;
    folder.Write("file", "x");
    EXPECT_TRUE(IsFolderWritable(folder.Path()));
    EXPECT_FALSE(IsFolderWritable(folder / "missing/"));
    EXPECT_FALSE(IsFolderWritable(folder / "file"));
}

}  // namespace
}  // namespace vandrel

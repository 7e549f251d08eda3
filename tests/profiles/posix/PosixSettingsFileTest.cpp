// What the settings file does on POSIX file systems: permissions, symbolic links, the
// per-user folder's rules and a real full disk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "base/ErrorText.h"
#include "base/FileIo.h"
#include "profiles/FileLocations.h"
#include "profiles/ProfileStore.h"
#include "support/TempTree.h"
#include "support/posix/ScopedEnvironment.h"

namespace vandrel {
namespace {

using testing::ScopedEnvironment;
using testing::TempTree;

// The two paths need not exist, because these tests only store and load the profile and never run
// it.
ProfileList OneProfile(const std::string& name) {
    MirrorProfile profile;
    profile.name = name;
    profile.source = "/src";
    profile.destination = "/dst";
    ProfileList profiles;
    profiles.AddTail(profile);
    return profiles;
}

TEST(PosixSettingsFile, ASavedFileKeepsItsPermissionsAndItsLink) {
    TempTree folder;
    const std::string real = folder.File("real.ini", "; mine\r\n[Profile]\r\nNumber=0\r\n");
    // 0640 is neither 0600 nor the common default 0644, so a newly created file that did not take
    // over the mode would be noticed.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // A relative link target is resolved against the folder that holds the link, so this points at
    // real.ini beside it.
    ASSERT_EQ(symlink("real.ini", folder.Path("Vandrel.ini").c_str()), 0);
    std::string error;
    ASSERT_TRUE(ProfileStore(folder.Path("Vandrel.ini")).SaveProfiles(OneProfile("A"), error))
        << error;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path("Vandrel.ini")));
    // Read through the real name, to show that the save went to the link's target. The
    // hand-written comment stays first, Number goes from 0 to 1 and section [0] follows.
    EXPECT_EQ(TempTree::Read(real).rfind(
                  "; mine\r\n[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=A\r\n", 0),
              0u);
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Exactly these two names also means that no temporary file was left behind.
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini\nreal.ini\n");
}

TEST(PosixSettingsFile, AnUnchangedFileIsNotReplaced) {
    TempTree folder;
    const ProfileStore store(folder.Path("Vandrel.ini"));
    std::string error;
    ASSERT_TRUE(store.SaveProfiles(OneProfile("A"), error)) << error;
    struct stat before {};
    ASSERT_EQ(stat(store.Path().c_str(), &before), 0);
    ProfileList loaded;
    ASSERT_TRUE(store.LoadProfiles(loaded, error));
    ASSERT_TRUE(store.SaveProfiles(loaded, error)) << error;
    struct stat after {};
    ASSERT_EQ(stat(store.Path().c_str(), &after), 0);
    // The inode number identifies the file itself, not its name. The same number after the second
    // save shows that writing back what was just loaded did not put a new file in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A change replaces the file by a new one.
    ASSERT_TRUE(store.SaveProfiles(OneProfile("B"), error)) << error;
    ASSERT_EQ(stat(store.Path().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// Real failures of the settings file carry the failing step and errno from the file layer.
TEST(PosixSettingsFile, AFailureCarriesItsStepAndNativeCode) {
    TempTree folder;
    // Creating a file inside makes folder.ini a folder, which gives the two refused cases below a
    // path that exists but is no file.
    folder.File("folder.ini/inside", "x");
    const std::string locked = folder.File("locked.ini", "[Profile]\r\nNumber=0\r\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    struct Case {
        std::string path;
        bool save;
        FileError cause;
    };
    // The first case shows that saving does not create missing parent folders. The refused cases
    // carry code 0 instead of an errno, for loading and saving alike.
    const Case cases[] = {
        {folder.Path("no/such/Vandrel.ini"), true, FileError(FileStep::Open, ENOENT)},
        {folder.Path("folder.ini"), false, FileError(FileStep::Refused, 0)},
        {folder.Path("folder.ini"), true, FileError(FileStep::Refused, 0)},
        {locked, false, FileError(FileStep::Open, EACCES)},
    };
    for (const Case& c : cases) {
        if (c.cause.code() == EACCES && geteuid() == 0) {
            continue;  // root reads a file without permission bits
        }
        const ProfileStore store(c.path);
        std::string error;
        FileError cause;
        ProfileList profiles;
        // Only the chosen branch of the conditional is evaluated, so each case performs one
        // operation and cause belongs to it.
        EXPECT_FALSE(c.save ? store.SaveProfiles(OneProfile("A"), error, cause)
                            : store.LoadProfiles(profiles, error, cause))
            << c.path;
        EXPECT_EQ(cause, c.cause) << c.path << ": " << error;
    }
}

TEST(PosixSettingsFile, TheUserFolderFollowsTheBaseDirectoryRules) {
    // HOME stays fixed for all three blocks, so the expected fallback path is known whatever
    // account runs the test.
    const ScopedEnvironment home("HOME", "/home/someone");
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(UserSettingsFolder(), "/srv/config/vandrel/");
    }
    {
        // A relative value is to be ignored.
        const ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(UserSettingsFolder(), "/home/someone/.config/vandrel/");
    }
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(UserSettingsFolder(), "/home/someone/.config/vandrel/");
    }
}

TEST(PosixSettingsFile, TheUserFolderIsCreatedPrivate) {
    TempTree user;
    // gone/ is never created, so the program folder cannot be used and the per-user folder is
    // chosen. Locating the files is also what creates that folder, before anything is saved.
    const FileLocations locations =
        LocateFilesIn(user.Path("gone/"), user.Path("config/vandrel/"), std::nullopt);
    EXPECT_EQ(locations.settingsFile, user.Path("config/vandrel/Vandrel.ini"));
    struct stat st {};
    ASSERT_EQ(stat(user.Path("config").c_str(), &st), 0);
    // Both levels are checked, because config had to be created as well as vandrel inside it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(user.Path("config/vandrel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Runs only on a small empty file system of its own: full_disk.sh mounts a tmpfs in a private
// mount namespace and names it in VANDREL_FULL_DISK_DIR.
TEST(FullDisk, SavingOnAFullDiskKeepsTheOldFile) {
    const char* folderVariable = getenv("VANDREL_FULL_DISK_DIR");
    if (folderVariable == nullptr) {
        GTEST_SKIP() << "needs a small file system of its own (see full_disk.sh)";
    }
    const std::string folder = std::string(folderVariable) + "/";
    const std::string path = folder + "Vandrel.ini";
    const std::string before = "[Profile]\r\nNumber=0\r\n";
    {
        // Written with plain stdio and not through the store, so the old content is known byte for
        // byte.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(before.c_str(), file);
        std::fclose(file);
    }
    // Fill what is left of the disk.
    std::FILE* filler = std::fopen((folder + "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    // Without the flush, fwrite could report success while the block was still in the stdio
    // buffer. The loop ends at the first block that does not reach the file system.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);

    // The paths alone take 208 + 213 = 421 bytes for each profile, about 21,000 for fifty. That is
    // more than five blocks of 4096, so the new file cannot slip into a small remainder that the
    // filler left.
    ProfileList profiles;
    for (int i = 0; i < 50; ++i) {
        MirrorProfile profile;
        profile.name = "profile " + std::to_string(i);
        profile.source = "/source/" + std::string(200, 's');
        profile.destination = "/destination/" + std::string(200, 'd');
        profiles.AddTail(profile);
    }
    const ProfileStore store(path);
    std::string error;
    FileError cause;
    EXPECT_FALSE(store.SaveProfiles(profiles, error, cause));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    // The native code of the step that failed, and the text the window shows for it.
    EXPECT_EQ(cause.code(), static_cast<std::uint32_t>(ENOSPC)) << error;
    // Which step first sees the full disk depends on buffering and on the file system, so any of
    // the three is accepted.
    EXPECT_TRUE(cause.step() == FileStep::Write || cause.step() == FileStep::Flush ||
                cause.step() == FileStep::Close)
        << error;
    EXPECT_EQ(ErrorText(cause), "ディスクの空き容量が不足しています");
    EXPECT_EQ(TempTree::Read(path), before);
    EXPECT_EQ(TempTree::Listing(folder), "Vandrel.ini\nfiller\n");  // no temporary file

    // With the space freed, the same store must succeed, which shows that the failed save left
    // nothing behind that blocks a later one.
    std::filesystem::remove(folder + "filler");
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    ProfileList loaded;
    ASSERT_TRUE(store.LoadProfiles(loaded, error));
    EXPECT_EQ(loaded.Count(), 50u);
}

// A program folder that really cannot be written (a read-only mount, or permission bits for a
// user other than root), prepared by posix/read_only_program.sh: its Vandrel.ini is read while
// the per-user file is missing, and a save goes to the per-user file.
TEST(ReadOnlyProgramFolder, ItsProfilesLoadAndSavesGoToThePerUserFile) {
    const char* program = getenv("VANDREL_READ_ONLY_PROGRAM");
    const char* user = getenv("VANDREL_USER_FOLDER");
    // Both variables are needed, so a run with only one of them set is skipped too.
    if (program == nullptr || user == nullptr) {
        GTEST_SKIP() << "runs through posix/read_only_program.sh";
    }
    const std::string programFolder = std::string(program) + "/";
    const std::string userFolder = std::string(user) + "/";
    // Precondition for the rest: in a writable program folder the test would prove nothing about
    // the fallback.
    ASSERT_FALSE(IsFolderWritable(programFolder));
    const std::string programBytes = TempTree::Read(programFolder + "Vandrel.ini");

    const FileLocations locations = LocateFilesIn(programFolder, userFolder, std::nullopt);
    EXPECT_EQ(locations.settingsFile, userFolder + "Vandrel.ini");
    EXPECT_EQ(locations.settingsFallback, programFolder + "Vandrel.ini");
    // Built from the locations and not from a single path, so that the store also knows the
    // fallback file to read.
    const ProfileStore store(locations);
    ProfileList profiles;
    std::string error;
    ASSERT_TRUE(store.LoadProfiles(profiles, error)) << error;
    ASSERT_EQ(profiles.Count(), 1u);
    EXPECT_EQ(profiles.ElementAt(0)->name, "Daily");

    // A copy of the loaded profile with only the name changed, so the second entry is otherwise as
    // valid as the first.
    MirrorProfile weekly = *profiles.ElementAt(0);
    weekly.name = "Weekly";
    profiles.AddTail(weekly);
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    EXPECT_EQ(TempTree::Read(programFolder + "Vandrel.ini"), programBytes);
    ProfileList again;
    // The files are located afresh, as at a new start. The per-user file now exists and must win
    // over the program folder's: reading the old file would give one profile, not two.
    ASSERT_TRUE(ProfileStore(LocateFilesIn(programFolder, userFolder, std::nullopt))
                    .LoadProfiles(again, error))
        << error;
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again.ElementAt(1)->name, "Weekly");
}

}  // namespace
}  // namespace vandrel

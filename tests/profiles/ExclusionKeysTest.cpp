/*
 * Checks how optional profile keys (Exclude, DeleteExcluded, CopyOlder, ConfirmPlan, Versions,
 * KeepDays) pass between the settings file and MirrorProfile. Each test puts the same older file
 * into a folder, loads it through ProfileStore, and compares fields, saved bytes or a second load.
 * Load and Save convert between the ProfileList the store takes and a vector the tests can index
 * and compare. One rule runs through the saving tests: a key at its default is not added to a
 * section that lacks it, but a key the section already holds is rewritten in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/ProfileStore.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

// Section [0] lacks every optional key and has the foreign key Colour as its last line; section
// [1] holds Exclude and DeleteExcluded. The tests search for text next to these lines, so their
// order and the CRLF ends matter.
const std::string kOlderFile =
    "[Profile]\r\n"
    "Number=2\r\n"
    "[0]\r\n"
    "ProfileName=Daily\r\n"
    "FromPath=/home/me/work\r\n"
    "ToPath=/media/backup/work\r\n"
    "ChrBigSmall=0\r\n"
    "FileSize=0\r\n"
    "SubDir=0\r\n"
    "ReportFile=1\r\n"
    "Colour=blue\r\n"
    "[1]\r\n"
    "ProfileName=Photos\r\n"
    "FromPath=/home/me/Photos\r\n"
    "ToPath=/media/backup/Photos\r\n"
    "ChrBigSmall=1\r\n"
    "FileSize=0\r\n"
    "SubDir=0\r\n"
    "ReportFile=2\r\n"
    "Exclude=~$*|*.tmp|Photos/raw/|.~lock.*#\r\n"
    "DeleteExcluded=1\r\n";

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failed load the caller still gets whatever the list holds.
std::vector<MirrorProfile> Load(const std::string& path) {
    ProfileList list;
    std::string error;
    EXPECT_TRUE(ProfileStore(path).LoadProfiles(list, error)) << error;
    return std::vector<MirrorProfile>(list.begin(), list.end());
}

// Opens a new ProfileStore for each call, so nothing but the file itself carries over from one
// save to the next.
void Save(const std::string& path, const std::vector<MirrorProfile>& profiles) {
    ProfileList list;
    for (const MirrorProfile& profile : profiles) {
        list.AddTail(profile);
    }
    std::string error;
    EXPECT_TRUE(ProfileStore(path).SaveProfiles(list, error)) << error;
}

TEST(ExclusionKeysTest, ReadsThePatternsAndAProfileWithoutThemHasNone) {
    TempTree folder;
    const std::string path = folder.File("Vandrel.ini", kOlderFile);
    const std::vector<MirrorProfile> profiles = Load(path);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_TRUE(profiles[0].exclusions.empty());
    EXPECT_EQ(profiles[0].deleteExcluded, 0);
    // The value is split at each bar: "~$*|*.tmp|Photos/raw/|.~lock.*#" gives four patterns in
    // file order, with the trailing slash and the # kept.
    EXPECT_EQ(profiles[1].exclusions,
              (std::vector<std::string>{"~$*", "*.tmp", "Photos/raw/", ".~lock.*#"}));
    EXPECT_EQ(profiles[1].deleteExcluded, 1);
    EXPECT_EQ(profiles[1].Exclusions().excluded, ExcludedEntries::Deleted);
}

TEST(ExclusionKeysTest, AnUnchangedSaveKeepsTheFileAndForeignKeysStay) {
    TempTree folder;
    const std::string path = folder.File("Vandrel.ini", kOlderFile);
    ProfileList list;
    for (const MirrorProfile& profile : Load(path)) {
        list.AddTail(profile);
    }
    std::string error;
    ASSERT_TRUE(ProfileStore(path).SaveProfiles(list, error)) << error;
    // The whole file is compared, so an Exclude or DeleteExcluded line added to [0], or a lost
    // Colour line, would fail here.
    EXPECT_EQ(TempTree::Read(path), kOlderFile);
}

TEST(ExclusionKeysTest, WritesAndClearsThePatterns) {
    TempTree folder;
    const std::string path = folder.File("Vandrel.ini", kOlderFile);
    std::vector<MirrorProfile> profiles = Load(path);
    // Profile 0 gains a key its section lacks, while profile 1 drops values its section holds; the
    // two take different paths through the save.
    profiles[0].exclusions = {"Thumbs.db", "build/"};
    profiles[1].exclusions.clear();
    profiles[1].deleteExcluded = 0;
    ProfileList list;
    for (const MirrorProfile& profile : profiles) {
        list.AddTail(profile);
    }
    std::string error;
    ASSERT_TRUE(ProfileStore(path).SaveProfiles(list, error)) << error;
    const std::string text = TempTree::Read(path);
    // The new key lands after Colour, the last key of [0]. [1] follows at once, which also shows
    // that DeleteExcluded, still 0 and absent from the section, was not written.
    EXPECT_NE(text.find("Colour=blue\r\nExclude=Thumbs.db|build/\r\n[1]"), std::string::npos)
        << text;
    // Clearing empties the value and writes 0 instead of removing the lines.
    EXPECT_NE(text.find("ReportFile=2\r\nExclude=\r\nDeleteExcluded=0\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(Load(path), profiles);

    // A file without the keys gains none for a profile without patterns.
    const std::string plain = folder.File("Plain.ini");
    // Profile 1 has no patterns by now and the target file does not exist, so there is no old key
    // to clear.
    ProfileList one;
    one.AddTail(profiles[1]);
    ASSERT_TRUE(ProfileStore(plain).SaveProfiles(one, error)) << error;
    EXPECT_EQ(TempTree::Read(plain).find("Exclude"), std::string::npos);
}

// The window shows no control for it: the profile carries it, written only when set, and an
// older program reading the file ignores the key.
TEST(CopyOlderKeyTest, IsReadWrittenOnlyWhenSetAndCleared) {
    TempTree folder;
    const std::string path = folder.File("Vandrel.ini", kOlderFile);
    std::vector<MirrorProfile> profiles = Load(path);
    EXPECT_EQ(profiles[0].copyOlder, 0);
    EXPECT_EQ(profiles[0].Options().copyOlder, 0);
    profiles[1].copyOlder = 1;
    const auto save = [&] { Save(path, profiles); };
    save();
    const std::string text = TempTree::Read(path);
    // The first and last match are the same, so the key occurs at most once: profile 0 got none.
    // The next check shows that it is there, after the last key of [1].
    EXPECT_EQ(text.find("CopyOlder"), text.rfind("CopyOlder")) << text;
    EXPECT_NE(text.find("DeleteExcluded=1\r\nCopyOlder=1\r\n"), std::string::npos) << text;
    EXPECT_EQ(Load(path), profiles);
    EXPECT_EQ(Load(path)[1].Options().copyOlder, 1);

    profiles[1].copyOlder = 0;
    save();
    // The section now holds the key, so going back to the default writes 0 over the 1.
    EXPECT_NE(TempTree::Read(path).find("CopyOlder=0\r\n"), std::string::npos);
    EXPECT_EQ(Load(path), profiles);
}

// 実行前に確認する: read, written only when set (so an unchanged file stays byte for byte, as
// above), and written as 0 to clear one the file holds.
TEST(ConfirmPlanKeyTest, IsReadWrittenOnlyWhenSetAndCleared) {
    TempTree folder;
    const std::string path = folder.File("Vandrel.ini", kOlderFile);
    std::vector<MirrorProfile> profiles = Load(path);
    EXPECT_EQ(profiles[0].confirmPlan, 0);
    profiles[0].confirmPlan = 1;
    const auto save = [&] { Save(path, profiles); };
    save();
    const std::string text = TempTree::Read(path);
    EXPECT_EQ(text.find("ConfirmPlan"), text.rfind("ConfirmPlan")) << text;
    // Only profile 0 is set, so the key must stand between Colour and the header of [1].
    EXPECT_NE(text.find("Colour=blue\r\nConfirmPlan=1\r\n[1]"), std::string::npos) << text;
    EXPECT_EQ(Load(path), profiles);

    profiles[0].confirmPlan = 0;
    save();
    EXPECT_NE(TempTree::Read(path).find("ConfirmPlan=0\r\n"), std::string::npos);
    EXPECT_EQ(Load(path), profiles);
}

// Written only when they differ from the default (or to clear what the section holds), so a
// file of an earlier version stays byte for byte; the window shows no control for them.
TEST(VersionKeysTest, AreReadAndWrittenOnlyWhenTheyDifferFromTheDefault) {
    TempTree folder;
    const std::string path = folder.File("Vandrel.ini", kOlderFile);
    std::vector<MirrorProfile> profiles = Load(path);
    EXPECT_EQ(profiles[0].versions, 1);
    EXPECT_EQ(profiles[0].keepDays, 30);
    EXPECT_EQ(profiles[0].Options().versions, 1);
    EXPECT_EQ(profiles[0].Options().keepDays, 30);
    const auto save = [&] { Save(path, profiles); };
    save();
    // Values of 1 and 30 came from missing keys, and saving them must not write those keys.
    EXPECT_EQ(TempTree::Read(path), kOlderFile);

    profiles[1].versions = 0;
    profiles[1].keepDays = 7;
    save();
    const std::string text = TempTree::Read(path);
    // Both values now differ from their defaults. Here 0 is the unusual value for Versions, unlike
    // the flags above, whose default is 0.
    EXPECT_NE(text.find("Versions=0\r\nKeepDays=7\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Versions"), text.rfind("Versions")) << text;
    EXPECT_EQ(Load(path), profiles);
    EXPECT_EQ(Load(path)[1].Options().versions, 0);
    EXPECT_EQ(Load(path)[1].Options().keepDays, 7);

    profiles[1].versions = 1;
    profiles[1].keepDays = 30;
    save();
    // Back at the defaults, but the section holds both keys, so they are overwritten with 1 and 30
    // and not left at 0 and 7.
    EXPECT_NE(TempTree::Read(path).find("Versions=1\r\nKeepDays=30\r\n"), std::string::npos);
    EXPECT_EQ(Load(path), profiles);
}

}  // namespace
}  // namespace vandrel

// The one writer that replaces a whole file (the settings, the report's turn into UTF-8): the
// old file stays whole until the new one is complete, and the only other file it ever leaves
// in the folder, while it writes, carries the temporary name that the next run recognises.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "base/ReplacementFile.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

// The names in `folder` other than `except`.
std::vector<std::string> OtherNames(const std::string& folder, const std::string& except) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(testing::FromUtf8(folder))) {
        const std::string name = testing::Utf8(entry.path().filename());
        if (name != except) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(ReplacementFile, WritesUnderTheTemporaryNameAndReplacesOnlyOnCommit) {
    TempTree folder;
    const std::string target = folder.File("Vandrel.ini", "old");
    ReplacementFile file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_TRUE(file.Append("new "));
    ASSERT_TRUE(file.Append("text"));
    const std::vector<std::string> during = OtherNames(folder.Path(), "Vandrel.ini");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(IsTemporaryFileName(during[0])) << during[0];
    EXPECT_EQ(TempTree::Read(target), "old");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(TempTree::Read(target), "new text");
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini\n");
}

TEST(ReplacementFile, OneNeverCommittedLeavesTheOldFileAndNothingElse) {
    TempTree folder;
    const std::string target = folder.File("Report.txt", "old");
    {
        ReplacementFile file;
        ASSERT_TRUE(file.Create(target));
        ASSERT_TRUE(file.Append("half"));
        ASSERT_TRUE(file.Flush());
    }
    EXPECT_EQ(TempTree::Read(target), "old");
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Report.txt\n");
}

TEST(ReplacementFile, ANewTargetIsCreatedAndAKeptHandleStaysOpen) {
    TempTree folder;
    const std::string target = folder.Path("Report.txt");
    ReplacementFile file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_TRUE(file.Append("first"));
    ASSERT_TRUE(file.Commit(ReplacementFile::AfterCommit::KeepOpen));
    EXPECT_FALSE(file.Append("late")) << "a committed file takes nothing more through the writer";
    FileHandle kept = file.TakeHandle();
    EXPECT_TRUE(kept.IsOpen());
    EXPECT_NE(kept.Native(), FileHandle::kNoNative);
    // Windows lets no reader in beside the handle's right to delete.
    EXPECT_TRUE(kept.Close());
    EXPECT_EQ(TempTree::Read(target), "first");
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Report.txt\n");
}

TEST(ReplacementFile, AFolderInTheTargetsPlaceIsRefusedAndKept) {
    TempTree folder;
    folder.File("Vandrel.ini/inside", "x");
    ReplacementFile file;
    EXPECT_EQ(file.Create(folder.Path("Vandrel.ini")), FileError(FileStep::Refused, 0));
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini/\nVandrel.ini/inside\n");
}

TEST(ReplacementFile, AMissingFolderFailsTheOpenWithItsNativeCode) {
    TempTree folder;
    ReplacementFile file;
    const FileError error = file.Create(folder.Path("missing/Vandrel.ini"));
    EXPECT_EQ(error.step(), FileStep::Open);
    EXPECT_NE(error.code(), 0u);
}

}  // namespace
}  // namespace vandrel

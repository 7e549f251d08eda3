// Cases that need folders only the unix side can make, prepared by prepared_under_wine.sh:
//   VANDREL_EMPTY_DRIVE   a drive letter ("Q:") mapped to an empty folder
//   VANDREL_LINK_FOLDER   a folder holding "real" (a folder) and "link" (a unix link to a
//                         folder outside it, which Wine shows as a folder link)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {
namespace {

std::string Prepared(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A drive root has no dot entries: the search of an empty drive finds nothing at all, which
// still is an empty folder. A missing folder on it fails as before.
TEST(PreparedFolders, AnEmptyDriveRootListsAsEmpty) {
    const std::string drive = Prepared("VANDREL_EMPTY_DRIVE");
    ASSERT_FALSE(drive.empty()) << "run through prepared_under_wine.sh";
    std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    std::vector<DirectoryEntry> entries;
    EXPECT_TRUE(fileSystem->ListDirectory(drive + "\\", entries));
    EXPECT_TRUE(fileSystem->ListDirectory(drive, entries));
    EXPECT_TRUE(entries.empty());
    FileHandle root = fileSystem->OpenDirectory(drive + "\\");
    ASSERT_TRUE(root.IsOpen());
    EXPECT_TRUE(fileSystem->ListDirectoryAt(root, entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(fileSystem->ListDirectory(drive + "\\missing", entries));
    EXPECT_FALSE(fileSystem->OpenSubdirectory(root, "missing").IsOpen());
}

// A link to a folder is never opened as a folder, neither from its parent's handle nor by
// its path; the real folder beside it is.
TEST(PreparedFolders, AFolderLinkIsNeverOpened) {
    const std::string folder = Prepared("VANDREL_LINK_FOLDER");
    ASSERT_FALSE(folder.empty()) << "run through prepared_under_wine.sh";
    std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    FileHandle parent = fileSystem->OpenDirectory(folder);
    ASSERT_TRUE(parent.IsOpen());
    EXPECT_TRUE(fileSystem->OpenSubdirectory(parent, "real").IsOpen());
    EXPECT_FALSE(fileSystem->OpenSubdirectory(parent, "link").IsOpen());
    EXPECT_FALSE(fileSystem->OpenDirectory(folder + "\\link").IsOpen());
    EXPECT_FALSE(fileSystem->OpenDirectory(folder + "\\link\\").IsOpen());
    EXPECT_TRUE(fileSystem->IsLink(folder + "\\link"));
}

}  // namespace
}  // namespace vandrel

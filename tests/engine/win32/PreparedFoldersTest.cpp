// Cases that need folders only the unix side can make, prepared by prepared_under_wine.sh:
//   VANDREL_EMPTY_DRIVE   a drive letter ("Q:") mapped to an empty folder
//   VANDREL_LINK_FOLDER   a folder holding "real" (a folder) and "link" (a unix link to a
//                         folder outside it, which Wine shows as a folder link)
//   VANDREL_MOUNT_FOLDER  a folder holding "mnt" (the root of another mount) and "plain"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "engine/FileSystem.h"
#include "tests/support/ByPath.h"

namespace vandrel {
namespace {

using testing::ListByPath;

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
    DirectoryListing entries;
    EXPECT_TRUE(ListByPath(*fileSystem, drive + "\\", entries));
    EXPECT_TRUE(ListByPath(*fileSystem, drive, entries));
    EXPECT_TRUE(entries.empty());
    FileHandle root = fileSystem->OpenDirectory(drive + "\\");
    ASSERT_TRUE(root.IsOpen());
    EXPECT_TRUE(fileSystem->ListDirectoryAt(root, entries));
    EXPECT_TRUE(entries.empty());
    // Named without its backslash, as a user may give it.
    FileHandle bare = fileSystem->OpenDirectory(drive);
    ASSERT_TRUE(bare.IsOpen());
    EXPECT_TRUE(fileSystem->ListDirectoryAt(bare, entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(fileSystem->DirectoryIdentity(bare), fileSystem->DirectoryIdentity(root));
    EXPECT_TRUE(fileSystem->CreateDirectoryAt(bare, "made"));
    EXPECT_TRUE(fileSystem->RemoveDirectoryAt(root, "made"));
    EXPECT_FALSE(ListByPath(*fileSystem, drive + "\\missing", entries));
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
    EXPECT_NE(fileSystem->GetAttributes(folder + "\\link") & kAttributeReparsePoint, 0u);
}

// Tree removal never crosses into another mount. Wine, like Windows for a volume mounted in a
// folder, shows the mount's folder as a reparse point, which is never opened as a folder; a
// handle on it opened otherwise tells it is a mount point by its volume (Wine gives the other
// file system another serial). An ordinary folder beside it is neither.
TEST(PreparedFolders, AMountInsideTheTreeIsNeverEntered) {
    const std::string folder = Prepared("VANDREL_MOUNT_FOLDER");
    ASSERT_FALSE(folder.empty()) << "run through prepared_under_wine.sh";
    std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    FileHandle parent = fileSystem->OpenDirectory(folder);
    ASSERT_TRUE(parent.IsOpen());
    FileHandle plain = fileSystem->OpenSubdirectory(parent, "plain");
    ASSERT_TRUE(plain.IsOpen());
    EXPECT_FALSE(fileSystem->IsMountPoint(parent, plain));
    FileHandle refused = fileSystem->OpenSubdirectory(parent, "mnt");
    EXPECT_TRUE(!refused.IsOpen() || fileSystem->IsMountPoint(parent, refused));

    const std::string path = folder + "\\mnt";
    const HANDLE native = CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(native, INVALID_HANDLE_VALUE);
    const FileHandle mounted(reinterpret_cast<std::intptr_t>(native), path);
    EXPECT_TRUE(fileSystem->IsMountPoint(parent, mounted));
    EXPECT_NE(fileSystem->DirectoryIdentity(mounted), fileSystem->DirectoryIdentity(plain));
}

}  // namespace
}  // namespace vandrel

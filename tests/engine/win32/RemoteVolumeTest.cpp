/*
 * Tells network locations from local ones in two ways: by the spelling of a path alone, and by
 * asking the file system about a folder it has opened. The spelling cases touch no disk, while the
 * others must hold an open handle before they ask.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "engine/FileSystem.h"
#include "engine/win32/RemoteVolume.h"
#include "tests/engine/win32/TemporaryFolder.h"

namespace vandrel {
namespace {

struct UncCase {
    const wchar_t* path;
    bool unc;
};

TEST(RemoteVolume, UncPathsInEveryFormAreShares) {
    const UncCase cases[] = {
        {L"\\\\server\\share\\folder", true},
        {L"//server/share/folder", true},
        {L"\\\\?\\UNC\\server\\share\\folder", true},
        {L"\\\\?\\unc\\server\\share", true},
        {L"\\\\?\\C:\\folder", false},
        {L"\\\\.\\C:", false},
        {L"C:\\folder", false},
        {L"\\folder", false},
        {L"", false},
    };
    for (const UncCase& c : cases) {
        EXPECT_EQ(win32::IsUncPath(c.path), c.unc)
            << std::string(c.path, c.path + std::wcslen(c.path));
    }
}

TEST(RemoteVolume, ALocalFolderMayNotStopAnswering) {
    testing::TemporaryFolder temp;
    auto fileSystem = MakeNativeFileSystem();
    const FileHandle folder = fileSystem->OpenDirectory(temp.Path());
    ASSERT_TRUE(folder.IsOpen());
    EXPECT_FALSE(fileSystem->MayStopAnswering(folder));
}

// A folder on a drive Wine was told is a network drive, and one on a plain drive letter, both
// made by share_under_wine.sh; skipped when run without it.
TEST(NetworkDrive, AFolderOnANetworkDriveMayStopAnsweringAndOneOnALocalDriveNot) {
    const char* network = std::getenv("VANDREL_TEST_NETWORK_FOLDER");
    const char* local = std::getenv("VANDREL_TEST_LOCAL_FOLDER");
    // This must come before the table below, which builds strings from both pointers and cannot
    // take null.
    if (network == nullptr || local == nullptr) {
        GTEST_SKIP() << "needs the drives of share_under_wine.sh";
    }
    auto fileSystem = MakeNativeFileSystem();
    // The root case keeps the first two characters, so N:\data becomes N:\, which requires the
    // variable to begin with a drive letter.
    const struct {
        std::string path;
        bool mayStop;
    } cases[] = {
        {network, true},
        {std::string(network) + "\\", true},
        {std::string(network).substr(0, 2) + "\\", true},  // the drive's root
        {local, false},
        {"C:\\windows", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FileHandle folder = fileSystem->OpenDirectory(c.path);
        // A failed open ends the whole test, leaving later cases unchecked.
        ASSERT_TRUE(folder.IsOpen());
        EXPECT_EQ(fileSystem->MayStopAnswering(folder), c.mayStop);
    }
}

}  // namespace
}  // namespace vandrel

/*
 * Saves profiles on a file system that has been filled to the last byte and checks that the old
 * settings file survives with no temporary file beside it. Once the filler is removed, the same
 * store saves and loads the same list. Without the environment variable the test is skipped.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "profiles/ProfileStore.h"

namespace vandrel {
namespace {

// Gives an empty string when the file cannot be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs only on a small empty file system of its own (full_disk.sh mounts a tmpfs in a private
// mount namespace and names it in VANDREL_FULL_DISK_DIR).
TEST(FullDisk, SavingOnAFullDiskKeepsTheOldFile) {
    const char* folderVariable = getenv("VANDREL_FULL_DISK_DIR");
    if (folderVariable == nullptr) {
        GTEST_SKIP() << "needs a small file system of its own (see full_disk.sh)";
    }
    const std::string folder = std::string(folderVariable) + "/";
    const std::string path = folder + "Vandrel.ini";
    const std::string before = "[Profile]\r\nNumber=0\r\n";
    // The unnamed stream closes at the end of this statement, so the old file is on disk before
    // the filler takes the remaining space.
    std::ofstream(path, std::ios::binary) << before;

    // Fill what is left of the disk.
    std::FILE* filler = std::fopen((folder + "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    // The flush matters: fwrite may just fill the stream's buffer, and the lack of space shows
    // when the buffer is written out.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);

    ProfileList profiles;
    // Fifty profiles with more than 400 bytes of paths each make over 20,000 bytes, far more than
    // the old file.
    for (int i = 0; i < 50; ++i) {
        MirrorProfile profile;
        profile.name = "profile " + std::to_string(i);
        profile.source = "/source/" + std::string(200, 's');
        profile.destination = "/destination/" + std::string(200, 'd');
        profiles.AddTail(profile);
    }
    const ProfileStore store(path);
    std::string error;
    EXPECT_FALSE(store.SaveProfiles(profiles, error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), before);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // Vandrel.ini and the filler, no temporary file

    std::filesystem::remove(folder + "filler");
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    ProfileList loaded;
    ASSERT_TRUE(store.LoadProfiles(loaded, error));
    EXPECT_EQ(loaded.Count(), 50u);
}

}  // namespace
}  // namespace vandrel

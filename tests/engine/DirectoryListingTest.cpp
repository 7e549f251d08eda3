#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "engine/DirectoryListing.h"
#include "engine/FileSystem.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

// Names of every length up to 300 bytes, and two far longer than a block of names.
std::string NameOf(std::size_t i) {
    if (i == 5'000) {
        return std::string(40'000, 'L');
    }
    if (i == 12'000) {
        return std::string(100'000, 'M');
    }
    std::string name = std::to_string(i) + "-";
    name.append(i % 300, static_cast<char>('a' + i % 26));
    return name;
}

TEST(DirectoryListing, EntriesAndNamesStayInPlaceAcrossBlocks) {
    constexpr std::size_t kCount = 20'000;  // past the doubling blocks into the fixed ones
    DirectoryListing listing;
    const DirectoryEntry* first = &listing.Add(NameOf(0), 0, 0, kAttributeDirectory);
    const char* firstName = first->name.data();
    for (std::size_t i = 1; i < kCount; ++i) {
        const DirectoryEntry& added =
            listing.Add(NameOf(i), i, -static_cast<std::int64_t>(i),
                        i % 7 == 0 ? kAttributeDirectory : kAttributeArchive);
        EXPECT_EQ(added.marks, 0u);
    }
    ASSERT_EQ(listing.size(), kCount);
    EXPECT_EQ(&listing[0], first);
    EXPECT_EQ(listing[0].name.data(), firstName);

    std::size_t walked = 0;
    for (const DirectoryEntry& entry : listing) {
        ASSERT_EQ(&entry, &listing[walked]) << walked;
        ASSERT_EQ(entry.name, NameOf(walked)) << walked;
        ASSERT_EQ(entry.size, walked);
        ASSERT_EQ(entry.lastWrite, -static_cast<std::int64_t>(walked));
        ASSERT_EQ(entry.IsDirectory(), walked % 7 == 0);
        ++walked;
    }
    EXPECT_EQ(walked, kCount);

    // Moving hands the same entries over; the listing left behind is empty and usable.
    DirectoryListing taken = std::move(listing);
    EXPECT_EQ(taken.size(), kCount);
    EXPECT_EQ(&taken[0], first);
    EXPECT_EQ(taken[kCount - 1].name, NameOf(kCount - 1));
    EXPECT_TRUE(listing.empty());
    EXPECT_EQ(listing.begin(), listing.end());
    listing.Add("again", 1, 2, kAttributeArchive);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].name, "again");

    taken.Clear();
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(taken.begin(), taken.end());
}

// A real folder whose entries fill several blocks of each kind is listed entry for entry, and a
// second listing into the same object replaces the first.
TEST(DirectoryListing, AFolderOfManyLongNamesListsEveryEntryOnce) {
    testing::TempTree tree;
    std::set<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        std::string name =
            std::to_string(i) + "-" + std::string(90, static_cast<char>('a' + i % 26));
        tree.File("many/" + name, std::string(static_cast<std::size_t>(i % 5), 'x'));
        expected.insert(std::move(name));
    }
    tree.File("one/only");
    std::unique_ptr<FileSystem> fs = MakeNativeFileSystem();
    const FileHandle many = fs->OpenDirectory(tree.Path("many"));
    DirectoryListing listing;
    ASSERT_TRUE(fs->ListDirectoryAt(many, listing));
    std::set<std::string> listed;
    for (const DirectoryEntry& entry : listing) {
        const std::string name(entry.name);
        EXPECT_TRUE(listed.insert(name).second) << name;
        EXPECT_EQ(entry.size, static_cast<std::uint64_t>(std::stoi(name) % 5)) << name;
    }
    EXPECT_EQ(listed, expected);

    const FileHandle one = fs->OpenDirectory(tree.Path("one"));
    ASSERT_TRUE(fs->ListDirectoryAt(one, listing));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].name, "only");
    EXPECT_FALSE(fs->ListDirectoryAt(fs->OpenDirectory(tree.Path("missing")), listing));
    EXPECT_TRUE(listing.empty());
}

}  // namespace
}  // namespace vandrel

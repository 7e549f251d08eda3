/*
 * Checks how folders are matched by a digest of their listings. Digest turns a listing and a time
 * step into a number, equal for folders holding the same entries and 0 where nothing can be told.
 * A candidate list then gives the positions of the untaken candidates with a wanted digest,
 * including those whose digest was set after they were added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FolderCandidates.h"

namespace vandrel {
namespace {

struct Entry {
    const char* name;
    std::uint64_t size;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    bool folder;
};

// Keeps the order given, so a case can shuffle its entries, and lists a folder with size 0
// whatever its size field says.
DirectoryListing Listing(const std::vector<Entry>& entries) {
    DirectoryListing listing;
    for (const Entry& entry : entries) {
        listing.Add(entry.name, entry.folder ? 0 : entry.size, entry.seconds,
                    entry.folder ? kAttributeDirectory : kAttributeArchive, entry.nanoseconds);
    }
    return listing;
}

// Two folders have one digest exactly when the plan would take them for the same folder: the
// same names and kinds, their files of the same size and write time step, and for a folder of
// folders alone, its folders' times.
TEST(FolderCandidates, TheDigestIsTheSameExactlyForFoldersOfTheSameEntries) {
    constexpr std::int64_t kNs = 1;
    // Steps are in nanoseconds: this one is two seconds, the resolution of FAT write times.
    // 1'600'000'000 s plus 5 ns and 1'600'000'001 s fall into the same step, which begins on the
    // even second.
    constexpr std::int64_t kFat = 2'000'000'000;
    const std::vector<Entry> base = {
        {"a.jpg", 100, 1'600'000'000, 5, false},
        {"b.jpg", 200, 1'600'000'001, 0, false},
        {"sub", 0, 1'600'000'002, 0, true},
    };
    struct Case {
        const char* what;
        std::vector<Entry> other;
        std::int64_t step;
        bool same;
    };
    // The two cases that alter sub part ways: its own time is ignored because files are present,
    // while a file of the same name, size and time in its place gives another digest.
    const std::vector<Case> cases = {
        {"the same entries in another order", {base[2], base[1], base[0]}, kNs, true},
        {"a folder's own time differs where files tell the folder",
         {base[0], base[1], {"sub", 0, 1'700'000'000, 0, true}},
         kNs,
         true},
        {"another name", {{"c.jpg", 100, 1'600'000'000, 5, false}, base[1], base[2]}, kNs, false},
        {"another size", {{"a.jpg", 101, 1'600'000'000, 5, false}, base[1], base[2]}, kNs, false},
        {"another nanosecond",
         {{"a.jpg", 100, 1'600'000'000, 6, false}, base[1], base[2]},
         kNs,
         false},
        {"within one FAT step",
         {{"a.jpg", 100, 1'600'000'001, 0, false}, base[1], base[2]},
         kFat,
         true},
        {"a file where a folder was",
         {base[0], base[1], {"sub", 0, 1'600'000'002, 0, false}},
         kNs,
         false},
        {"one entry more",
         {base[0], base[1], base[2], {"d", 1, 1'600'000'003, 0, false}},
         kNs,
         false},
        {"one entry less", {base[0], base[1]}, kNs, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderCandidates::Digest(Listing(base), c.step) ==
                      FolderCandidates::Digest(Listing(c.other), c.step),
                  c.same)
            << c.what;
    }
    // Folders of folders alone are told by their folders' times.
    const std::vector<Entry> folders = {{"m1", 0, 1'600'000'000, 0, true},
                                        {"m2", 0, 1'600'000'001, 0, true}};
    EXPECT_EQ(FolderCandidates::Digest(Listing(folders), kNs),
              FolderCandidates::Digest(Listing({folders[1], folders[0]}), kNs));
    // With no file present, moving m2's time from 1'600'000'001 to 1'600'000'009 must change the
    // digest, unlike sub's time in the table above.
    EXPECT_NE(
        FolderCandidates::Digest(Listing(folders), kNs),
        FolderCandidates::Digest(Listing({folders[0], {"m2", 0, 1'600'000'009, 0, true}}), kNs));
    // An empty folder, or one not listed whole, is told by nothing.
    EXPECT_EQ(FolderCandidates::Digest(Listing({}), kNs), 0u);
    DirectoryListing partial = Listing(base);
    partial.AddVanished("gone");
    EXPECT_EQ(FolderCandidates::Digest(partial, kNs), 0u);
    // Shows that the 0 for the partial listing comes from its vanished entry and not from base
    // itself.
    EXPECT_NE(FolderCandidates::Digest(Listing(base), kNs), 0u);
}

TEST(FolderCandidates, FindsTheOnesNotTakenOfADigestAndThoseGivenOneLater) {
    FolderCandidates candidates(3);
    FolderCandidates::Candidate one;
    one.name = "one";
    one.digest = 7;
    FolderCandidates::Candidate later;
    later.name = "later";
    EXPECT_TRUE(candidates.Add(one));
    EXPECT_TRUE(candidates.Add(later));
    EXPECT_TRUE(candidates.Add(one));
    EXPECT_FALSE(candidates.Add(one)) << "past the limit";
    EXPECT_EQ(candidates.Find(7), (std::vector<std::size_t>{0, 2}));
    EXPECT_TRUE(candidates.Find(0).empty()) << "a digest not known yet matches nothing";
    candidates.SetDigest(1, 7);
    // Position 0 drops out once taken. Position 1 got its digest last yet is found before 2, so
    // the answer follows the order of adding.
    candidates.At(0).taken = true;
    EXPECT_EQ(candidates.Find(7), (std::vector<std::size_t>{1, 2}));
    candidates.SetDigest(1, 8);  // known already: stays
    EXPECT_TRUE(candidates.Find(8).empty());
}

}  // namespace
}  // namespace vandrel

/*
 * Fills a file entry list and walks it with its cursor. The fixture tests scan real folders of a
 * temporary tree through the native file system; the cursor tests append entries by hand and touch
 * no disk. A walk is ResetCursor, then NextEntry until it returns null, while RemoveCurrent,
 * CurrentPath and cursorIndex speak of the entry NextEntry gave last. Removing entries in the
 * middle of a walk must neither skip nor repeat one.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/PathText.h"
#include "engine/FileEntryList.h"
#include "support/ByPath.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::ScanByPath;
using testing::TempTree;

class FileEntryListTest : public ::testing::Test {
  protected:
    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
};

TEST_F(FileEntryListTest, EmptyFolderListsNothing) {
    FileEntryList list;
    EXPECT_EQ(ScanByPath(list, *fs_, tree_.Dir("empty")), FileEntryList::kListed);
    EXPECT_EQ(list.count(), 0);
    list.ResetCursor();
    EXPECT_EQ(list.NextEntry(), nullptr);
}

TEST_F(FileEntryListTest, MissingFolderOrFileFailsToStart) {
    tree_.File("plain");
    for (const std::string& path : {tree_.Path("missing"), tree_.Path("plain")}) {
        FileEntryList list;
        EXPECT_EQ(ScanByPath(list, *fs_, path), FileEntryList::kSearchFailed) << path;
        EXPECT_EQ(list.count(), 0);
    }
}

TEST_F(FileEntryListTest, TrailingSeparatorListsTheSameFolderWithOneSeparator) {
    tree_.File("d/a.txt", "abc", 1'000'000'000);
    tree_.Dir("d/sub");
    for (const std::string& path : {tree_.Path("d"), WithSeparator(tree_.Path("d"))}) {
        FileEntryList list;
        ASSERT_EQ(ScanByPath(list, *fs_, path), FileEntryList::kListed);
        EXPECT_EQ(list.basePath(), WithSeparator(tree_.Path("d")));
        EXPECT_EQ(list.count(), 2);
        list.ResetCursor();
        int files = 0;
        while (const FileEntry* entry = list.NextEntry()) {
            if (entry->IsDirectory()) {
                EXPECT_EQ(entry->name, "sub");
                EXPECT_EQ(entry->size, 0u) << "directories report size 0";
            } else {
                ++files;
                EXPECT_EQ(entry->name, "a.txt");
                EXPECT_EQ(entry->size, 3u);
                EXPECT_EQ(entry->lastWrite, 1'000'000'000);
                EXPECT_NE(entry->attributes & kAttributeArchive, 0u);
                EXPECT_EQ(list.CurrentPath(), tree_.Path("d/a.txt"));
            }
        }
        // count() is 2, so one file leaves the folder as the other entry. A walk that returned
        // nothing would fail only here, since the checks inside the loop would not run.
        EXPECT_EQ(files, 1);
    }
}

TEST_F(FileEntryListTest, SecondScanOfAFilledListChangesNothing) {
    tree_.File("d/a");
    tree_.File("e/b");
    tree_.File("e/c");
    FileEntryList list;
    ASSERT_EQ(ScanByPath(list, *fs_, tree_.Path("d")), FileEntryList::kListed);
    // Folder e holds two files and d one, so the count tells the outcomes apart: 1 means
    // untouched, 2 replaced, 3 merged.
    EXPECT_EQ(ScanByPath(list, *fs_, tree_.Path("e")), FileEntryList::kNotEmpty);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.basePath(), WithSeparator(tree_.Path("d")));
}

TEST_F(FileEntryListTest, RemovingEveryEntryDuringAWalkVisitsEachOnce) {
    for (int i = 0; i < 5; ++i) {
        tree_.File("d/f" + std::to_string(i));
    }
    FileEntryList list;
    ASSERT_EQ(ScanByPath(list, *fs_, tree_.Path("d")), FileEntryList::kListed);
    std::set<std::string> seen;
    list.ResetCursor();
    while (const FileEntry* entry = list.NextEntry()) {
        EXPECT_TRUE(seen.insert(std::string(entry->name)).second);
        list.RemoveCurrent();
        EXPECT_TRUE(list.CurrentPath().empty() || list.cursorIndex() >= 0);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(list.count(), 0);
}

TEST(FileEntryListCursor, RemovalKeepsTheCursorBeforeTheNextEntry) {
    FileEntryList list;
    for (const char* name : {"a", "b", "c", "d"}) {
        FileEntry entry;
        entry.name = name;
        list.Append(entry);
    }
    // Remove the first and the third: the walk still sees every entry in order.
    std::string walked;
    list.ResetCursor();
    while (const FileEntry* entry = list.NextEntry()) {
        walked += entry->name;
        if (entry->name == "a") {
            // Removing a moves the cursor back to before the start, index -1, so the next call
            // gives b. Were it left on the following entry, that call would step past b.
            list.RemoveCurrent();
            EXPECT_EQ(list.cursorIndex(), -1);
            EXPECT_EQ(list.CurrentPath(), "");
        } else if (entry->name == "c") {
            list.RemoveCurrent();
        }
    }
    EXPECT_EQ(walked, "abcd");
    std::string left;
    list.ResetCursor();
    while (const FileEntry* entry = list.NextEntry()) {
        left += entry->name;
    }
    EXPECT_EQ(left, "bd");
    EXPECT_EQ(list.count(), 2);
    // Past the end there is no current entry, and removing does nothing.
    list.RemoveCurrent();
    EXPECT_EQ(list.count(), 2);
}

// Removed entries stay in the listing, marked, and every later walk steps over them; the
// cursor's index and count are those of the entries left.
TEST(FileEntryListCursor, RemovedEntriesStayOutOfEveryLaterWalk) {
    FileEntryList list;
    const std::string names = "abcdefghij";
    for (const char& name : names) {
        FileEntry entry;
        entry.name = std::string_view(&name, 1);
        list.Append(entry);
    }
    // Keeps a, d, g and j, and removes the two after each as the walk meets them.
    std::string walked;
    std::string kept;
    list.ResetCursor();
    while (const FileEntry* entry = list.NextEntry()) {
        walked += entry->name;
        // The index counts only the entries left, so for the one just met it is the number kept
        // before it: b, c and d all come up at 1, because b and c are removed in turn.
        EXPECT_EQ(list.cursorIndex(), static_cast<int>(kept.size())) << walked;
        if ((entry->name[0] - 'a') % 3 == 0) {
            kept += entry->name;
        } else {
            // kept is not empty here, since a comes first and stays. The entries were appended
            // without a base folder, so CurrentPath is the bare name.
            list.RemoveCurrent();
            // The cursor rests on the entry before the removed one.
            EXPECT_EQ(list.CurrentPath(), kept.substr(kept.size() - 1)) << walked;
        }
    }
    EXPECT_EQ(walked, names);
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.listing().size(), names.size());
    for (int round = 0; round < 2; ++round) {
        std::string left;
        int index = 0;
        list.ResetCursor();
        while (const FileEntry* entry = list.NextEntry()) {
            left += entry->name;
            EXPECT_EQ(list.cursorIndex(), index++);
            EXPECT_EQ(entry->marks & kMarkRemoved, 0u);
        }
        EXPECT_EQ(left, "adgj");
    }
    // Removing by position: the cursor starts over, a second removal of one entry does nothing.
    list.RemoveAt(3);
    list.RemoveAt(3);
    list.RemoveAt(1);
    EXPECT_EQ(list.count(), 3);
    // The index reads 0 here with no current entry, so 0 alone does not prove there is one. The
    // walk below needs no ResetCursor.
    EXPECT_EQ(list.cursorIndex(), 0);
    EXPECT_EQ(list.CurrentPath(), "");
    std::string left;
    while (const FileEntry* entry = list.NextEntry()) {
        left += entry->name;
    }
    EXPECT_EQ(left, "agj");
}

// In Shift JIS both characters end in byte 0x5C, the backslash, which code scanning paths byte by
// byte in that encoding would take for a separator.
TEST_F(FileEntryListTest, FolderNamesWithJapaneseCharactersAreListedAsThemselves) {
    tree_.File("表/a");
    tree_.File("ソ/b");
    for (const char* name : {"表", "ソ"}) {
        FileEntryList list;
        ASSERT_EQ(ScanByPath(list, *fs_, tree_.Path(name)), FileEntryList::kListed);
        EXPECT_EQ(list.basePath(), tree_.Path(name) + kPathSeparator);
        EXPECT_EQ(list.count(), 1);
    }
}

}  // namespace
}  // namespace vandrel

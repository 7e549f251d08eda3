#include <gtest/gtest.h>

#include <random>

#include "base/PathText.h"
#include "engine/EntryMatcher.h"

namespace vandrel {
namespace {

// An entry written as "name" (file) or "name/" (directory), with its time and size.
struct E {
    std::string name;
    std::int64_t time = 100;
    std::uint64_t size = 10;
};

void Fill(FileEntryList& list, const std::vector<E>& entries) {
    for (const E& e : entries) {
        FileEntry entry;
        const bool directory = !e.name.empty() && e.name.back() == '/';
        entry.name = directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        entry.attributes = directory ? kAttributeDirectory : kAttributeArchive;
        entry.lastWrite = e.time;
        entry.size = directory ? 0 : e.size;
        list.Append(entry);
    }
}

std::string Names(FileEntryList& list) {
    std::string names;
    list.ResetCursor();
    while (const FileEntry* entry = list.NextEntry()) {
        names += (names.empty() ? "" : " ") + entry->name + (entry->IsDirectory() ? "/" : "");
    }
    return names;
}

struct MatchCase {
    const char* what;
    std::vector<E> source;
    std::vector<E> dest;
    MatchOptions options;
    const char* sourceLeft;  // entries to transfer
    const char* destLeft;    // entries to delete
};

void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.what;
}

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, LeavesTheEntriesThatNeedAction) {
    const MatchCase& c = GetParam();
    FileEntryList source;
    FileEntryList dest;
    Fill(source, c.source);
    Fill(dest, c.dest);
    MatchEntries(source, dest, c.options);
    EXPECT_EQ(Names(source), c.sourceLeft) << c.what;
    EXPECT_EQ(Names(dest), c.destLeft) << c.what;
}

constexpr std::uint64_t k4GiB = 1ull << 32;
constexpr MatchOptions kDefault{};
constexpr MatchOptions kSize{false, true};
constexpr MatchOptions kCase{true, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTable,
    ::testing::Values(
        MatchCase{"same time, same size", {{"a", 100}}, {{"a", 100}}, kDefault, "", ""},
        MatchCase{"source newer by a second", {{"a", 101}}, {{"a", 100}}, kDefault, "a", ""},
        MatchCase{"source older", {{"a", 99}}, {{"a", 100}}, kDefault, "", ""},
        MatchCase{"size differs, compare off", {{"a", 100, 1}}, {{"a", 100, 2}}, kDefault, "", ""},
        MatchCase{"size differs, compare on", {{"a", 100, 1}}, {{"a", 100, 2}}, kSize, "a", ""},
        MatchCase{
            "sizes 4 GiB apart differ", {{"a", 100, 5}}, {{"a", 100, 5 + k4GiB}}, kSize, "a", ""},
        MatchCase{
            "times after 2038", {{"a", 4'102'444'800}}, {{"a", 2'208'988'800}}, kDefault, "a", ""},
        MatchCase{"file against directory", {{"x"}}, {{"x/"}}, kDefault, "x", "x/"},
        MatchCase{"directory against file", {{"x/"}}, {{"x"}}, kDefault, "x/", "x"},
        MatchCase{"empty destination", {{"a"}, {"b/"}}, {}, kDefault, "a b/", ""},
        MatchCase{"empty source", {}, {{"a"}, {"b/"}}, kDefault, "", "a b/"},
        MatchCase{"newer directory pairs", {{"d/", 500}}, {{"d/", 100}}, kDefault, "", ""},
        MatchCase{"directories never differ in size", {{"d/"}}, {{"d/"}}, kSize, "", ""},
        MatchCase{"letter case folded", {{"Readme.TXT"}}, {{"readme.txt"}}, kDefault, "", ""},
        MatchCase{"letter case kept",
                  {{"Readme.TXT"}},
                  {{"readme.txt"}},
                  kCase,
                  "Readme.TXT",
                  "readme.txt"},
        MatchCase{"non-ASCII letters folded", {{"Ärger"}}, {{"ärger"}}, kDefault, "", ""},
        MatchCase{"a pair with a difference goes on pairing",
                  {{"a", 200}},
                  {{"A", 100}, {"b"}, {"a", 100}},
                  kDefault,
                  "a",
                  "b"},
        MatchCase{"a later partner without difference ends it",
                  {{"a", 200}},
                  {{"A", 100}, {"a", 300}, {"a", 100}},
                  kDefault,
                  "",
                  "a"},
        MatchCase{"a pair without difference stops at the first partner",
                  {{"a", 100}},
                  {{"a", 100}, {"A", 100}},
                  kDefault,
                  "",
                  "A"},
        MatchCase{"paired entries are not offered again",
                  {{"a", 100}, {"A", 100}},
                  {{"a", 100}},
                  kDefault,
                  "A",
                  ""},
        MatchCase{"order kept",
                  {{"c"}, {"b", 200}, {"a"}},
                  {{"z"}, {"b"}, {"y"}},
                  kDefault,
                  "c b a",
                  "z y"}));

// The pairing, its order and the lists left behind equal those of comparing every source entry
// with every remaining destination entry in order, as a plain nested scan does.
void ReferenceMatch(std::vector<FileEntry>& source, std::vector<FileEntry>& dest,
                    const MatchOptions& options) {
    auto fold = [&](const std::string& name) {
        return options.caseSensitive ? name : FoldLetterCase(name);
    };
    for (std::size_t i = 0; i < source.size();) {
        bool removeA = false;
        for (std::size_t j = 0; j < dest.size();) {
            const FileEntry& a = source[i];
            const FileEntry& b = dest[j];
            if (a.IsDirectory() != b.IsDirectory() || fold(a.name) != fold(b.name)) {
                ++j;
                continue;
            }
            const bool newer = a.lastWrite > b.lastWrite && !a.IsDirectory();
            const bool sizeDiffers = options.compareSize && a.size != b.size;
            dest.erase(dest.begin() + static_cast<std::ptrdiff_t>(j));
            if (!newer && !sizeDiffers) {
                removeA = true;
                break;
            }
        }
        if (removeA) {
            source.erase(source.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

TEST(MatchEntries, EqualsTheNestedScanOnRandomLevels) {
    std::mt19937 random(12345);
    const std::vector<std::string> names = {"a", "A", "b", "B", "c", "ä", "Ä", "d"};
    for (int round = 0; round < 400; ++round) {
        auto makeLevel = [&] {
            std::vector<FileEntry> level;
            const int n = static_cast<int>(random() % 10);
            for (int i = 0; i < n; ++i) {
                FileEntry entry;
                entry.name = names[random() % names.size()];
                entry.attributes = random() % 4 == 0 ? kAttributeDirectory : kAttributeArchive;
                entry.lastWrite = static_cast<std::int64_t>(random() % 3);
                entry.size = entry.IsDirectory() ? 0 : random() % 2;
                level.push_back(entry);
            }
            return level;
        };
        std::vector<FileEntry> source = makeLevel();
        std::vector<FileEntry> dest = makeLevel();
        const MatchOptions options{random() % 2 == 0, random() % 2 == 0};

        FileEntryList sourceList;
        FileEntryList destList;
        for (const FileEntry& entry : source) {
            sourceList.Append(entry);
        }
        for (const FileEntry& entry : dest) {
            destList.Append(entry);
        }
        MatchEntries(sourceList, destList, options);
        ReferenceMatch(source, dest, options);

        auto describe = [](const std::vector<FileEntry>& level) {
            std::string text;
            for (const FileEntry& entry : level) {
                text += (text.empty() ? "" : " ") + entry.name + (entry.IsDirectory() ? "/" : "");
            }
            return text;
        };
        ASSERT_EQ(Names(sourceList), describe(source)) << "round " << round;
        ASSERT_EQ(Names(destList), describe(dest)) << "round " << round;
    }
}

TEST(MatchEntries, NamesThePartnerOnlyWhereTheNamesDifferInCase) {
    FileEntryList source;
    FileEntryList dest;
    Fill(source, {{"Photos/"}, {"new"}, {"Notes.txt", 200}, {"same", 200}, {"b", 200}, {"B", 200}});
    Fill(dest, {{"notes.TXT", 100}, {"photos/"}, {"same", 100}, {"B", 100}, {"b", 100}});
    std::vector<std::string> partners;
    MatchEntries(source, dest, kDefault, &partners);
    EXPECT_EQ(partners, (std::vector<std::string>{"photos", "", "notes.TXT", "", "", ""}));
    EXPECT_EQ(Names(source), "new Notes.txt same b B");
    source.ResetCursor();
    source.NextEntry();
    EXPECT_EQ(source.NextEntry()->partnerName, "notes.TXT");
}

}  // namespace
}  // namespace vandrel

/*
 * Pins down how MatchEntries pairs the entries of a source folder with those of a destination
 * folder, and what it leaves in each list: entries to transfer in the source, entries to delete in
 * the destination. Hand-written tables fill the lists through Fill and read them back through
 * Names. A random test compares the result with ReferenceMatch, a plain nested scan, and the last
 * cases scan real folders in both name orders. Matching changes the lists in place, so whatever a
 * test needs from before the match must be read first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

#include "base/PathText.h"
#include "engine/EntryMatcher.h"
#include "engine/ForwardingFileSystem.h"
#include "support/ByPath.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::ScanByPath;

// The expected values follow from whole steps, rounded down, and not from the distance between two
// times. With a step of two seconds, 100 and 101 both fall in step 50 and are equal, while 98
// falls in step 49 and 102 in step 51.
TEST(TimesCallForCopyTest, NewerOnlyByDefaultEitherWayWhenTold) {
    // Steps are given in nanoseconds, so FAT's two seconds are 2,000,000,000.
    constexpr std::int64_t kFat = 2 * kNanosecondsPerSecond;
    struct Case {
        FileTime source;
        FileTime dest;
        std::int64_t step;
        bool newer;    // TimeRule::Newer
        bool differs;  // TimeRule::Differs
    };
    // An older source calls for a copy under Differs but not under Newer; a newer one calls for it
    // under both.
    const Case cases[] = {
        {{100, 0, true}, {100, 0, true}, 1, false, false},
        {{101, 0, true}, {100, 0, true}, 1, true, true},
        {{99, 0, true}, {100, 0, true}, 1, false, true},
        {{100, 5, true}, {100, 4, true}, 1, true, true},
        {{100, 4, true}, {100, 5, true}, 1, false, true},
        // In one step of the destination, either way: equal.
        {{100, 90, true}, {100, 0, true}, 100, false, false},
        {{101, 0, true}, {100, 0, true}, kFat, false, false},
        {{100, 0, true}, {101, 0, true}, kFat, false, false},
        {{98, 0, true}, {100, 0, true}, kFat, false, true},
        {{102, 0, true}, {100, 0, true}, kFat, true, true},
        // Before 1970 and after 2038.
        {{-3, 0, true}, {-2, 0, true}, 1, false, true},
        {{4102444800, 0, true}, {4102444801, 0, true}, 1, false, true},
    };
    for (const Case& c : cases) {
        // These rows have no label, so a failure is named by its values.
        const std::string what =
            std::to_string(c.source.seconds) + "." + std::to_string(c.source.nanoseconds) +
            " against " + std::to_string(c.dest.seconds) + "." +
            std::to_string(c.dest.nanoseconds) + " step " + std::to_string(c.step);
        EXPECT_EQ(TimesCallForCopy(c.source, c.dest, c.step, TimeRule::Newer), c.newer) << what;
        EXPECT_EQ(TimesCallForCopy(c.source, c.dest, c.step, TimeRule::Differs), c.differs) << what;
    }
}

// An entry written as "name" (file) or "name/" (directory), with its time and size.
struct E {
    std::string name;
    // The defaults make two entries equal in time and size, so a case spells out just what it
    // varies.
    std::int64_t time = 100;
    std::uint64_t size = 10;
};

// Appends the entries in the order given, which matters because pairing and the lists left behind
// follow list order.
void Fill(FileEntryList& list, const std::vector<E>& entries) {
    for (const E& e : entries) {
        FileEntry entry;
        // The test for empty comes first because back() on an empty string is undefined.
        const bool directory = !e.name.empty() && e.name.back() == '/';
        // The slash only marks the kind and is cut off: "d/" becomes the directory "d".
        entry.name = std::string_view(e.name).substr(0, e.name.size() - (directory ? 1 : 0));
        entry.attributes = directory ? kAttributeDirectory : kAttributeArchive;
        entry.lastWrite = e.time;
        // A directory gets size 0 whatever E holds, so the default of 10 never reaches one.
        entry.size = directory ? 0 : e.size;
        list.Append(entry);
    }
}

// Writes the entries the cursor still yields in the notation of E, joined by spaces; those taken
// out by matching are skipped. The cursor is left at the end, so a caller that walks the list
// afterwards must reset it first.
std::string Names(FileEntryList& list) {
    std::string names;
    list.ResetCursor();
    while (const FileEntry* entry = list.NextEntry()) {
        names += (names.empty() ? "" : " ") + std::string(entry->name) +
                 (entry->IsDirectory() ? "/" : "");
    }
    return names;
}

// One table row. The two expected texts are in the form Names gives, in list order, and "" means
// that nothing is left to do on that side.
struct MatchCase {
    const char* what;
    std::vector<E> source;
    std::vector<E> dest;
    MatchOptions options;
    const char* sourceLeft;  // entries to transfer
    const char* destLeft;    // entries to delete
};

// GoogleTest finds this overload by the argument's namespace and prints the label instead of the
// raw bytes of the struct.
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
    // Both lists are edited in place; what remains in them is the result.
    MatchEntries(source, dest, c.options);
    EXPECT_EQ(Names(source), c.sourceLeft) << c.what;
    EXPECT_EQ(Names(dest), c.destLeft) << c.what;
}

// The sizes 5 and 5 + 2^32 have the same low 32 bits, so a comparison cut to 32 bits would call
// them equal.
constexpr std::uint64_t k4GiB = 1ull << 32;
constexpr MatchOptions kDefault{};
// The fields are, in order, case sensitivity, size comparison and time step; those left out keep
// their defaults.
constexpr MatchOptions kSize{false, true};
constexpr MatchOptions kCase{true, false};
constexpr MatchOptions kFat{false, false, 2 * kNanosecondsPerSecond};

// In "a later partner without difference ends it", the source "a" at 200 takes "A" at 100, is
// newer and goes on, then takes "A" at 300 and stops. It needs no transfer, and the last "A" is
// left to delete along with "b". The FAT rows divide by two seconds and round down: 100 and 101
// give step 50, 102 gives 51, -1 and -2 both give -1, and 0 gives 0.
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
                  {{"A", 100}, {"b", 100}, {"A", 300}, {"A", 100}},
                  kDefault,
                  "",
                  "b A"},
        MatchCase{"the exact name pairs before a case variant listed first",
                  {{"B.TXT", 100}},
                  {{"b.txt", 50}, {"B.TXT", 100}},
                  kDefault,
                  "",
                  "b.txt"},
        MatchCase{"an exact folder pairs before a case variant",
                  {{"Data/"}},
                  {{"data/"}, {"Data/"}},
                  kDefault,
                  "",
                  "data/"},
        MatchCase{"an exact partner with a difference goes on pairing",
                  {{"a", 200}},
                  {{"A", 100}, {"a", 100}},
                  kDefault,
                  "a",
                  ""},
        MatchCase{"a destination entry named exactly by a later source entry waits for it",
                  {{"A", 100}, {"a", 100}},
                  {{"a", 100}},
                  kDefault,
                  "A",
                  ""},
        MatchCase{"each of two case variants keeps its own partner",
                  {{"A", 200}, {"a", 100}},
                  {{"a", 100}, {"A", 100}},
                  kDefault,
                  "A",
                  ""},
        MatchCase{
            "FAT: the same two-second step is not newer", {{"a", 101}}, {{"a", 100}}, kFat, "", ""},
        MatchCase{"FAT: a later step is newer", {{"a", 102}}, {{"a", 101}}, kFat, "a", ""},
        MatchCase{"FAT: steps before 1970 round down", {{"a", -1}}, {{"a", -2}}, kFat, "", ""},
        MatchCase{"FAT: a step across 1970", {{"a", 0}}, {{"a", -1}}, kFat, "a", ""},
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

// Times are compared at the destination's own step: where it keeps nanoseconds (ext4) or
// 100-nanosecond ticks (NTFS) a change within the same second is copied, and a copy that the
// destination keeps at a coarser step than the source (cut to its tick, or to FAT's even
// second) compares equal.
TEST(MatchEntries, ComparesWriteTimesAtTheDestinationsStep) {
    constexpr std::int64_t kSecond = kNanosecondsPerSecond;
    struct Case {
        const char* what;
        std::int64_t sourceSeconds;
        std::uint32_t sourceNanoseconds;
        std::int64_t destSeconds;
        std::uint32_t destNanoseconds;
        std::int64_t step;
        bool copied;
    };
    // A time before 1970 has negative seconds and nanoseconds that count forward: -1 s and
    // 999,999,950 ns is -50 ns, which shares the tick from -100 to -1 with -100 ns. For the copy
    // rounded up, 101.5 s is in step 50 and 102 s in step 51, so the source is older and is not
    // copied. At 1 ns, 101 s beats 100.999999999 s although its nanosecond part is smaller.
    const Case cases[] = {
        {"1 ns: later within the same second", 100, 500, 100, 499, 1, true},
        {"1 ns: the same nanosecond", 100, 5, 100, 5, 1, false},
        {"1 ns: older within the same second", 100, 1, 100, 2, 1, false},
        {"1 ns: a second later with fewer nanoseconds", 101, 0, 100, 999'999'999, 1, true},
        {"100 ns: the copy cut to its tick", 100, 123'456'789, 100, 123'456'700, 100, false},
        {"100 ns: the next tick", 100, 123'456'800, 100, 123'456'700, 100, true},
        {"100 ns: later in the same second", 100, 900'000'000, 100, 100'000'000, 100, true},
        {"100 ns: a tick before 1970", -1, 999'999'950, -1, 999'999'900, 100, false},
        {"1 µs probed: the copy cut to it", 100, 123'456'789, 100, 123'456'000, 1000, false},
        {"1 s: later in the same second", 100, 900'000'000, 100, 0, kSecond, false},
        {"1 s: the next second", 101, 0, 100, 999'999'999, kSecond, true},
        {"2 s: the copy rounded down to the even second", 101, 500'000'000, 100, 0, 2 * kSecond,
         false},
        {"2 s: the copy rounded up to the next even second", 101, 500'000'000, 102, 0, 2 * kSecond,
         false},
        {"2 s: the next step", 102, 0, 101, 999'999'999, 2 * kSecond, true},
        {"2 s: before 1970", -1, 500'000'000, -2, 0, 2 * kSecond, false},
    };
    for (const Case& c : cases) {
        FileEntryList source;
        FileEntryList dest;
        FileEntry entry;
        // One entry serves both lists and only its times change in between, so name, kind and size
        // are equal and time alone decides.
        entry.name = "a";
        entry.attributes = kAttributeArchive;
        entry.lastWrite = c.sourceSeconds;
        entry.lastWriteNanoseconds = c.sourceNanoseconds;
        source.Append(entry);
        entry.lastWrite = c.destSeconds;
        entry.lastWriteNanoseconds = c.destNanoseconds;
        dest.Append(entry);
        MatchEntries(source, dest, MatchOptions{false, false, c.step});
        EXPECT_EQ(Names(source), c.copied ? "a" : "") << c.what;
        // Empty even when the source is copied: the older destination entry was paired, so it is
        // to be replaced and not deleted.
        EXPECT_EQ(Names(dest), "") << c.what;
    }
}

// The pairing, its order and the lists left behind equal those of a plain nested scan: every
// source entry in order takes the remaining destination entries of its kind and exactly its
// name, then (names folded) those of its kind and folded name that no other source entry names
// exactly, each in list order, until one pairs without a difference. Also the target names
// (first partner's, else its own) and the marks of targets that fold equal.
struct Reference {
    // The entries left to transfer, in their original order.
    std::vector<FileEntry> source;
    // The entries left to delete: those that no source entry took.
    std::vector<FileEntry> dest;
    // One for each original source entry: the first partner's name where it differs from the
    // entry's own, else empty. Empty therefore covers both no partner and a partner of exactly the
    // same name.
    std::vector<std::string> partners;
    // One for each original source entry, in the same order as partners.
    std::vector<bool> clashes;
};

// Takes both levels by value: dest shrinks as entries are paired, while the caller's vectors stay
// as they were for the later comparisons.
Reference ReferenceMatch(std::vector<FileEntry> source, std::vector<FileEntry> dest,
                         const MatchOptions& options) {
    auto fold = [&](std::string_view name) {
        return options.caseSensitive ? std::string(name) : FoldLetterCase(name);
    };
    // The step of the whole time in nanoseconds, rounded down.
    auto step = [&](const FileEntry& entry) {
        // Does not overflow with the few seconds around 1970 used here; 64 bits of nanoseconds
        // reach about 292 years either way.
        const std::int64_t time =
            entry.lastWrite * kNanosecondsPerSecond + entry.lastWriteNanoseconds;
        std::int64_t result = time / options.timeStep;
        // C++ division cuts towards zero, so -50 / 100 gives 0 and is lowered to -1. An exact
        // multiple such as -100 / 100 is already right.
        if (time % options.timeStep != 0 && time < 0) {
            --result;
        }
        return result;
    };
    // The complete source level stays at hand because the second round below must also see entries
    // that were handled before.
    const std::vector<FileEntry> all = source;
    std::vector<std::string> targets;
    std::vector<bool> hasPartner;
    Reference out;
    std::vector<FileEntry> left;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const FileEntry& a = all[i];
        // The name the entry would be written under: its own, unless a case variant is its first
        // partner.
        std::string target(a.name);
        std::string partner;
        bool partnered = false;
        bool done = false;
        // Round 0 looks for the exact name, round 1 for case variants. Round 1 is skipped once a
        // partner without a difference has been found, so the variants stay free for other entries
        // or for deletion.
        for (int round = 0; round < 2 && !done; ++round) {
            // The index moves on only past an entry that is not taken; after an erase the next
            // entry already stands at j.
            for (std::size_t j = 0; j < dest.size();) {
                const FileEntry& b = dest[j];
                bool candidate = a.IsDirectory() == b.IsDirectory();
                if (round == 0) {
                    candidate = candidate && a.name == b.name;
                } else {
                    bool namedByOther = false;
                    // With "A" and "a" in the source and only "a" in the destination, "A" must not
                    // take "a", because the source's own "a" names it exactly. The kind counts
                    // too: a source folder "a" does not reserve a file "a".
                    for (std::size_t k = 0; k < all.size(); ++k) {
                        namedByOther = namedByOther || (k != i && all[k].name == b.name &&
                                                        all[k].IsDirectory() == b.IsDirectory());
                    }
                    // When case counts, this round has no candidates at all. Exact names are left
                    // out because round 0 has dealt with them.
                    candidate = candidate && !options.caseSensitive && a.name != b.name &&
                                fold(a.name) == fold(b.name) && !namedByOther;
                }
                if (!candidate) {
                    ++j;
                    continue;
                }
                // Only the first partner settles the target; later ones are merely taken out of
                // the list.
                if (!partnered) {
                    partnered = true;
                    if (b.name != a.name) {
                        partner = b.name;
                        target = b.name;
                    }
                }
                // Both differences are worked out before the erase below, since b refers to an
                // element of dest and is no longer valid afterwards. A folder's time never counts.
                const bool newer = step(a) > step(b) && !a.IsDirectory();
                const bool sizeDiffers = options.compareSize && a.size != b.size;
                // A partner that differs is removed as well: it will be replaced, so it must not
                // show up among the entries to delete.
                dest.erase(dest.begin() + static_cast<std::ptrdiff_t>(j));
                if (!newer && !sizeDiffers) {
                    done = true;
                    break;
                }
            }
        }
        // Left for transfer are entries without a partner and entries whose every partner
        // differed.
        if (!done) {
            left.push_back(a);
        }
        // Recorded also for entries that need no transfer, since their names are still taken in
        // the destination.
        targets.push_back(target);
        hasPartner.push_back(partnered);
        out.partners.push_back(partner);
    }
    // A second pass, because a partnered entry further down the list counts against an earlier one
    // too.
    for (std::size_t i = 0; i < all.size(); ++i) {
        bool clash = false;
        for (std::size_t k = 0; k < all.size(); ++k) {
            // Among new entries only the later one clashes: for "a" then "A", both without a
            // partner, just "A" is marked. A partnered entry counts wherever it stands. Names are
            // folded here even when the options keep case apart.
            clash = clash || (k != i && FoldLetterCase(targets[k]) == FoldLetterCase(targets[i]) &&
                              (hasPartner[k] || k < i));
        }
        out.clashes.push_back(!hasPartner[i] && clash);
    }
    out.source = std::move(left);
    out.dest = std::move(dest);
    return out;
}

TEST(MatchEntries, EqualsTheNestedScanOnRandomLevels) {
    // The fixed seed gives the same levels on every run, so the round number in a failure is
    // enough to find the case again.
    std::mt19937 random(12345);
    // Three pairs of case variants, one of them non-ASCII, and two names without a variant: few
    // enough that names often meet.
    const std::vector<std::string> names = {"a", "A", "b", "B", "c", "ä", "Ä", "d"};
    for (int round = 0; round < 2000; ++round) {
        // Half the rounds list every name once, as a real folder does.
        const bool unique = round % 2 == 0;
        auto makeLevel = [&] {
            std::vector<FileEntry> level;
            std::set<std::string> used;
            // From 0 to 9 entries, so empty levels occur on either side.
            const int n = static_cast<int>(random() % 10);
            for (int i = 0; i < n; ++i) {
                FileEntry entry;
                entry.name = names[random() % names.size()];
                // Only the name is recorded, so a unique level cannot hold a file and a folder of
                // the same name either.
                if (unique && !used.insert(std::string(entry.name)).second) {
                    continue;
                }
                entry.attributes = random() % 4 == 0 ? kAttributeDirectory : kAttributeArchive;
                // Seconds from -2 to 2 lie on both sides of 1970, where rounding down and cutting
                // towards zero differ.
                entry.lastWrite = static_cast<std::int64_t>(random() % 5) - 2;
                // 0 and 50 differ at a step of 1 ns but share a tick at 100 ns.
                constexpr std::uint32_t kNanoseconds[] = {0, 50, 500'000'000, 999'999'950};
                entry.lastWriteNanoseconds = kNanoseconds[random() % 4];
                entry.size = entry.IsDirectory() ? 0 : random() % 2;
                level.push_back(entry);
            }
            return level;
        };
        std::vector<FileEntry> source = makeLevel();
        std::vector<FileEntry> dest = makeLevel();
        constexpr std::int64_t kSteps[] = {1, 100, kNanosecondsPerSecond,
                                           2 * kNanosecondsPerSecond};
        // The elements of a braced list are evaluated from left to right, so the order of these
        // random draws is fixed.
        const MatchOptions options{random() % 2 == 0, random() % 2 == 0, kSteps[random() % 4]};

        // MatchEntries works on these lists, while the vectors keep the original levels for the
        // reference and for the lookup by index below.
        FileEntryList sourceList;
        FileEntryList destList;
        for (const FileEntry& entry : source) {
            sourceList.Append(entry);
        }
        for (const FileEntry& entry : dest) {
            destList.Append(entry);
        }
        std::vector<std::string> partners;
        std::vector<bool> clashes;
        MatchEntries(sourceList, destList, options, &partners, &clashes);
        const Reference expected = ReferenceMatch(source, dest, options);

        // Writes a level in the same form as Names, so the two texts can be compared directly.
        auto describe = [](const std::vector<FileEntry>& level) {
            std::string text;
            for (const FileEntry& entry : level) {
                text += (text.empty() ? "" : " ") + std::string(entry.name) +
                        (entry.IsDirectory() ? "/" : "");
            }
            return text;
        };
        ASSERT_EQ(Names(sourceList), describe(expected.source)) << "round " << round;
        ASSERT_EQ(Names(destList), describe(expected.dest)) << "round " << round;
        ASSERT_EQ(partners, expected.partners) << "round " << round;
        ASSERT_EQ(clashes, expected.clashes) << "round " << round;
        // Where a name may occur twice, the search below by name and kind could not tell which
        // source entry a list entry came from.
        if (!unique) {
            continue;
        }
        // The entries left to transfer carry their own partner name and mark.
        std::size_t k = 0;
        sourceList.ResetCursor();
        while (const FileEntry* entry = sourceList.NextEntry()) {
            // Entries that remain keep their original order, so the search only moves forward, and
            // it ends because each of them came from source.
            while (source[k].name != entry->name ||
                   source[k].IsDirectory() != entry->IsDirectory()) {
                ++k;
            }
            ASSERT_EQ(sourceList.PartnerName(*entry), partners[k]) << "round " << round;
            ASSERT_EQ(entry->TargetClashes(), clashes[k]) << "round " << round;
            // Steps past the entry just found, so that the next search starts behind it.
            ++k;
        }
    }
}

TEST(MatchEntries, NamesThePartnerOnlyWhereTheNamesDifferInCase) {
    FileEntryList source;
    FileEntryList dest;
    // "b" and "B" are listed in the opposite order in the destination; each still finds its exact
    // name, so neither reports a partner name.
    Fill(source, {{"Photos/"}, {"new"}, {"Notes.txt", 200}, {"same", 200}, {"b", 200}, {"B", 200}});
    Fill(dest, {{"notes.TXT", 100}, {"photos/"}, {"same", 100}, {"B", 100}, {"b", 100}});
    std::vector<std::string> partners;
    MatchEntries(source, dest, kDefault, &partners);
    EXPECT_EQ(partners, (std::vector<std::string>{"photos", "", "notes.TXT", "", "", ""}));
    // "Photos/" is gone since folders pair whatever their times. "new" stays for want of a
    // partner, the others because 200 is later than 100.
    EXPECT_EQ(Names(source), "new Notes.txt same b B");
    source.ResetCursor();
    // Skips "new", so the next entry read is "Notes.txt".
    source.NextEntry();
    EXPECT_EQ(source.PartnerName(*source.NextEntry()), "notes.TXT");
}

// A folder paired with its case variant needs no action and leaves the list, yet the descent
// still finds the destination folder's name under it.
TEST(MatchEntries, KeepsThePartnerNameOfARemovedEntry) {
    FileEntryList source;
    FileEntryList dest;
    Fill(source, {{"Photos/"}, {"Notes.txt", 200}});
    Fill(dest, {{"photos/"}, {"notes.txt", 200}});
    // Called without the two output vectors: the partner names must be kept in the list itself.
    MatchEntries(source, dest, kDefault);
    EXPECT_EQ(Names(source), "");
    EXPECT_EQ(Names(dest), "");
    // Removal is a mark and not an erasure. The cursor passes over the entry, but the listing
    // keeps it and its place.
    ASSERT_EQ(source.listing().size(), 2u);
    for (const FileEntry& entry : source.listing()) {
        EXPECT_NE(entry.marks & kMarkRemoved, 0u) << entry.name;
    }
    EXPECT_EQ(source.PartnerName(source.listing()[0]), "photos");
    EXPECT_EQ(source.PartnerName(source.listing()[1]), "notes.txt");
}

// Lists every folder sorted by name, ascending or descending, so that each pair of names is
// met in both orders whatever order the disk keeps.
class SortedListing : public ForwardingFileSystem {
  public:
    SortedListing(FileSystem& real, bool descending)
        : ForwardingFileSystem(real), descending_(descending) {}

    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override {
        const FileError listed = ForwardingFileSystem::ListDirectoryAt(directory, entries);
        // A failed listing is handed on as it came, with its error.
        if (listed) {
            Sorted(entries);
        }
        return listed;
    }

  private:
    bool Sorted(DirectoryListing& entries) const {
        std::vector<DirectoryEntry> sorted(entries.begin(), entries.end());
        // Names compare by byte, so ascending order puts "A" before "a" and descending order the
        // reverse.
        std::sort(sorted.begin(), sorted.end(),
                  [this](const DirectoryEntry& x, const DirectoryEntry& y) {
                      return descending_ ? y.name < x.name : x.name < y.name;
                  });
        // A listing only grows by adding, so the order is changed by building a second one and
        // moving it over the first when it is complete.
        DirectoryListing listing;
        for (const DirectoryEntry& entry : sorted) {
            listing.Add(entry);
        }
        entries = std::move(listing);
        return true;
    }
    bool descending_;
};

// Entries written as in E ("name/" a folder), created on disk with their times.
struct DiskCase {
    // A row describes one pair of folders and holds for both listing orders, except for the marks,
    // which have a text for each.
    const char* what;
    std::vector<E> source;
    std::vector<E> dest;
    // The target after the ">" is the partner's name where the case differs, else the entry's own.
    const char* copied;   // sorted "name>target" of the entries to transfer
    const char* deleted;  // sorted names of the destination entries to delete
    const char* kept;     // sorted names of the destination entries that stay
    // The entries marked as clashing, listed in ascending and in descending name order.
    const char* markedAscending;
    const char* markedDescending;
};

void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.what;
}

// Takes the items by value and sorts that copy, so the expected texts do not depend on listing
// order. Sorting is by byte, which is why "A>A" precedes "a>a"; no items give "".
std::string SortedText(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}

class CaseRulesOnDisk : public ::testing::TestWithParam<DiskCase> {
  protected:
    static void Make(const testing::TempTree& tree, const std::string& folder,
                     const std::vector<E>& entries) {
        // Made even when there are no entries, so that the scan of an empty side finds a folder to
        // list.
        tree.Dir(folder);
        for (const E& e : entries) {
            // Needs a name that is not empty.
            if (e.name.back() == '/') {
                // Nothing is put into the folder afterwards, which would move its time again.
                testing::TempTree::SetTime(tree.Dir(folder + "/" + e.name), e.time);
            } else {
                tree.File(folder + "/" + e.name, std::string(e.size, 'x'), e.time);
            }
        }
    }
};

TEST_P(CaseRulesOnDisk, PairEachNameWithItsOwnWhateverTheListingOrder) {
    const DiskCase& c = GetParam();
    testing::TempTree tree;
    // Where letter case is folded, "a" and "A" are one file, and two variants could not exist side
    // by side as these cases require.
    tree.File("probe/a");
    if (testing::TempTree::Exists(tree.Path("probe/A"))) {
        GTEST_SKIP() << "the temporary folder folds letter case; these cases need one that "
                        "does not";
    }
    Make(tree, "s", c.source);
    Make(tree, "d", c.dest);
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    // The files are made once and matched twice: matching changes only the lists in memory, so the
    // second pass meets the same disk.
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "listed descending" : "listed ascending");
        SortedListing fileSystem(*native, descending);
        FileEntryList source;
        FileEntryList dest;
        ASSERT_EQ(ScanByPath(source, fileSystem, tree.Path("s")), FileEntryList::kListed);
        ASSERT_EQ(ScanByPath(dest, fileSystem, tree.Path("d")), FileEntryList::kListed);
        // Gathered before matching, since the cursor no longer yields paired entries afterwards.
        std::vector<std::string> destNames;
        dest.ResetCursor();
        while (const FileEntry* entry = dest.NextEntry()) {
            destNames.push_back(std::string(entry->name) + (entry->IsDirectory() ? "/" : ""));
        }

        MatchEntries(source, dest, kDefault);

        std::vector<std::string> copied;
        std::vector<std::string> marked;
        std::set<std::string> targets;
        source.ResetCursor();
        while (const FileEntry* entry = source.NextEntry()) {
            // An empty partner name means no partner or one of exactly the same name; either way
            // the entry's own name is the target.
            const std::string target(
                source.PartnerName(*entry).empty() ? entry->name : source.PartnerName(*entry));
            copied.push_back(std::string(entry->name) + ">" + target);
            if (entry->TargetClashes()) {
                marked.emplace_back(entry->name);
            }
            // Two entries with one target would overwrite each other, and one source file would be
            // lost from the mirror.
            EXPECT_TRUE(targets.insert(target).second) << "two entries write " << target;
        }
        std::vector<std::string> deleted;
        dest.ResetCursor();
        while (const FileEntry* entry = dest.NextEntry()) {
            deleted.push_back(std::string(entry->name) + (entry->IsDirectory() ? "/" : ""));
        }
        std::vector<std::string> kept;
        // What stays is what was listed before the match less what is to be deleted. The slash is
        // part of both texts, so a file and a folder of one name are kept apart.
        for (const std::string& name : destNames) {
            if (std::find(deleted.begin(), deleted.end(), name) == deleted.end()) {
                kept.push_back(name);
            }
        }
        EXPECT_EQ(SortedText(copied), c.copied);
        EXPECT_EQ(SortedText(deleted), c.deleted);
        EXPECT_EQ(SortedText(kept), c.kept);
        // Two new variants depend on the order: ascending lists "A" first and marks "a",
        // descending marks "A".
        EXPECT_EQ(SortedText(marked), descending ? c.markedDescending : c.markedAscending);
    }
}

// When only "a" exists in the destination, "A" is marked in both orders, because a partnered entry
// counts wherever it stands. A source "a" at 2000 first takes its exact partner at 1000, which
// differs, and so goes on to take "A" as well; "A" is neither overwritten nor deleted. File "x"
// cannot pair with folder "X/", so the one is copied and the other deleted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseRulesOnDisk,
    ::testing::Values(DiskCase{"an up-to-date exact copy stays and its stale case variant goes",
                               {{"B.TXT", 1000}},
                               {{"B.TXT", 1000}, {"b.txt", 500}},
                               "",
                               "b.txt",
                               "B.TXT",
                               "",
                               ""},
                      DiskCase{"a mirrored folder stays and its case variant goes",
                               {{"Data/", 1000}},
                               {{"Data/", 900}, {"data/", 900}},
                               "",
                               "data/",
                               "Data/",
                               "",
                               ""},
                      DiskCase{"a second case variant in the source is copied under its own name",
                               {{"a", 1000}, {"A", 1000}},
                               {{"a", 1000}},
                               "A>A",
                               "",
                               "a",
                               "A",
                               "A"},
                      DiskCase{"both case variants newer: each replaces its own",
                               {{"a", 2000}, {"A", 2000}},
                               {{"a", 1000}, {"A", 1000}},
                               "A>A a>a",
                               "",
                               "A a",
                               "",
                               ""},
                      DiskCase{"two new case variants: the one listed second is marked",
                               {{"a", 1000}, {"A", 1000}},
                               {},
                               "A>A a>a",
                               "",
                               "",
                               "a",
                               "A"},
                      DiskCase{"a case variant alone is replaced under the destination's name",
                               {{"Notes.txt", 2000}},
                               {{"notes.TXT", 1000}},
                               "Notes.txt>notes.TXT",
                               "",
                               "notes.TXT",
                               "",
                               ""},
                      DiskCase{"a folder pairs with its only case variant",
                               {{"Photos/", 1000}},
                               {{"photos/", 1000}},
                               "",
                               "",
                               "photos/",
                               "",
                               ""},
                      DiskCase{"a newer exact partner keeps its case variant too",
                               {{"a", 2000}},
                               {{"a", 1000}, {"A", 1000}},
                               "a>a",
                               "",
                               "A a",
                               "",
                               ""},
                      DiskCase{"a file never pairs with a folder of its folded name",
                               {{"x", 1000}},
                               {{"X/", 1000}},
                               "x>x",
                               "X/",
                               "",
                               "",
                               ""}));

}  // namespace
}  // namespace vandrel

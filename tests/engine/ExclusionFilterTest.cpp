/*
 * Checks how patterns pick out files and folders, without touching a file system. A table of
 * patterns and paths is run once with letter case compared and once with it ignored, the folder
 * going through PrepareFolder before Match sees it. The tests after it cover what a table of
 * single patterns can't show: which index Match gives back, which patterns are dropped, and how
 * native separators are read. The static helpers for protected names, relative folders and pattern
 * files are called without a filter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PathText.h"
#include "engine/ExclusionFilter.h"
#include "engine/PlatformLimits.h"

namespace vandrel {
namespace {

// One row gives two expected results, one for each letter case rule. Folder and name stay apart
// because Match takes them apart: "Photos" and "raw" stand for the path Photos/raw.
struct Case {
    const char* pattern;
    const char* folder;  // relative, '/' between names
    const char* name;
    EntryKind kind;
    bool sensitive;  // matches with letter case compared
    bool folded;     // matches with letter case ignored
};

constexpr EntryKind F = EntryKind::File;
constexpr EntryKind D = EntryKind::Directory;

const Case kCases[] = {
    // Names at any depth.
    {"*.tmp", "", "a.tmp", F, true, true},
    {"*.tmp", "x/y", "a.tmp", F, true, true},
    {"*.tmp", "", "a.TMP", F, false, true},
    {"*.tmp", "", "a.tmpx", F, false, false},
    {"*.tmp", "", ".tmp", F, true, true},
    {"~$*", "docs", "~$Book1.xlsx", F, true, true},
    {"~$*", "", "Book1.xlsx", F, false, false},
    {"Thumbs.db", "a/b/c", "Thumbs.db", F, true, true},
    {"Thumbs.db", "", "thumbs.db", F, false, true},
    {"Thumbs.db", "", "Thumbs.db.bak", F, false, false},
    {".~lock.*#", "", ".~lock.report.odt#", F, true, true},
    {".~lock.*#", "", ".~lock.report.odt", F, false, false},
    {"a?c", "", "abc", F, true, true},
    {"a?c", "", "ac", F, false, false},
    {"a?c", "",
     "a\xC3\xA9"
     "c",
     F, true, true},  // one character, two bytes
    {"[ab]*.log", "", "b1.log", F, true, true},
    {"[ab]*.log", "", "c1.log", F, false, false},
    {"[!ab]*.log", "", "c1.log", F, true, true},
    {"[^ab]*.log", "", "a1.log", F, false, false},
    {"file[0-9]", "", "file7", F, true, true},
    {"file[0-9]", "", "filex", F, false, false},
    {"[A-C]x", "", "bx", F, false, true},
    {"[]]x", "", "]x", F, true, true},
    {"[oops", "", "[oops", F, true, true},  // an open set is a plain '['
    {"*", "", "anything", F, true, true},
    // A trailing '/': folders only.
    {"build/", "", "build", D, true, true},
    {"build/", "src", "build", D, true, true},
    {"build/", "", "build", F, false, false},
    {"node_modules", "", "node_modules", F, true, true},
    // Paths relative to the top folders.
    {"Photos/raw", "Photos", "raw", D, true, true},
    {"Photos/raw", "", "raw", D, false, false},
    {"Photos/raw", "x/Photos", "raw", D, false, false},
    {"Photos/raw", "photos", "RAW", D, false, true},
    {"/top.txt", "", "top.txt", F, true, true},
    {"/top.txt", "sub", "top.txt", F, false, false},
    {"*/node_modules", "web", "node_modules", D, true, true},
    {"*/node_modules", "", "node_modules", D, false, false},
    {"*/node_modules", "a/web", "node_modules", D, false, false},
    {"**/node_modules/", "", "node_modules", D, true, true},
    {"**/node_modules/", "a/b/c", "node_modules", D, true, true},
    {"**/node_modules/", "a/b/c", "node_modules", F, false, false},
    {"Photos/**/*.jpg", "Photos", "a.jpg", F, true, true},
    {"Photos/**/*.jpg", "Photos/2024/05", "a.jpg", F, true, true},
    {"Photos/**/*.jpg", "Other/2024", "a.jpg", F, false, false},
    {"Photos/**", "Photos/x", "y", F, true, true},
    {"Photos/**", "", "Photos", D, false, false},
    {"a/*/c", "a/b", "c", F, true, true},
    {"a/*/c", "a/b/b", "c", F, false, false},  // '*' stays within one level
    {"a/?/c", "a/b", "c", F, true, true},
    {"a/[b/]c", "a", "b", F, false, false},  // a set never matches '/'
    {"Fotos/\xC3\x84rger", "Fotos", "\xC3\x84rger", F, true, true},
};

TEST(ExclusionFilterTest, MatchesNamesAndPathsAsShellGlobs) {
    for (const Case& c : kCases) {
        for (const LetterCase letterCase : {LetterCase::Sensitive, LetterCase::Folded}) {
            // The letter case rule is given at construction, so each pass builds its own filter.
            // With a single pattern Match can give only 0 or kNone, and comparing with kNone is
            // enough.
            const ExclusionFilter filter({c.pattern}, letterCase);
            const bool expected = letterCase == LetterCase::Sensitive ? c.sensitive : c.folded;
            const std::size_t got = filter.Match(filter.PrepareFolder(c.folder), c.name, c.kind);
            EXPECT_EQ(got != ExclusionFilter::kNone, expected)
                << "pattern " << c.pattern << " folder '" << c.folder << "' name " << c.name
                << (letterCase == LetterCase::Folded ? " (case ignored)" : " (case compared)");
        }
    }
}

TEST(ExclusionFilterTest, FoldsTextBeyondAsciiByThePlatformRule) {
    // "Ä" against "ä": whatever the platform's conversion folds, pattern and name fold alike.
    const ExclusionFilter filter({"\xC3\x84*.txt"}, LetterCase::Folded);
    // The expected result is worked out with FoldLetterCase itself, so the test holds both where
    // "Ä" and "ä" fold together and where they don't.
    const bool folds = FoldLetterCase("\xC3\x84") == FoldLetterCase("\xC3\xA4");
    EXPECT_EQ(filter.Match("", "\xC3\xA4pfel.txt", EntryKind::File) != ExclusionFilter::kNone,
              folds);
    // Here the "Ä" is the same on both sides and only the ASCII ending differs in case, so a match
    // is due on every platform.
    EXPECT_NE(filter.Match("", "\xC3\x84pfel.TXT", EntryKind::File), ExclusionFilter::kNone);
}

TEST(ExclusionFilterTest, TellsTheFirstPatternThatMatchesAndPassesOverBlankOnes) {
    // "", "  " and "/" name nothing and take no index, so "*.tmp" becomes 0 and "a*" becomes 1.
    // Callers that pair indexes with patterns must go by Text and Size, not by the list they
    // passed in.
    const ExclusionFilter filter({"", "  ", "*.tmp", "a*", "/"}, LetterCase::Sensitive);
    ASSERT_EQ(filter.Size(), 2u);
    EXPECT_EQ(filter.Text(0), "*.tmp");
    // "a.tmp" fits both patterns; the lower index wins.
    EXPECT_EQ(filter.Match("", "a.tmp", EntryKind::File), 0u);
    EXPECT_EQ(filter.Match("", "abc", EntryKind::File), 1u);
    EXPECT_EQ(filter.Match("", "b", EntryKind::File), ExclusionFilter::kNone);
    // The dropped "/" must not make the filter count as one that looks at paths.
    EXPECT_FALSE(filter.MatchesPaths());
    EXPECT_EQ(ExclusionFilter().Match("", "a", EntryKind::File), ExclusionFilter::kNone);
}

TEST(ExclusionFilterTest, NativeSeparatorsInAPatternAreLevels) {
    const ExclusionFilter filter({std::string("Photos") + kPathSeparator + "raw"},
                                 LetterCase::Sensitive);
    // The separator between two names turns the pattern into a path, just as a '/' would.
    EXPECT_TRUE(filter.MatchesPaths());
    EXPECT_NE(filter.Match("Photos", "raw", EntryKind::Directory), ExclusionFilter::kNone);
}

// The second argument of IsProtected tells whether the name lies directly in the top folder. Of
// these names only "@eaDir" is protected deeper down as well. The last rows are near misses:
// ".Trash-" lacks what must follow the dash, and "System Volume" and "lost+found2" show that a
// part of a name or a longer one is not enough.
TEST(ExclusionFilterTest, ProtectsTheFoldersSystemsAndNasOwn) {
    struct Protected {
        const char* name;
        bool atTop;
        bool deeper;
    };
    const Protected cases[] = {
        {"System Volume Information", true, false},
        {"$RECYCLE.BIN", true, false},
        {"$Recycle.Bin", true, false},
        {"RECYCLER", true, false},
        {"lost+found", true, false},
        {".Trash-1000", true, false},
        {"#recycle", true, false},
        {"@Recycle", true, false},
        {"@eaDir", true, true},
        {".Trash-", false, false},
        {".DS_Store", false, false},
        {"System Volume", false, false},
        {"lost+found2", false, false},
    };
    for (const Protected& c : cases) {
        EXPECT_EQ(ExclusionFilter::IsProtected(c.name, true), c.atTop) << c.name;
        EXPECT_EQ(ExclusionFilter::IsProtected(c.name, false), c.deeper) << c.name;
    }
}

TEST(ExclusionFilterTest, RelativeFolderOfALevel) {
    const std::string sep(1, kPathSeparator);
    // Both the top and the level end with a separator, so cutting the top off "base/src/a/b/"
    // leaves "a/b/", which comes back as "a/b": no trailing separator, and '/' between names
    // whatever the platform uses.
    const std::string top = "base" + sep + "src" + sep;
    EXPECT_EQ(ExclusionFilter::RelativeFolder("", top, top), "");
    EXPECT_EQ(ExclusionFilter::RelativeFolder("", top, top + "a" + sep + "b" + sep), "a/b");
    // The first argument is put in front of what remains below the top: "x/y" and "a" give
    // "x/y/a". At the top itself it comes back alone, with no '/' added.
    EXPECT_EQ(ExclusionFilter::RelativeFolder("x/y", top, top + "a" + sep), "x/y/a");
    EXPECT_EQ(ExclusionFilter::RelativeFolder("x", top, top), "x");
}

TEST(ExclusionFilterTest, PatternFileLines) {
    // The three leading bytes are the UTF-8 byte order mark; unless they are skipped, the first
    // line would not begin with '#' and would become a pattern. CR LF and LF both end a line, and
    // the last line needs neither. Lines of blanks are dropped, but " spaced " keeps its blanks,
    // since a file name may hold them.
    EXPECT_EQ(ExclusionFilter::ParseLines("\xEF\xBB\xBF# comment\r\n*.tmp\r\n\r\n  \nbuild/\n#x\n"
                                          " spaced \nlast"),
              (std::vector<std::string>{"*.tmp", "build/", " spaced ", "last"}));
    EXPECT_TRUE(ExclusionFilter::ParseLines("").empty());
}

}  // namespace
}  // namespace vandrel

/*
 * Checks ProfileStore end to end on real files: which profiles a text loads as, the exact bytes a
 * save leaves, and what happens when a value, a disk or a folder gets in the way. Loading takes
 * the sections numbered below Number; saving numbers the profiles from 0 and edits the existing
 * text, so foreign lines and leftover sections remain. Two ByteSink wrappers, handed to the store
 * through its second constructor argument, cut a write short or look at the folder during it. The
 * later tests cover the fallback file, then ProfileList and MirrorProfile on their own.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "base/PathText.h"
#include "profiles/ProfileStore.h"
#include "profiles/ProfileTexts.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

// The default arguments equal what loading gives for missing keys (0, 0, 0 and report mode 1), so
// Profile("A", "", "") describes a section with nothing but a name.
MirrorProfile Profile(std::string name, std::string source, std::string destination,
                      int caseSensitive = 0, int compareSize = 0, int skipSubfolders = 0,
                      int reportMode = 1) {
    MirrorProfile profile;
    profile.name = std::move(name);
    profile.source = std::move(source);
    profile.destination = std::move(destination);
    profile.caseSensitive = caseSensitive;
    profile.compareSize = compareSize;
    profile.skipSubfolders = skipSubfolders;
    profile.reportMode = reportMode;
    return profile;
}

// A vector can be compared with == and printed by gtest, which the checks on loaded lists rely on.
std::vector<MirrorProfile> AsVector(const ProfileList& list) {
    return std::vector<MirrorProfile>(list.begin(), list.end());
}

ProfileList AsList(const std::vector<MirrorProfile>& profiles) {
    ProfileList list;
    for (const MirrorProfile& profile : profiles) {
        list.AddTail(profile);
    }
    return list;
}

// Uses Windows and Unix paths and differing flags, so that a mix-up of the two sections or of
// their flags would show. It serves both as input for loading and as the expected result of an
// unchanged save.
const std::string kExample =
    "[Profile]\r\n"
    "Number=2\r\n"
    "[0]\r\n"
    "ProfileName=Daily\r\n"
    "FromPath=C:\\Work\r\n"
    "ToPath=D:\\Mirror\\Work\r\n"
    "ChrBigSmall=0\r\n"
    "FileSize=1\r\n"
    "SubDir=0\r\n"
    "ReportFile=1\r\n"
    "[1]\r\n"
    "ProfileName=Photos\r\n"
    "FromPath=/home/me/Photos\r\n"
    "ToPath=/media/backup/Photos\r\n"
    "ChrBigSmall=1\r\n"
    "FileSize=0\r\n"
    "SubDir=1\r\n"
    "ReportFile=2\r\n";

// The section an untouched save of `profile` at position `index` writes.
std::string Section(int index, const MirrorProfile& p) {
    // The key order here is the order in which a save adds missing keys. Texts are inserted
    // without quotes, so this fits only profiles whose name and paths need none, and whose
    // optional keys are at their defaults.
    return "[" + std::to_string(index) + "]\r\nProfileName=" + p.name + "\r\nFromPath=" + p.source +
           "\r\nToPath=" + p.destination + "\r\nChrBigSmall=" + std::to_string(p.caseSensitive) +
           "\r\nFileSize=" + std::to_string(p.compareSize) +
           "\r\nSubDir=" + std::to_string(p.skipSubfolders) +
           "\r\nReportFile=" + std::to_string(p.reportMode) + "\r\n";
}

// A file text and the profiles it must load as. An empty optional differs from an empty string:
// the first leaves the file out, the second creates one without content.
struct LoadCase {
    const char* label;
    std::optional<std::string> file;  // none: no settings file
    std::vector<MirrorProfile> expected;
};

// Names the case in test output.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.label;
}

// Holds nothing itself; each row builds its own folder inside the test body.
class ProfileLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ProfileLoad, ReadsTheProfilesAsStored) {
    const LoadCase& c = GetParam();
    TempTree folder;
    if (c.file) {
        folder.File("Vandrel.ini", *c.file);
    }
    ProfileList profiles;
    // The list starts with an entry on purpose: loading has to replace the contents, not append to
    // them, even when there is no file to read.
    profiles.AddTail(Profile("left over", "/a", "/b"));
    std::string error;
    EXPECT_TRUE(ProfileStore(folder.Path("Vandrel.ini")).LoadProfiles(profiles, error)) << error;
    EXPECT_EQ(AsVector(profiles), c.expected);
    // Loading only reads.
    EXPECT_EQ(TempTree::Exists(folder.Path("Vandrel.ini")), c.file.has_value());
    // For the row without a file this expects empty text, and the line above has already confirmed
    // that loading did not create one.
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")), c.file.value_or(""));
}

// Number is an exclusive upper limit, not a count to be met: with 5 and three sections, three
// profiles load. With 2147483647, section [2147483646] is still inside and [2147483647] is not.
// Sections load by number, so A in [0] comes before Z though it stands later in the file. A larger
// Number is clamped to INT_MAX; a negative or missing one loads nothing. A section without a name
// is skipped, and flags are taken as they are, so ChrBigSmall=7 stays 7.
const LoadCase kLoadCases[] = {
    {"NoFile", std::nullopt, {}},
    {"EmptyFile", "", {}},
    {"Example",
     kExample,
     {Profile("Daily", "C:\\Work", "D:\\Mirror\\Work", 0, 1, 0, 1),
      Profile("Photos", "/home/me/Photos", "/media/backup/Photos", 1, 0, 1, 2)}},
    {"EmptyNameSkipped",
     "[Profile]\r\nNumber=3\r\n[0]\r\nProfileName=A\r\n[1]\r\nProfileName=\r\nFromPath=/x\r\n"
     "[2]\r\nProfileName=C\r\n",
     {Profile("A", "", ""), Profile("C", "", "")}},
    {"NegativeNumber", "[Profile]\r\nNumber=-1\r\n[0]\r\nProfileName=A\r\n", {}},
    {"NumberMissing", "[0]\r\nProfileName=A\r\n", {}},
    {"NumberBeyondTheSections",
     "[Profile]\r\nNumber=5\r\n[0]\r\nProfileName=A\r\n[1]\r\nProfileName=B\r\n"
     "[2]\r\nProfileName=C\r\n",
     {Profile("A", "", ""), Profile("B", "", ""), Profile("C", "", "")}},
    {"HugeNumber",
     "[Profile]\r\nNumber=2147483647\r\n[0]\r\nProfileName=A\r\n[7]\r\nProfileName=H\r\n",
     {Profile("A", "", ""), Profile("H", "", "")}},
    {"HugeNumberAndHighSections",
     "[Profile]\r\nNumber=2147483647\r\n[2147483646]\r\nProfileName=Z\r\n[0]\r\n"
     "ProfileName=A\r\n[2147483647]\r\nProfileName=beyond\r\n",
     {Profile("A", "", ""), Profile("Z", "", "")}},
    {"NumberBeyondInt",
     "[Profile]\r\nNumber=99999999999999\r\n[1]\r\nProfileName=B\r\n",
     {Profile("B", "", "")}},
    {"SectionsAtNumberAndAboveIgnored",
     "[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=A\r\n[1]\r\nProfileName=B\r\n",
     {Profile("A", "", "")}},
    {"MissingKeysTakeDefaults",
     "[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=A\r\n",
     {Profile("A", "", "", 0, 0, 0, 1)}},
    {"NoRangeChecks",
     "[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=A\r\nChrBigSmall=7\r\nFileSize=-2\r\n"
     "SubDir=2147483647\r\nReportFile=5\r\n",
     {Profile("A", "", "", 7, -2, INT_MAX, 5)}},
    {"SameNameTwice",
     "[Profile]\r\nNumber=2\r\n[0]\r\nProfileName=A\r\nFromPath=/1\r\n"
     "[1]\r\nProfileName=A\r\nFromPath=/2\r\n",
     {Profile("A", "/1", ""), Profile("A", "/2", "")}},
    {"HandWritten",
     "; my profiles\n[profile]\nnumber = 1\n\n[0]\n  profilename = Nightly backup \n"
     "  fromPath=/srv/data\n  TOPATH=\"/mnt/backup \"\n  reportfile=0",
     {Profile("Nightly backup", "/srv/data", "/mnt/backup ", 0, 0, 0, 0)}},
    {"LeadingZeroSectionIsAnotherSection",
     "[Profile]\r\nNumber=1\r\n[00]\r\nProfileName=A\r\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Files, ProfileLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& named) { return std::string(named.param.label); });

// The file before, the profiles to save and the exact bytes after. Without a value in before, the
// save has to create the file.
struct SaveCase {
    const char* label;
    std::optional<std::string> before;
    std::vector<MirrorProfile> profiles;
    std::string after;
};

// Names the case in test output.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.label;
}

class ProfileSave : public ::testing::TestWithParam<SaveCase> {};

// Comparing the whole text covers both halves of the contract: its own keys have the new values
// and all other lines are unchanged. The folder listing then shows that the temporary file was
// renamed or removed.
TEST_P(ProfileSave, WritesItsKeysAndKeepsTheRest) {
    const SaveCase& c = GetParam();
    TempTree folder;
    if (c.before) {
        folder.File("Vandrel.ini", *c.before);
    }
    std::string error;
    EXPECT_TRUE(ProfileStore(folder.Path("Vandrel.ini")).SaveProfiles(AsList(c.profiles), error))
        << error;
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")), c.after);
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini\n");  // no temporary file left behind
}

// These three serve most of the tests below. kA has the default flags, kB sets each flag and mode
// 2, and kC has mode 0, so writing one section over another changes several lines. They must stay
// above kSaveCases, which copies them: objects at namespace scope in one source file are
// initialised in order of definition.
const MirrorProfile kA = Profile("A", "/src/a", "/dst/a");
const MirrorProfile kB = Profile("B", "/src/b", "/dst/b", 1, 1, 1, 2);
const MirrorProfile kC = Profile("C", "/src/c", "/dst/c", 0, 0, 0, 0);

// Saving never deletes a section. With A, B and C stored and B removed, C is written to [1] while
// the old [2] stays; Number=2 keeps it from being loaded. The same happens when a nameless section
// was skipped on loading, as the profiles are renumbered without gaps. Missing keys go after the
// last key of the section, so Colour=blue keeps its place, and a missing [Profile] section is
// added at the end.
const SaveCase kSaveCases[] = {
    {"NoFileNoProfiles", std::nullopt, {}, "[Profile]\r\nNumber=0\r\n"},
    {"NoFile",
     std::nullopt,
     {kA, kB},
     "[Profile]\r\nNumber=2\r\n" + Section(0, kA) + Section(1, kB)},
    {"ExampleUnchanged",
     kExample,
     {Profile("Daily", "C:\\Work", "D:\\Mirror\\Work", 0, 1, 0, 1),
      Profile("Photos", "/home/me/Photos", "/media/backup/Photos", 1, 0, 1, 2)},
     kExample},
    {"DeletedProfileLeavesItsSection",
     "[Profile]\r\nNumber=3\r\n" + Section(0, kA) + Section(1, kB) + Section(2, kC),
     {kA, kC},
     "[Profile]\r\nNumber=2\r\n" + Section(0, kA) + Section(1, kC) + Section(2, kC)},
    {"SkippedSectionRenumbered",
     "[Profile]\r\nNumber=3\r\n[0]\r\nProfileName=A\r\n[1]\r\nProfileName=\r\n"
     "[2]\r\nProfileName=C\r\nFromPath=/c\r\n",
     {Profile("A", "", ""), Profile("C", "/c", "")},
     "[Profile]\r\nNumber=2\r\n[0]\r\nProfileName=A\r\nFromPath=\r\nToPath=\r\nChrBigSmall=0\r\n"
     "FileSize=0\r\nSubDir=0\r\nReportFile=1\r\n[1]\r\nProfileName=C\r\nFromPath=/c\r\n"
     "ToPath=\r\nChrBigSmall=0\r\nFileSize=0\r\nSubDir=0\r\nReportFile=1\r\n"
     "[2]\r\nProfileName=C\r\nFromPath=/c\r\n"},
    {"ForeignLinesKept",
     "; written by hand\r\n[Window]\r\nLeft=10\r\n\r\n[Profile]\r\nNumber=1\r\nComment=mine\r\n"
     "[0]\r\nProfileName=Old\r\nColour=blue\r\nFromPath=/old\r\n",
     {kA},
     "; written by hand\r\n[Window]\r\nLeft=10\r\n\r\n[Profile]\r\nNumber=1\r\nComment=mine\r\n"
     "[0]\r\nProfileName=A\r\nColour=blue\r\nFromPath=/src/a\r\nToPath=/dst/a\r\nChrBigSmall=0\r\n"
     "FileSize=0\r\nSubDir=0\r\nReportFile=1\r\n"},
    {"AllDeleted",
     "[Profile]\r\nNumber=1\r\n" + Section(0, kA),
     {},
     "[Profile]\r\nNumber=0\r\n" + Section(0, kA)},
    {"ProfileSectionMissing", Section(0, kC), {kA}, Section(0, kA) + "[Profile]\r\nNumber=1\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, ProfileSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& named) { return std::string(named.param.label); });

TEST(ProfileRoundTrip, NamesAndPathsComeBackByteForByte) {
    // Each profile holds something the file format could distort: outer blanks and paired quotes
    // need quoting, a lone quote, = ; and brackets must pass as plain text, and backslashes are no
    // escapes. The numbers reach both ends of int, and the repeated name shows that names need not
    // be unique.
    const std::vector<MirrorProfile> profiles = {
        Profile(" padded ", " /src with space ", "/dst/ends in space "),
        Profile("\"quoted\"", "'single'", "\"half"),
        Profile("a=b ; [c]", "/x/[y]", "/z=1"),
        Profile("毎日のバックアップ", "/home/利用者/写真", "/media/予備"),
        Profile("\tTab", "C:\\Work\\", "\\\\server\\share"),
        Profile("same", "/1", "/2", -1, INT_MIN, INT_MAX, 0),
        Profile("same", "", "", 0, 0, 0, 2),
    };
    TempTree folder;
    const ProfileStore store(folder.Path("Vandrel.ini"));
    std::string error;
    ASSERT_TRUE(store.SaveProfiles(AsList(profiles), error)) << error;
    ProfileList loaded;
    ASSERT_TRUE(store.LoadProfiles(loaded, error)) << error;
    EXPECT_EQ(AsVector(loaded), profiles);
}

// A value that cannot stand on one line costs only its own profile: the others are stored,
// renumbered from 0, and the caller learns which were left out.
TEST(ProfileSaveLeavesOut, OnlyTheProfilesWithALineBreak) {
    // Section [0] holds kC, which the first stored profile must overwrite; the comment line must
    // survive.
    const std::string kBefore = "; mine\r\n[Profile]\r\nNumber=1\r\n" + Section(0, kC);
    const MirrorProfile inName = Profile("two\nlines", "/s", "/d");
    // A lone CR counts as a line break too, since reading ends a line there.
    const MirrorProfile inSource = Profile("S", "/s\r", "/d");
    const MirrorProfile inDestination = Profile("D", "/s", "/d\r\n/e");
    // Name, source and destination are each checked, with LF, CR and CRLF once.
    for (const MirrorProfile& bad : {inName, inSource, inDestination}) {
        EXPECT_FALSE(ProfileCanBeStored(bad)) << bad.name;
    }
    EXPECT_TRUE(ProfileCanBeStored(Profile(" tab\t", "/a=b", "\"q\"")));

    TempTree folder;
    folder.File("Vandrel.ini", kBefore);
    const ProfileStore store(folder.Path("Vandrel.ini"));
    // Starts with an entry to show that the save resets the list instead of adding to it.
    std::vector<std::string> leftOut{"stale"};
    std::string error;
    ASSERT_TRUE(
        store.SaveProfiles(AsList({inName, kA, inSource, kB, inDestination}), leftOut, error))
        << error;
    // Reported by name, in the order of the list. The five profiles shrink to kA and kB, which
    // take sections 0 and 1 with no gap for those left out.
    EXPECT_EQ(leftOut, (std::vector<std::string>{"two\nlines", "S", "D"}));
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")),
              "; mine\r\n[Profile]\r\nNumber=2\r\n" + Section(0, kA) + Section(1, kB));
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini\n");
    ProfileList loaded;
    ASSERT_TRUE(store.LoadProfiles(loaded, error)) << error;
    EXPECT_EQ(AsVector(loaded), (std::vector<MirrorProfile>{kA, kB}));

    // Nothing left out: the list comes back empty.
    ASSERT_TRUE(store.SaveProfiles(AsList({kC}), leftOut, error)) << error;
    EXPECT_TRUE(leftOut.empty());

    // The call without the list still stores the others but says that some were left out,
    // naming each on a line of its own.
    error.clear();
    // False here does not mean that nothing was written: the file check below finds kA stored.
    EXPECT_FALSE(store.SaveProfiles(AsList({kA, inName}), error));
    EXPECT_EQ(error, ProfilesLeftOutText({"two\nlines"}));
    // The line break in the name is shown as a blank, so that a name cannot spread over two lines
    // of the message.
    EXPECT_EQ(error, std::string(texts::kProfilesLeftOut) + "\r\ntwo lines");
    // Section [1] still holds kB from the first save. The two saves since then stored one profile
    // each and left it alone, outside Number.
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")),
              "; mine\r\n[Profile]\r\nNumber=1\r\n" + Section(0, kA) + Section(1, kB));
}

TEST(ProfileRoundTrip, WhateverLoadsCanBeSavedAgain) {
    // A lone CR (an old Mac line end, or a stray one) ends the line, so no loaded name holds a
    // line break that saving would have to refuse.
    TempTree folder;
    // The lone CR splits this into the name "a" and a separate key b with the value c.
    const std::string before = "[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=a\rb=c\r\n";
    folder.File("Vandrel.ini", before);
    const ProfileStore store(folder.Path("Vandrel.ini"));
    ProfileList loaded;
    std::string error;
    ASSERT_TRUE(store.LoadProfiles(loaded, error));
    EXPECT_EQ(AsVector(loaded), (std::vector<MirrorProfile>{Profile("a", "", "")}));
    ASSERT_TRUE(store.SaveProfiles(loaded, error)) << error;
    // The name is unchanged, so its line keeps the CR end. The missing keys follow b=c, the last
    // key of the section, and get CRLF.
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")),
              "[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=a\rb=c\r\nFromPath=\r\nToPath=\r\n"
              "ChrBigSmall=0\r\nFileSize=0\r\nSubDir=0\r\nReportFile=1\r\n");
}

// Passes the first `limit` bytes through to the file, then fails as a full disk does.
class FailAfter final : public ByteSink {
  public:
    // Keeps a reference to the real file and does not own it, so the file has to outlive this
    // object.
    FailAfter(ByteSink& file, std::size_t limit) : file_(file), left_(limit) {}
    bool Write(std::string_view bytes, std::string& error) override {
        // Passes on as much as still fits: with 40 bytes left, a write of 100 sends 40 and then
        // fails, leaving a partly written file as a full disk would. An error from the real file
        // is returned unchanged.
        const std::size_t now = std::min(left_, bytes.size());
        if (now > 0 && !file_.Write(bytes.substr(0, now), error)) {
            return false;
        }
        left_ -= now;
        // A write that fits exactly succeeds, even though nothing is left afterwards; the next
        // non-empty one fails.
        if (now < bytes.size()) {
            error = "No space left on device";
            return false;
        }
        return true;
    }

  private:
    ByteSink& file_;
    std::size_t left_;
};

// Because the new text goes to a temporary file first, the point at which writing fails makes no
// difference to the old file.
TEST(ProfileSaveFailure, AWriteFailingHalfwayLeavesTheOldFile) {
    const std::string kBefore = "; keep me\r\n[Profile]\r\nNumber=1\r\n" + Section(0, kC);
    const ProfileList kNew = AsList({kA, kB});
    // Worked out in advance because its size sets the limits: the failing runs stop short of it
    // and the last run allows exactly that many bytes.
    const std::string kAfter =
        "; keep me\r\n[Profile]\r\nNumber=2\r\n" + Section(0, kA) + Section(1, kB);
    const std::size_t kNewSize = kAfter.size();
    // Covers failure before the first byte, after one, early on, halfway and with just the last
    // byte missing.
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{40}, kNewSize / 2, kNewSize - 1}) {
        TempTree folder;
        folder.File("Vandrel.ini", kBefore);
        // The store calls this function with its output file and writes through the sink it
        // returns.
        const ProfileStore store(folder.Path("Vandrel.ini"), [limit](ByteSink& file) {
            return std::make_unique<FailAfter>(file, limit);
        });
        std::string error;
        EXPECT_FALSE(store.SaveProfiles(kNew, error)) << limit;
        EXPECT_NE(error.find("No space"), std::string::npos) << error;
        EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")), kBefore) << limit;
        // Lists the folder after a failed save: the half-written temporary file has to be removed
        // as well.
        EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini\n") << limit;
    }
    // With room for every byte the same save succeeds.
    TempTree folder;
    folder.File("Vandrel.ini", kBefore);
    // A limit equal to the size is enough, which shows that the failures above came from the
    // missing bytes and not from the wrapper.
    const ProfileStore store(folder.Path("Vandrel.ini"), [&](ByteSink& file) {
        return std::make_unique<FailAfter>(file, kNewSize);
    });
    std::string error;
    ASSERT_TRUE(store.SaveProfiles(kNew, error)) << error;
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini")), kAfter);
}

// Looks at the folder once the save has begun to write: the one file beside the old one is
// the program's temporary file, which the next run and the guards know by its name.
class WatchFolder final : public ByteSink {
  public:
    // The listing goes into a string owned by the test, since the store owns this sink and the
    // test has no access to it after the save.
    WatchFolder(ByteSink& file, std::string folder, std::string& seen)
        : file_(file), folder_(std::move(folder)), seen_(seen) {}
    bool Write(std::string_view bytes, std::string& error) override {
        // Taken before the bytes are passed on, and replaced at each write, so the string ends up
        // with the state at the last one.
        seen_ = TempTree::Listing(folder_);
        return file_.Write(bytes, error);
    }

  private:
    ByteSink& file_;
    std::string folder_;
    std::string& seen_;
};

TEST(ProfileSaveFile, WritesUnderTheProgramsTemporaryName) {
    TempTree folder;
    folder.File("Vandrel.ini", "[Profile]\r\nNumber=0\r\n");
    std::string seen;
    const ProfileStore store(folder.Path("Vandrel.ini"), [&](ByteSink& file) {
        return std::make_unique<WatchFolder>(file, folder.Path(), seen);
    });
    std::string error;
    ASSERT_TRUE(store.SaveProfiles(AsList({kA}), error)) << error;
    // Compares lengths, as the sixteen characters in the middle of the name vary: 29 for the
    // temporary name, 11 for Vandrel.ini and two line ends make 42. A further file in the folder
    // would make the listing longer.
    ASSERT_EQ(seen.size(), std::string(".vandrel-0000000000000000.tmp\nVandrel.ini\n").size())
        << seen;
    // The temporary name is expected on the first line of the listing, so the text up to the first
    // line end is checked.
    EXPECT_TRUE(IsTemporaryFileName(seen.substr(0, seen.find('\n')))) << seen;
    EXPECT_EQ(TempTree::Listing(folder.Path()), "Vandrel.ini\n");
}

TEST(ProfileSaveFailure, AFileThatCannotBeReadIsNeverReplaced) {
    TempTree folder;
    // Creating a file below it makes Vandrel.ini a folder. Reading it as a file then fails even
    // for root, which missing permissions would not ensure.
    folder.File("Vandrel.ini/inside", "x");
    const ProfileStore store(folder.Path("Vandrel.ini"));
    std::string error;
    ProfileList loaded;
    EXPECT_FALSE(store.LoadProfiles(loaded, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(loaded.Count(), 0u);
    // Emptied so that the save has to set its own message and cannot pass on the one from loading.
    error.clear();
    // A save starts from the existing text to keep foreign lines. If that text cannot be read, it
    // must stop, not treat the file as empty.
    EXPECT_FALSE(store.SaveProfiles(AsList({kA}), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempTree::Read(folder.Path("Vandrel.ini/inside")), "x");
}

TEST(ProfileSaveFailure, AMissingFolderIsReported) {
    TempTree folder;
    std::string error;
    EXPECT_FALSE(
        ProfileStore(folder.Path("no/such/Vandrel.ini")).SaveProfiles(AsList({kA}), error));
    // The message has to name the file, so the user can tell which path failed.
    EXPECT_NE(error.find("Vandrel.ini"), std::string::npos) << error;
    // Saving does not create missing folders; that has to happen before the store is used.
    EXPECT_FALSE(TempTree::Exists(folder.Path("no")));
}

// The per-user file stands in for the program folder's: read the program folder's file while
// the per-user one does not exist, save to the per-user one, which is in use from then on.
TEST(ProfileFallback, ReadsTheProgramFoldersFileUntilThePerUserFileExists) {
    TempTree folder;
    const std::string kProgram = "; installed\r\n[Profile]\r\nNumber=1\r\n" + Section(0, kA);
    folder.File("program/Vandrel.ini", kProgram);
    FileLocations locations;
    locations.settingsFile = folder.Path("user/Vandrel.ini");
    locations.settingsFallback = folder.Path("program/Vandrel.ini");
    // Needed for the save further down, which would fail without the folder.
    std::filesystem::create_directories(folder.Path("user"));
    const ProfileStore store(locations);
    // Path() names the per-user file even while the profiles still come from the fallback.
    EXPECT_EQ(store.Path(), locations.settingsFile);

    ProfileList profiles;
    std::string error;
    ASSERT_TRUE(store.LoadProfiles(profiles, error)) << error;
    EXPECT_EQ(AsVector(profiles), (std::vector<MirrorProfile>{kA}));

    // Saving what was loaded writes nothing: no per-user copy of an unchanged file.
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    // The edited text equals what was read from the fallback, so there is nothing to write.
    EXPECT_FALSE(TempTree::Exists(locations.settingsFile));

    // A change goes to the per-user file, keeping the program file's other lines; the program
    // folder's file is never written.
    profiles.AddTail(kB);
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    // The comment line and section [0] come from the program folder's text, which serves as the
    // starting point for the first per-user file.
    EXPECT_EQ(TempTree::Read(locations.settingsFile),
              "; installed\r\n[Profile]\r\nNumber=2\r\n" + Section(0, kA) + Section(1, kB));
    EXPECT_EQ(TempTree::Read(locations.settingsFallback), kProgram);

    // From then on the per-user file is read, even when it holds fewer profiles.
    ASSERT_TRUE(store.SaveProfiles(AsList({kC}), error)) << error;
    ProfileList again;
    ASSERT_TRUE(store.LoadProfiles(again, error)) << error;
    // Just kC: section [1] with kB is still in the per-user file but lies outside Number, and the
    // fallback's kA is not mixed in.
    EXPECT_EQ(AsVector(again), (std::vector<MirrorProfile>{kC}));
    EXPECT_EQ(TempTree::Read(locations.settingsFallback), kProgram);
}

TEST(ProfileFallback, NeitherFileMeansNoProfilesAndAPerUserFileAtExit) {
    TempTree folder;
    FileLocations locations;
    locations.settingsFile = folder.Path("Vandrel.ini");
    // Neither this file nor its folder exists; that counts as no profiles, not as an error.
    locations.settingsFallback = folder.Path("program/Vandrel.ini");
    const ProfileStore store(locations);
    ProfileList profiles;
    std::string error;
    ASSERT_TRUE(store.LoadProfiles(profiles, error)) << error;
    EXPECT_EQ(profiles.Count(), 0u);
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    // Unlike an unchanged fallback, an empty start has no Number key. Adding it is a change, so
    // even an empty list creates the file.
    EXPECT_EQ(TempTree::Read(locations.settingsFile), "[Profile]\r\nNumber=0\r\n");
}

TEST(ProfileFallback, AnUnreadableFallbackIsReportedAndNeverDropped) {
    TempTree folder;
    // Makes the fallback path a folder, so that it exists but cannot be read; a fallback that is
    // merely missing would be ignored.
    folder.File("program/Vandrel.ini/inside", "x");
    FileLocations locations;
    locations.settingsFile = folder.Path("Vandrel.ini");
    locations.settingsFallback = folder.Path("program/Vandrel.ini");
    const ProfileStore store(locations);
    ProfileList profiles;
    std::string error;
    EXPECT_FALSE(store.LoadProfiles(profiles, error));
    // The message must point at the fallback, not at the per-user file, whose absence is normal
    // here.
    EXPECT_NE(error.find("program"), std::string::npos) << error;
    // Saving over it would lose whatever it holds.
    EXPECT_FALSE(store.SaveProfiles(AsList({kA}), error));
    // No per-user file may appear: once it existed, it would be read instead and the fallback's
    // profiles would drop out of sight.
    EXPECT_FALSE(TempTree::Exists(locations.settingsFile));
}

TEST(ProfileList, PositionsFollowInsertionAndRemoval) {
    ProfileList list;
    // A position past the end gives a null pointer, so callers can test the result without asking
    // for Count() first.
    EXPECT_EQ(list.ElementAt(0), nullptr);
    list.AddTail(kA);
    list.AddTail(kB);
    list.AddTail(kC);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.ElementAt(list.Count()), nullptr);
    // The later entries move down: B and C go from positions 1 and 2 to 0 and 1. A position held
    // from before the removal then means another profile.
    EXPECT_TRUE(list.RemoveAt(0));
    ASSERT_NE(list.ElementAt(0), nullptr);
    EXPECT_EQ(*list.ElementAt(0), kB);
    EXPECT_EQ(*list.ElementAt(1), kC);
    EXPECT_TRUE(list.SetAt(1, kA));
    EXPECT_EQ(*list.ElementAt(1), kA);
    // Two entries remain, so position 2 is one past the end. SetAt does not append there, and both
    // calls report false and leave the list as it is.
    EXPECT_FALSE(list.SetAt(2, kA));
    EXPECT_FALSE(list.RemoveAt(2));
    EXPECT_EQ(AsVector(list), (std::vector<MirrorProfile>{kB, kA}));
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0u);
}

TEST(MirrorProfile, DefaultsAndOptions) {
    const MirrorProfile profile;
    EXPECT_EQ(profile.reportMode, 1);
    EXPECT_TRUE(profile.name.empty() && profile.source.empty() && profile.destination.empty());
    EXPECT_EQ(profile.skipSubfolders + profile.compareSize + profile.caseSensitive, 0);
    // Three different values, none of them a plain 0 or 1, show that Options() neither swaps the
    // fields nor reduces them to a flag.
    const MirrorOptions options = Profile("x", "", "", 3, 4, 5, 2).Options();
    EXPECT_EQ(options.caseSensitive, 3);
    EXPECT_EQ(options.compareSize, 4);
    EXPECT_EQ(options.skipSubfolders, 5);
    EXPECT_EQ(options.reportMode, 2);
}

}  // namespace
}  // namespace vandrel

/*
 * Checks the INI text layer in memory, without touching a disk: a PrivateProfileFile is built from
 * a string, read or changed by section and key, and its Bytes() compared with the expected text.
 * Tables of cases drive the reading and writing tests; each row holds the file text, the names to
 * look up and the result. Separate tests cover number parsing, refused writes and the listing of
 * numbered sections. Reading is lenient about spacing, letter case and line ends, while writing
 * has to leave the other lines byte for byte as they were.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "profiles/PrivateProfileFile.h"

namespace vandrel {
namespace {

// One lookup, read both as text and as a number. Rows whose value is missing or not numeric expect
// 7, the fallback passed to ReadInt.
struct ReadCase {
    const char* label;
    std::string file;
    const char* section;
    const char* key;
    std::string text;  // ReadString with an empty fallback
    int number;        // ReadInt with fallback 7
};

// Names the case in test output.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.label;
}

// Carries no state of its own; it ties the rows of kReadCases to the test below.
class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValueTheWindowsRulesFind) {
    const ReadCase& c = GetParam();
    const PrivateProfileFile file(c.file);
    EXPECT_EQ(file.ReadString(c.section, c.key), c.text);
    EXPECT_EQ(file.ReadInt(c.section, c.key, 7), c.number);
    // Parsing never alters the bytes.
    EXPECT_EQ(file.Bytes(), c.file);
}

// The rows pin down these rules: CR, LF and CRLF each end a line; names match without regard to
// ASCII letter case, values keep theirs; blanks around names and values are dropped; one matching
// pair of quotes is removed. The first of two equal keys or sections wins, and a repeated section
// is not merged: with [0] twice, a FromPath in the second one is not found.
const ReadCase kReadCases[] = {
    {"CrLf", "[Profile]\r\nNumber=2\r\n", "Profile", "Number", "2", 2},
    {"LfOnly", "[Profile]\nNumber=3\n", "Profile", "Number", "3", 3},
    {"NoFinalLineEnd", "[Profile]\r\nNumber=4", "Profile", "Number", "4", 4},
    {"LoneCrLineEnds", "[Profile]\rNumber=12\r", "Profile", "Number", "12", 12},
    {"LoneCrInsideAValueEndsTheLine", "[0]\r\nProfileName=a\rb=c\r\n", "0", "ProfileName", "a", 7},
    {"MixedLineEnds", "[A]\nx=1\r\n[Profile]\r\nNumber=5\n", "Profile", "Number", "5", 5},
    {"LetterCaseOfNames", "[pROFILE]\r\nnUMBER=6\r\n", "Profile", "Number", "6", 6},
    {"LetterCaseOfValueKept", "[0]\r\nProfileName=DaiLY\r\n", "0", "profilename", "DaiLY", 7},
    {"SpacesAround", "  [ Profile ]  \r\n  Number  =  8  \r\n", "Profile", "Number", "8", 8},
    {"TabsAround", "\t[Profile]\t\r\n\tNumber\t=\t9\t\r\n", "Profile", "Number", "9", 9},
    {"CommentLines", "; saved by hand\r\n[Profile]\r\n;Number=9\r\nNumber=10\r\n", "Profile",
     "Number", "10", 10},
    {"BlankLines", "\r\n\r\n[Profile]\r\n\r\nNumber=11\r\n\r\n", "Profile", "Number", "11", 11},
    {"FirstDuplicateKeyWins", "[0]\r\nProfileName=A\r\nprofilename=B\r\n", "0", "ProfileName", "A",
     7},
    {"FirstDuplicateSectionWins", "[0]\r\nProfileName=A\r\n[1]\r\n[0]\r\nProfileName=B\r\n", "0",
     "ProfileName", "A", 7},
    {"KeysOfARepeatedSectionUnseen", "[0]\r\nProfileName=A\r\n[0]\r\nFromPath=/x\r\n", "0",
     "FromPath", "", 7},
    {"KeyOfAnotherSectionUnseen", "[0]\r\n[1]\r\nFromPath=/x\r\n", "0", "FromPath", "", 7},
    {"KeyBeforeAnySectionUnseen", "Number=3\r\n[Profile]\r\n", "Profile", "Number", "", 7},
    {"MissingSection", "[Profile]\r\nNumber=3\r\n", "0", "ProfileName", "", 7},
    {"MissingKey", "[Profile]\r\nOther=3\r\n", "Profile", "Number", "", 7},
    {"EmptyFile", "", "Profile", "Number", "", 7},
    {"EmptyValue", "[0]\r\nFromPath=\r\n", "0", "FromPath", "", 7},
    {"EqualsInValue", "[0]\r\nFromPath=a=b\r\n", "0", "FromPath", "a=b", 7},
    {"DoubleQuotesRemoved", "[0]\r\nProfileName=\" Daily \"\r\n", "0", "ProfileName", " Daily ", 7},
    {"SingleQuotesRemoved", "[0]\r\nProfileName='x'\r\n", "0", "ProfileName", "x", 7},
    {"UnmatchedQuoteKept", "[0]\r\nProfileName=\"x'\r\n", "0", "ProfileName", "\"x'", 7},
    {"LoneQuoteKept", "[0]\r\nProfileName=\"\r\n", "0", "ProfileName", "\"", 7},
    {"ByteOrderMarkIgnored", "\xEF\xBB\xBF[Profile]\r\nNumber=2\r\n", "Profile", "Number", "2", 2},
    {"LineWithoutEqualsIsNoKey", "[0]\r\nProfileName\r\nProfileName=A\r\n", "0", "ProfileName", "A",
     7},
    {"TextAfterHeader", "[0] ; the first\r\nProfileName=A\r\n", "0", "ProfileName", "A", 7},
    {"BracketWithoutCloseIsNoHeader", "[0]\r\n[1\r\nProfileName=A\r\n", "0", "ProfileName", "A", 7},
    {"Utf8Text", "[0]\r\nProfileName=毎日のバックアップ\r\n", "0", "ProfileName",
     "毎日のバックアップ", 7},
    {"NonAsciiNotFolded", "[Ä]\r\nx=1\r\n", "ä", "x", "", 7},
};

// The label becomes part of the test name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, IniRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& named) { return std::string(named.param.label); });

struct NumberCase {
    const char* text;
    int expected;  // fallback 7
};

// Parsing takes an optional sign and then digits, and stops at the first other character: "12abc"
// gives 12 and "0x10" gives 0. Without a digit straight after the sign the fallback comes back, as
// for "- 1".
TEST(IniReadInt, TakesTheLeadingSignedDecimalNumber) {
    // Numbers outside int are clamped, not wrapped: 2147483648 gives INT_MAX and -2147483649 gives
    // INT_MIN. Quotes are removed first, and the blank inside "\" 5\"" is then skipped.
    const NumberCase cases[] = {
        {"12", 12},
        {"-3", -3},
        {"+4", 4},
        {"0", 0},
        {"007", 7},
        {"12abc", 12},
        {"1 2", 1},
        {"abc", 7},
        {"-", 7},
        {"--1", 7},
        {"- 1", 7},
        {"\" 5\"", 5},
        {"'-9'", -9},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999999", INT_MIN},
    };
    for (const NumberCase& c : cases) {
        // The text goes through a whole file, so trimming and quote removal apply before the
        // number is parsed, as they do for real settings.
        const PrivateProfileFile file("[S]\r\nK=" + std::string(c.text) + "\r\n");
        EXPECT_EQ(file.ReadInt("S", "K", 7), c.expected) << c.text;
    }
}

// A single write: the text before, the key and value to set, and the exact text expected after.
struct WriteCase {
    const char* label;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

// Names the case in test output.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.label;
}

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

// Besides the bytes, the value is read back twice: from the changed object, and from a new one
// parsed from its bytes. The second would catch a value that is right in memory but written in a
// form that reads differently.
TEST_P(IniWrite, ChangesOnlyTheLineOfTheKey) {
    const WriteCase& c = GetParam();
    PrivateProfileFile file(c.before);
    std::string error;
    ASSERT_TRUE(file.WriteString(c.section, c.key, c.value, error)) << error;
    EXPECT_EQ(file.Bytes(), c.after);
    EXPECT_EQ(file.ReadString(c.section, c.key), c.value);
    EXPECT_EQ(PrivateProfileFile(file.Bytes()).ReadString(c.section, c.key), c.value);
}

// A replaced line is written afresh as Key=value with CRLF, whatever spacing, letter case or line
// end it had. If the value already matches, the line stays untouched, odd spacing included. A new
// key goes after the last key of its section, ahead of blank lines and comments, or right under
// the header if there is no key. A missing section is appended, after ending an unfinished last
// line. Values that reading would trim or unquote get an extra pair of quotes: "q" is stored as
// ""q"", and reading removes the outer pair.
const WriteCase kWriteCases[] = {
    {"NewFile", "", "Profile", "Number", "0", "[Profile]\r\nNumber=0\r\n"},
    {"ReplaceKeepsEveryOtherLine",
     "; mine\r\n[Profile]\r\nNumber=1\r\nExtra = x \r\n\r\n[Other]\r\nA=b\r\n", "Profile", "Number",
     "2", "; mine\r\n[Profile]\r\nNumber=2\r\nExtra = x \r\n\r\n[Other]\r\nA=b\r\n"},
    {"ReplaceKeepsLfLinesAsTheyAre", "[Profile]\nNumber=1\nX=y\n", "Profile", "Number", "2",
     "[Profile]\nNumber=2\r\nX=y\n"},
    {"ReplaceKeepsLoneCrLinesAsTheyAre", "[Profile]\rNumber=1\rX=y\r", "Profile", "Number", "2",
     "[Profile]\rNumber=2\r\nX=y\r"},
    {"ReplaceOddSpacing", "[0]\r\n  FromPath = /a  \r\n", "0", "FromPath", "/b",
     "[0]\r\nFromPath=/b\r\n"},
    {"ReplaceWithOtherLetterCase", "[PROFILE]\r\nnumber=1\r\n", "Profile", "Number", "2",
     "[PROFILE]\r\nNumber=2\r\n"},
    {"ReplaceLastLineWithoutLineEnd", "[0]\r\nFromPath=/a", "0", "FromPath", "/b",
     "[0]\r\nFromPath=/b\r\n"},
    {"SameValueKeepsTheLine", "[0]\r\n  FromPath = /a  \n", "0", "FromPath", "/a",
     "[0]\r\n  FromPath = /a  \n"},
    {"FirstOfDuplicateKeys", "[0]\r\nFromPath=a\r\nFromPath=b\r\n", "0", "FromPath", "/n",
     "[0]\r\nFromPath=/n\r\nFromPath=b\r\n"},
    {"AddKeyAfterLastKeyOfSection",
     "[0]\r\nProfileName=A\r\n\r\n; next\r\n[1]\r\nProfileName=B\r\n", "0", "FromPath", "/a",
     "[0]\r\nProfileName=A\r\nFromPath=/a\r\n\r\n; next\r\n[1]\r\nProfileName=B\r\n"},
    {"AddKeyToSectionWithoutKeys", "[0]\r\n; note\r\n[1]\r\n", "0", "FromPath", "/a",
     "[0]\r\nFromPath=/a\r\n; note\r\n[1]\r\n"},
    {"AddKeyToFirstOfDuplicateSections", "[0]\r\nA=1\r\n[0]\r\nFromPath=b\r\n", "0", "FromPath",
     "/n", "[0]\r\nA=1\r\nFromPath=/n\r\n[0]\r\nFromPath=b\r\n"},
    {"AddKeyAtEndWithoutFinalLineEnd", "[0]\r\nProfileName=A", "0", "FromPath", "/a",
     "[0]\r\nProfileName=A\r\nFromPath=/a\r\n"},
    {"AddSectionAtEndWithoutFinalLineEnd", "[A]\r\nk=v", "0", "ProfileName", "X",
     "[A]\r\nk=v\r\n[0]\r\nProfileName=X\r\n"},
    {"AddSectionAfterKeyOutsideSections", "Number=5\r\n", "Profile", "Number", "1",
     "Number=5\r\n[Profile]\r\nNumber=1\r\n"},
    {"ByteOrderMarkKept", "\xEF\xBB\xBF[Profile]\r\nNumber=1\r\n", "Profile", "Number", "2",
     "\xEF\xBB\xBF[Profile]\r\nNumber=2\r\n"},
    {"EmptyValue", "[0]\r\nFromPath=/a\r\n", "0", "FromPath", "", "[0]\r\nFromPath=\r\n"},
    {"SpacesAroundValueQuoted", "", "0", "ProfileName", " x ", "[0]\r\nProfileName=\" x \"\r\n"},
    {"QuotedValueQuotedAgain", "", "0", "ProfileName", "\"q\"", "[0]\r\nProfileName=\"\"q\"\"\r\n"},
    {"SingleQuotedValueQuoted", "", "0", "ProfileName", "'q'", "[0]\r\nProfileName=\"'q'\"\r\n"},
    {"InnerQuotesAndSignsAsTheyAre", "", "0", "ProfileName", "a \"b\" = [c] ; d",
     "[0]\r\nProfileName=a \"b\" = [c] ; d\r\n"},
};

// Each row is its own test, so one failing case does not hide the others.
INSTANTIATE_TEST_SUITE_P(Files, IniWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& named) { return std::string(named.param.label); });

// INT_MIN is the edge case: its magnitude does not fit in an int, so the minus sign cannot be
// split off by negating the value.
TEST(IniWriteInt, WritesSignedDecimalText) {
    PrivateProfileFile file;
    std::string error;
    ASSERT_TRUE(file.WriteInt("S", "A", -12, error));
    ASSERT_TRUE(file.WriteInt("S", "B", INT_MIN, error));
    EXPECT_EQ(file.Bytes(), "[S]\r\nA=-12\r\nB=-2147483648\r\n");
    EXPECT_EQ(file.ReadInt("S", "B", 0), INT_MIN);
}

// Anything that would not read back under the same names and value is refused with an error,
// before the text is changed.
TEST(IniWriteRefused, LeavesTheFileAsItWas) {
    struct Refused {
        const char* section;
        const char* key;
        std::string value;
    };
    // A line break would cut the value short: "two\nlines" would read back as "two". Blanks around
    // a section or key name would be trimmed on reading, a key with = would be cut at that sign,
    // and a leading ; or [ would turn the line into a comment or a header.
    const Refused cases[] = {
        {"0", "ProfileName", "two\nlines"},
        {"0", "ProfileName", "two\r\nlines"},
        {"0", "ProfileName", "carriage\rreturn"},
        {"0", "ProfileName", "end\n"},
        {"", "ProfileName", "x"},
        {"a\nb", "ProfileName", "x"},
        {" 0", "ProfileName", "x"},
        {"0", "", "x"},
        {"0", "Pro=file", "x"},
        {"0", ";ProfileName", "x"},
        {"0", "[ProfileName]", "x"},
        {"0", "ProfileName ", "x"},
    };
    const std::string before = "[0]\r\nProfileName=A\r\n";
    for (const Refused& c : cases) {
        // A fresh object for each case, so that an earlier case cannot affect the comparison with
        // the original text.
        PrivateProfileFile file(before);
        std::string error;
        EXPECT_FALSE(file.WriteString(c.section, c.key, c.value, error)) << c.value;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(file.Bytes(), before);
    }
}

// The result is sorted by number, not by place in the file, and a repeated section is listed once:
// [0] [12] [3] [12] gives 0, 3, 12.
TEST(IniNumberedSections, ListsPlainDecimalNamesInOrder) {
    using Numbers = std::vector<long long>;
    EXPECT_EQ(PrivateProfileFile("[Profile]\r\n").NumberedSections(), Numbers{});
    EXPECT_EQ(PrivateProfileFile("[0]\r\n[12]\r\n[3]\r\n[12]\r\n").NumberedSections(),
              (Numbers{0, 3, 12}));
    // Signs and leading zeros disqualify a name, since [012] is not the section that a lookup of
    // "12" finds. Blanks inside the brackets are trimmed first, so [ 9 ] counts as 9.
    EXPECT_EQ(
        PrivateProfileFile("[1]\r\n[012]\r\n[-5]\r\n[+7]\r\n[ 9 ]\r\n[x1]\r\n").NumberedSections(),
        (Numbers{1, 9}));
    // 2147483648 is beyond int but is still listed, which is why the elements are long long. The
    // twenty-digit name does not fit even that and is dropped.
    EXPECT_EQ(
        PrivateProfileFile("[99999999999999999999]\r\n[2]\r\n[2147483648]\r\n").NumberedSections(),
        (Numbers{2, 2147483648}));
}

}  // namespace
}  // namespace vandrel

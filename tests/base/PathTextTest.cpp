/*
 * Pins the text rules for temporary file names and for the folder part of a path. Names built from
 * a value must be accepted by the recogniser, while near misses must not, since a wrongly accepted
 * name would pass for a leftover.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/PathText.h"

namespace vandrel {
namespace {

// The lowest four bits come first, so 0x1 starts with the 1 and the zeros follow. Short values are
// still padded to sixteen digits.
TEST(TemporaryFileName, SpellsTheRandomValueLowestDigitFirst) {
    const struct {
        std::uint64_t random;
        const char* name;
    } cases[] = {
        {0, ".vandrel-0000000000000000.tmp"},
        {0x0123456789ABCDEFULL, ".vandrel-fedcba9876543210.tmp"},
        {0xFFFFFFFFFFFFFFFFULL, ".vandrel-ffffffffffffffff.tmp"},
        {0x1, ".vandrel-1000000000000000.tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemporaryFileName(c.random), c.name) << c.random;
        EXPECT_TRUE(IsTemporaryFileName(c.name)) << c.name;
    }
}

// Each name but the last breaks one rule: a digit too few or too many, a letter beyond f, a
// capital, the missing dot, another extension, a suffix.
TEST(TemporaryFileName, OnlyItsOwnNamesAreTakenForLeftovers) {
    for (const char* name : {".vandrel-000000000000000.tmp", ".vandrel-00000000000000000.tmp",
                             ".vandrel-000000000000000G.tmp", ".vandrel-000000000000000A.tmp",
                             "vandrel-0000000000000000.tmp", ".vandrel-0000000000000000.txt",
                             ".vandrel-0000000000000000.tmp.bak", "report.tmp"}) {
        EXPECT_FALSE(IsTemporaryFileName(name)) << name;
    }
}

// Without its separator, a root would become an empty text or a bare "C:", which on Windows means
// the drive's current folder. A bare file name gives ".", and a trailing separator is simply cut
// off.
TEST(FolderOf, KeepsARootsSeparatorAndNothingElse) {
    const std::string sep(1, kPathSeparator);
    const struct {
        std::string path;
        std::string folder;
    } cases[] = {
        {"a" + sep + "b" + sep + "Vandrel.ini", "a" + sep + "b"},
        {sep + "Vandrel.ini", sep},
        {"Vandrel.ini", "."},
        {"C:" + sep + "Vandrel.ini", "C:" + sep},
        {"a" + sep + "b" + sep, "a" + sep + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    }
}

TEST(NewTemporaryFileName, IsRecognisedAndFreshEachTime) {
    const std::string first = NewTemporaryFileName();
    const std::string second = NewTemporaryFileName();
    EXPECT_TRUE(IsTemporaryFileName(first)) << first;
    EXPECT_TRUE(IsTemporaryFileName(second)) << second;
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vandrel

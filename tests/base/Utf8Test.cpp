/*
 * Checks the UTF-8 decoder against well-formed and malformed sequences, and the case folding that
 * has to cope with both. Decoding reports the bytes used, with 0 for no character. Each accepted
 * sequence is also encoded again and must give the same bytes, so decoder and encoder are held to
 * one another.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/PathText.h"
#include "base/Utf8.h"

namespace vandrel {
namespace {

struct DecodeCase {
    const char* label;
    std::string bytes;
    bool allowSurrogates;
    std::size_t length;  // 0: no character
    char32_t code;
    // GoogleTest finds this by its name and shows the label instead of the struct's raw bytes.
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.label; }
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, ReadsOneCharacterOrRejectsIt) {
    const DecodeCase& c = GetParam();
    char32_t code = 0;
    ASSERT_EQ(DecodeUtf8(c.bytes, 0, code, c.allowSurrogates), c.length);
    // A rejected sequence leaves `code` unchecked. The substr drops bytes after the first
    // character, as in "only the first", where the x must stay unread.
    if (c.length != 0) {
        EXPECT_EQ(code, c.code);
        std::string encoded;
        EncodeUtf8(code, encoded);
        EXPECT_EQ(encoded, c.bytes.substr(0, c.length));
    }
}

// The cases sit on the edges of the valid ranges. C1 81, E0 81 81 and F0 80 81 81 would each
// compute to 0x41, the letter A, but are longer than needed; F4 90 80 80 would be 0x110000, one
// past the highest code. ED A0 80 appears twice because only the flag decides whether a surrogate
// passes.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decoding,
    ::testing::Values(DecodeCase{"ascii", "A", false, 1, U'A'},
                      DecodeCase{"two bytes", "\xC3\xA4", false, 2, U'ä'},
                      DecodeCase{"three bytes", "\xE8\xA1\xA8", false, 3, U'表'},
                      DecodeCase{"four bytes", "\xF0\x9F\x98\x80", false, 4, U'😀'},
                      DecodeCase{"highest", "\xF4\x8F\xBF\xBF", false, 4, 0x10FFFF},
                      DecodeCase{"only the first", "\xC3\xA4x", false, 2, U'ä'},
                      DecodeCase{"overlong two", "\xC1\x81", false, 0, 0},
                      DecodeCase{"overlong nul", "\xC0\x80", false, 0, 0},
                      DecodeCase{"overlong three", "\xE0\x81\x81", false, 0, 0},
                      DecodeCase{"overlong four", "\xF0\x80\x81\x81", false, 0, 0},
                      DecodeCase{"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, 0},
                      DecodeCase{"lead F5", "\xF5\x80\x80\x80", false, 0, 0},
                      DecodeCase{"lone continuation", "\x80", false, 0, 0},
                      DecodeCase{"cut short", "\xE8\xA1", false, 0, 0},
                      DecodeCase{"bad continuation", "\xE8\x41\xA8", false, 0, 0},
                      DecodeCase{"surrogate refused", "\xED\xA0\x80", false, 0, 0},
                      DecodeCase{"surrogate allowed", "\xED\xA0\x80", true, 3, 0xD800},
                      DecodeCase{"last before surrogates", "\xED\x9F\xBF", false, 3, 0xD7FF}));

// Offsets count bytes, not characters: ä takes bytes 1 and 2, so 3 is the FF, which never occurs
// in UTF-8.
TEST(Utf8, ReadsAtTheGivenOffset) {
    const std::string text = "a\xC3\xA4\xFF";
    char32_t code = 0;
    EXPECT_EQ(DecodeUtf8(text, 1, code, false), 2u);
    EXPECT_EQ(code, U'ä');
    EXPECT_EQ(DecodeUtf8(text, 3, code, false), 0u);
}

// Bytes that are no character stay as they are: an overlong form of a letter must not fold
// into that letter, or two different names would match.
TEST(FoldLetterCase, KeepsBytesThatAreNoCharacter) {
    // The X and Y must still fold, so folding resumes right after the bad bytes; the cut-short E8
    // A1 must not swallow the Y.
    for (const std::string& bytes :
         {std::string("\xC1\x81"), std::string("\xC0\x80", 2), std::string("\xF4\x90\x80\x80"),
          std::string("\xED\xA0\x80"), std::string("\xE8\xA1"), std::string("\xFF")}) {
        EXPECT_EQ(FoldLetterCase("X" + bytes + "Y"), "x" + bytes + "y");
    }
    EXPECT_NE(FoldLetterCase("\xC1\x81"), FoldLetterCase("A"));
    // A valid letter outside ASCII does fold: Ä to ä.
    EXPECT_EQ(FoldLetterCase("\xC3\x84"), "\xC3\xA4");
}

}  // namespace
}  // namespace vandrel

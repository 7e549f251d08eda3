#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SpoolFile.h"

namespace vandrel {
namespace {

// Appends come back by their offsets, the file's earlier contents stay, and nothing past its
// end reads as data.
TEST(SpoolFile, GivesBackWhatWasAppendedAtItsOffset) {
    SpoolFile spool;
    std::uint64_t at = 99;
    EXPECT_FALSE(spool.Append("x", 1, at)) << "not open yet";
    ASSERT_TRUE(spool.Open());

    std::vector<std::string> pieces;
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < 5; ++i) {
        // From one byte to beyond a megabyte, so a piece spans many writes of the platform.
        pieces.push_back(
            std::string(static_cast<std::size_t>(1) << (i * 5), static_cast<char>('a' + i)));
        ASSERT_TRUE(spool.Append(pieces.back().data(), pieces.back().size(), at));
        offsets.push_back(at);
    }
    EXPECT_EQ(offsets.front(), 0u);
    for (std::size_t i = pieces.size(); i-- > 0;) {
        std::string back(pieces[i].size(), '\0');
        ASSERT_TRUE(spool.Read(offsets[i], back.data(), back.size()));
        EXPECT_EQ(back, pieces[i]);
    }
    const std::uint64_t end = offsets.back() + pieces.back().size();
    char byte = 0;
    EXPECT_FALSE(spool.Read(end, &byte, 1));
    std::string straddling(2, '\0');
    EXPECT_FALSE(spool.Read(end - 1, straddling.data(), 2));
}

}  // namespace
}  // namespace vandrel

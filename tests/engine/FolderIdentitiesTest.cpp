/*
 * Checks a set that notes folder identities with the side they were seen on. Note returns true
 * once an identity stands on both sides; repeating it on one side is no meeting. MeetsOtherSide
 * asks the same across two sets, taking one side from each.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/FolderIdentities.h"

namespace vandrel {
namespace {

using Side = FolderIdentities::Side;

TEST(FolderIdentities, AnIdentityMeetsOnlyWhenNotedOnBothSides) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Side>> notes;
        bool meets;  // the last note returns it
    };
    // 2049:121 begins with 2049:12, so a match by prefix would fail here. Empty identities must
    // not meet, or two folders without one would count as the same.
    const Case cases[] = {
        {"one side", {{"2049:12", FolderIdentities::kSource}}, false},
        {"twice on one side",
         {{"2049:12", FolderIdentities::kSource}, {"2049:12", FolderIdentities::kSource}},
         false},
        {"both sides",
         {{"2049:12", FolderIdentities::kSource}, {"2049:12", FolderIdentities::kDestination}},
         true},
        {"another identity",
         {{"2049:12", FolderIdentities::kSource}, {"2049:121", FolderIdentities::kDestination}},
         false},
        {"empty is never noted",
         {{"", FolderIdentities::kSource}, {"", FolderIdentities::kDestination}},
         false},
    };
    for (const Case& c : cases) {
        FolderIdentities identities;
        bool met = false;
        for (const auto& [identity, side] : c.notes) {
            met = identities.Note(identity, side);
        }
        EXPECT_EQ(met, c.meets) << c.name;
    }
}

TEST(FolderIdentities, ManyIdentitiesStayApartAndMeetTheOtherSet) {
    FolderIdentities inner;
    FolderIdentities outer;
    constexpr int kFolders = 100'000;
    for (int i = 0; i < kFolders; ++i) {
        ASSERT_FALSE(inner.Note("2049:" + std::to_string(i), FolderIdentities::kSource));
        ASSERT_FALSE(outer.Note("2050:" + std::to_string(i), FolderIdentities::kDestination));
    }
    EXPECT_EQ(inner.size(), static_cast<std::size_t>(kFolders));
    // Steps of 997 sample 101 of the 100,000 identities, spread over the whole range.
    for (int i = 0; i < kFolders; i += 997) {
        EXPECT_TRUE(inner.Holds("2049:" + std::to_string(i), FolderIdentities::kSource));
        EXPECT_FALSE(inner.Holds("2049:" + std::to_string(i), FolderIdentities::kDestination));
        EXPECT_FALSE(inner.Holds("2050:" + std::to_string(i), FolderIdentities::kSource));
    }
    EXPECT_FALSE(inner.MeetsOtherSide(outer));
    // inner holds 2049:77777 on the source side, so only a destination note in outer can make the
    // two sets meet; a source note, even repeated, cannot.
    ASSERT_FALSE(outer.Note("2049:77777", FolderIdentities::kSource));
    EXPECT_FALSE(inner.MeetsOtherSide(outer)) << "the same side of both";
    ASSERT_FALSE(outer.Note("2049:77777", FolderIdentities::kSource));
    ASSERT_TRUE(outer.Note("2049:77777", FolderIdentities::kDestination));
    EXPECT_TRUE(inner.MeetsOtherSide(outer));
    EXPECT_TRUE(inner.Note("2049:99999", FolderIdentities::kDestination));
}

}  // namespace
}  // namespace vandrel

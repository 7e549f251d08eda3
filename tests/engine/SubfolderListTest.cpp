#include <gtest/gtest.h>

#include <string>

#include "engine/SubfolderList.h"

namespace vandrel {
namespace {

TEST(SubfolderList, GivesBackEachSubfolderAsAdded) {
    struct Case {
        const char* source;
        const char* dest;  // as added
        const char* plan;  // as added
        bool created;
        const char* wantDest;
        const char* wantPlan;
    };
    const Case cases[] = {
        {"Photos", "", "", false, "Photos", ""},
        {"Photos", "Photos", "", false, "Photos", ""},
        {"Photos", "photos", "", false, "photos", ""},
        {"new", "", "", true, "new", ""},
        {"2025", "", "2025_old", false, "2025", "2025_old"},
        {"A", "a", "b", false, "a", "b"},
        {"same", "", "same", false, "same", "same"},
        {"\xE8\xA1\xA8", "", "", false, "\xE8\xA1\xA8", ""},
    };
    // All in one list, so that each record finds its own names among the others'.
    SubfolderList list;
    list.Reserve(2, 4);  // less room than they need: the list grows
    for (const Case& c : cases) {
        list.Add(c.source, c.dest, c.plan, c.created);
    }
    ASSERT_EQ(list.size(), std::size(cases));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.source) + " -> " + c.dest + " / " + c.plan);
        EXPECT_EQ(list.SourceName(i), c.source);
        EXPECT_EQ(list.DestName(i), c.wantDest);
        EXPECT_EQ(list.PlanDestName(i), c.wantPlan);
        EXPECT_EQ(list.DestCreated(i), c.created);
    }
}

TEST(SubfolderList, KeepsLongNamesWhole) {
    // 255 UTF-16 units of three UTF-8 bytes each: the longest name Windows gives.
    std::string longest;
    for (int i = 0; i < 255; ++i) {
        longest += "\xE3\x81\x82";
    }
    SubfolderList list;
    list.Add(longest, longest + "x", "", false);
    list.Add("b", "", "", true);
    EXPECT_EQ(list.SourceName(0), longest);
    EXPECT_EQ(list.DestName(0), longest + "x");
    EXPECT_EQ(list.SourceName(1), "b");
    EXPECT_EQ(list.DestName(1), "b");
    EXPECT_FALSE(list.empty());
}

}  // namespace
}  // namespace vandrel

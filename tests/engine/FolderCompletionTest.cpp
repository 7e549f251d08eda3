#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/FolderCompletion.h"
#include "support/FolderTime.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

constexpr std::int64_t kSourceTime = 1500000000;
constexpr std::int64_t kLaterTime = 1600000000;

// A level that created folders `a` to `f` (as `A` to `F`: another name at the destination)
// enters some of them, in the order given, each done as a level of its own; the rest get their
// metadata when the walk leaves the level. A folder entered is done once, with its own level,
// in whatever order the walk enters it: its time, changed after its own level was done, stays.
struct EnterCase {
    const char* name;
    std::vector<std::string> entered;
};

class FolderCompletionOrder : public ::testing::TestWithParam<EnterCase> {};

TEST_P(FolderCompletionOrder, EachCreatedFolderIsDoneOnce) {
    const std::vector<std::string> made = {"a", "b", "c", "d", "e", "f"};
    const auto upper = [](const std::string& name) { return std::string(1, char(name[0] - 32)); };
    TempTree tree;
    for (const std::string& name : made) {
        tree.Dir("src/" + name);
        ASSERT_TRUE(testing::SetFolderTime(tree.Path("src/" + name), kSourceTime));
        tree.Dir("dst/" + upper(name));
    }
    const std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    const auto source = std::make_shared<FileHandle>(fileSystem->OpenDirectory(tree.Path("src")));
    const auto dest = std::make_shared<FileHandle>(fileSystem->OpenDirectory(tree.Path("dst")));
    ASSERT_TRUE(source->IsOpen() && dest->IsOpen());

    FolderCompletion folders(*fileSystem, 64);
    folders.Enter({});
    for (const std::string& name : made) {
        folders.Created(name, upper(name));
    }
    for (const std::string& name : GetParam().entered) {
        folders.Enter(upper(name));
        const auto from = std::make_shared<FileHandle>(fileSystem->OpenSubdirectory(*source, name));
        const auto to =
            std::make_shared<FileHandle>(fileSystem->OpenSubdirectory(*dest, upper(name)));
        folders.Leave(from, to);
        folders.Apply();
        EXPECT_EQ(TempTree::Time(tree.Path("dst/" + upper(name))), kSourceTime) << name;
        ASSERT_TRUE(testing::SetFolderTime(tree.Path("dst/" + upper(name)), kLaterTime));
    }
    folders.Leave(source, dest, false);
    folders.Apply();

    for (const std::string& name : made) {
        bool entered = false;
        for (const std::string& other : GetParam().entered) {
            entered = entered || other == name;
        }
        EXPECT_EQ(TempTree::Time(tree.Path("dst/" + upper(name))),
                  entered ? kLaterTime : kSourceTime)
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, FolderCompletionOrder,
                         ::testing::Values(EnterCase{"InTheirOrder",
                                                     {"a", "b", "c", "d", "e", "f"}},
                                           EnterCase{"Reversed", {"f", "e", "d", "c", "b", "a"}},
                                           EnterCase{"SomeSkipped", {"b", "d", "f"}},
                                           EnterCase{"SkippedThenBack", {"a", "c", "b", "f"}},
                                           EnterCase{"NoneEntered", {}}),
                         [](const ::testing::TestParamInfo<EnterCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace vandrel

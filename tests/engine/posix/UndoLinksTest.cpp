#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/FileSystem.h"
#include "engine/RunUndo.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

class Quiet final : public UndoListener {
  public:
    void OnEntry(const UndoEntry& entry) override { failed += entry.failed ? 1 : 0; }
    int failed = 0;
};

// A journal's path never leads the undo through a link out of the destination, and a link the
// run made is moved as itself, its target untouched.
TEST(UndoLinks, NeverFollowsALinkOutOfTheDestination) {
    TempTree tree;
    const std::string run = "2024-05-01_100000";
    tree.File("outside/victim.txt", "keep me");
    tree.File("outside/dir/inner.txt", "inner");
    tree.Dir("dst");
    // The run copied a link to a folder outside; later someone put a link where the run made a
    // folder, and one in place of a folder the run's deleted file lives in.
    ASSERT_EQ(symlink(tree.Path("outside/dir").c_str(), tree.Path("dst/copied-link").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path("dst/made").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path("dst/parent").c_str()), 0);
    tree.File("dst/.vandrel/versions/" + run + "/parent/victim.txt", "the run's");
    tree.File("dst/.vandrel/runs/" + run + ".log",
              "vandrel-journal 1\nstarted " + run +
                  " 1714557600\ncopied\tcopied-link\ncreated\tmade\ncopied\tmade/victim.txt\n"
                  "deleted\tparent/victim.txt\ncopied\tparent/dir/inner.txt\n");
    const std::unique_ptr<FileSystem> fs = MakeNativeFileSystem();
    RunUndo undo(*fs, tree.Path("dst"));
    Quiet listener;
    const UndoOutcome outcome = undo.Execute(listener, false, 1'800'000'000);
    ASSERT_EQ(outcome.status, UndoOutcome::Status::Done) << outcome.message;
    EXPECT_EQ(outcome.moved, 1u);
    EXPECT_EQ(outcome.failures, 3u);
    // The copied link went away as a link.
    const std::string away = tree.Path("dst/.vandrel/versions/" + outcome.stamp + "/copied-link");
    EXPECT_TRUE(std::filesystem::is_symlink(away));
    EXPECT_FALSE(TempTree::Exists(tree.Path("dst/copied-link")));
    // Nothing outside was moved or replaced.
    EXPECT_EQ(TempTree::Read(tree.Path("outside/victim.txt")), "keep me");
    EXPECT_EQ(TempTree::Read(tree.Path("outside/dir/inner.txt")), "inner");
    EXPECT_TRUE(std::filesystem::is_symlink(tree.Path("dst/made")));
    EXPECT_TRUE(std::filesystem::is_symlink(tree.Path("dst/parent")));
    EXPECT_EQ(TempTree::Read(tree.Path("dst/.vandrel/versions/" + run + "/parent/victim.txt")),
              "the run's");
}

}  // namespace
}  // namespace vandrel

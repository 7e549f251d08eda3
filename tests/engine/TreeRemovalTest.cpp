/*
 * Deletes real folders in a temporary tree through RemoveTreeByPath and checks what is left, first
 * with the native file system and then with a wrapper that makes chosen deletions fail.
 */
#include <gtest/gtest.h>

#include "engine/TreeRemoval.h"
#include "support/ByPath.h"
#include "support/FailingFileSystem.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RemoveTreeByPath;
using testing::TempTree;

TEST(RemoveTree, RemovesNestedFoldersAndFiles) {
    TempTree tree;
    tree.File("top/a.txt");
    tree.File("top/b/c.txt");
    tree.File("top/b/d/e/f.txt");
    tree.Dir("top/empty");
    auto fs = MakeNativeFileSystem();
    EXPECT_TRUE(RemoveTreeByPath(*fs, tree.Path("top")));
    EXPECT_FALSE(TempTree::Exists(tree.Path("top")));
}

TEST(RemoveTree, AnEmptyFolderIsRemoved) {
    TempTree tree;
    auto fs = MakeNativeFileSystem();
    EXPECT_TRUE(RemoveTreeByPath(*fs, tree.Dir("empty")));
    EXPECT_FALSE(TempTree::Exists(tree.Path("empty")));
}

TEST(RemoveTree, AFileThatCannotBeDeletedKeepsItsFoldersAndNothingElse) {
    TempTree tree;
    tree.File("top/a.txt");
    tree.File("top/keep/deeper/stuck.txt");
    tree.File("top/keep/deeper/other.txt");
    tree.File("top/keep/sibling.txt");
    tree.File("top/gone/x.txt");
    auto real = MakeNativeFileSystem();
    FailingFileSystem fs(*real);
    fs.failing = {FailingFileSystem::Op::DeleteAt};
    // The failure applies to paths containing this text, so the other deletions still reach the
    // real file system.
    fs.pathFilter = "stuck";

    EXPECT_FALSE(RemoveTreeByPath(fs, tree.Path("top")));
    // Just the folders above the stuck file stay, as they are not empty; its siblings and the gone
    // branch are deleted although the removal as a whole reports false.
    EXPECT_EQ(TempTree::Listing(tree.Path("top")), "keep/\nkeep/deeper/\nkeep/deeper/stuck.txt\n");
}

}  // namespace
}  // namespace vandrel

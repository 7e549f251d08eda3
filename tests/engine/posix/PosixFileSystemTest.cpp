#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "engine/TreeRemoval.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

std::string LinkTarget(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

class PosixMirroring : public ::testing::Test {
  protected:
    PosixMirroring() {
        host_.settings = {tree_.Dir("src"), tree_.Dir("dst"), MirrorOptions{0, 0, 0, 0}};
    }
    RunOutcome Run() {
        Mirroring mirroring(*fs_, host_, "");
        return mirroring.StartMirroring();
    }
    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    RecordingHost host_;
};

TEST_F(PosixMirroring, LinksAreCopiedAndDeletedAsLinksNeverFollowed) {
    tree_.File("outside/precious.txt", "keep me");
    tree_.File("src/a.txt", "a");
    ASSERT_EQ(symlink("a.txt", tree_.Path("src/file-link").c_str()), 0);
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("src/dir-link").c_str()), 0);
    ASSERT_EQ(symlink(tree_.Path("outside").c_str(), tree_.Path("dst/excess-link").c_str()), 0);
    tree_.Dir("dst/excess-dir");
    ASSERT_EQ(
        symlink(tree_.Path("outside").c_str(), tree_.Path("dst/excess-dir/inner-link").c_str()), 0);

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(LinkTarget(tree_.Path("dst/file-link")), "a.txt");
    EXPECT_EQ(LinkTarget(tree_.Path("dst/dir-link")), tree_.Path("outside"));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/excess-link")));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/excess-dir")));
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside")), "precious.txt\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("outside/precious.txt")), "keep me");
    // The link to a folder is an entry, not a folder: nothing was copied through it.
    EXPECT_EQ(host_.actions.find("precious"), std::string::npos) << host_.actions;
}

TEST_F(PosixMirroring, ASpecialFileIsOneCountedFailureAndTheOldTargetStays) {
    ASSERT_EQ(mkfifo(tree_.Path("src/pipe").c_str(), 0644), 0);
    tree_.File("dst/pipe", "old target", 1);

    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.errorCount, 1u);
    EXPECT_EQ(host_.actions, "Copy : " + tree_.Path("src/pipe") + "...Failure !!\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/pipe")), "old target");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "pipe\n") << "no temporary file is left";
}

TEST_F(PosixMirroring, CopiesKeepPermissionBitsAndNanosecondTimes) {
    const std::string file = tree_.File("src/tool.sh", "#!/bin/sh\n");
    ASSERT_EQ(chmod(file.c_str(), 0751), 0);
    const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'700'000'000, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_EQ(Run().errorCount, 0u);
    struct stat st {};
    ASSERT_EQ(stat(tree_.Path("dst/tool.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987'654'321);
    EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123'456'789);
}

TEST_F(PosixMirroring, ADestinationInsideTheSourceThroughALinkIsRefused) {
    tree_.File("src/a");
    ASSERT_EQ(symlink(tree_.Path("src").c_str(), tree_.Path("alias").c_str()), 0);
    host_.settings.destination = tree_.Path("alias/backup");
    const RunOutcome outcome = Run();
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kFoldersOverlap});
    EXPECT_EQ(TempTree::Listing(tree_.Path("src")), "a\n");
}

TEST(PosixFileSystem, AttributesFollowTheFileType) {
    TempTree tree;
    auto fs = MakeNativeFileSystem();
    const std::string readOnly = tree.File("ro");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(symlink("ro", tree.Path("link").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path().c_str(), tree.Path("dirlink").c_str()), 0);
    tree.Dir("d");
    EXPECT_EQ(fs->GetAttributes(tree.File("plain")), kAttributeArchive);
    EXPECT_EQ(fs->GetAttributes(readOnly), kAttributeArchive | kAttributeReadOnly);
    EXPECT_EQ(fs->GetAttributes(tree.Path("link")), kAttributeArchive | kAttributeReparsePoint);
    EXPECT_EQ(fs->GetAttributes(tree.Path("dirlink")), kAttributeArchive | kAttributeReparsePoint);
    EXPECT_EQ(fs->GetAttributes(tree.Path("d")), kAttributeDirectory);
    EXPECT_EQ(fs->GetAttributes(tree.Path("missing")), kAttributesInvalid);
}

TEST(PosixFileSystem, RemoveTreeRefusesToEnterALinkGivenAsTheTree) {
    TempTree tree;
    tree.File("real/keep.txt");
    ASSERT_EQ(symlink(tree.Path("real").c_str(), tree.Path("alias").c_str()), 0);
    auto fs = MakeNativeFileSystem();
    EXPECT_FALSE(RemoveTree(*fs, tree.Path("alias")));
    EXPECT_TRUE(TempTree::Exists(tree.Path("real/keep.txt")));
}

}  // namespace
}  // namespace vandrel

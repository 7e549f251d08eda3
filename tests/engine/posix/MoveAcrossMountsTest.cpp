#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "engine/ForwardingFileSystem.h"
#include "engine/Mirroring.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "support/posix/MountNamespace.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::StatusInMountNamespace;
using testing::TempTree;

// Counts the renames tried, so the test knows the refusal came from the rename itself.
class CountingRenames final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    int renames = 0;
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override {
        ++renames;
        return ForwardingFileSystem::RenameAt(fromDirectory, fromName, toDirectory, toName,
                                              expected);
    }
};

// A move never crosses a mount point: a file moved between a folder of the destination that is
// another file system and one that is not is copied and deleted, and a folder another file
// system is mounted on is never moved away with it.
TEST(MoveAcrossMounts, IsCopiedAndDeletedInstead) {
    TempTree tree;
    tree.File("src/mounted/x.bin", "moves out of the mount", 1'600'000'001);
    tree.File("src/plain/keep", "k", 1'600'000'002);
    tree.File("src/m/inside", "mount root", 1'600'000'003);
    tree.Dir("dst/mounted");
    tree.Dir("dst/m");
    const int status = StatusInMountNamespace([&] {
        if (mount("tmpfs", tree.Path("dst/mounted").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            mount("tmpfs", tree.Path("dst/m").c_str(), "tmpfs", 0, "size=1m") != 0) {
            return 77;
        }
        const auto fs = MakeNativeFileSystem();
        RecordingHost host;
        host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
        Mirroring first(*fs, host);
        if (first.StartMirroring().errorCount != 0) {
            return 1;
        }
        std::filesystem::rename(tree.Path("src/mounted/x.bin"), tree.Path("src/plain/x.bin"));
        std::filesystem::rename(tree.Path("src/m"), tree.Path("src/n"));
        host.actions.clear();
        CountingRenames counting(*fs);
        Mirroring second(counting, host);
        const RunOutcome outcome = second.StartMirroring();
        int failures = 0;
        failures |= host.actions.find("Move : ") == std::string::npos ? 0 : 2;
        failures |= host.actions.find("Delete : " + tree.Path("dst/mounted/x.bin") + "\n") !=
                            std::string::npos
                        ? 0
                        : 4;
        failures |=
            TempTree::Read(tree.Path("dst/plain/x.bin")) == "moves out of the mount" ? 0 : 8;
        failures |= !TempTree::Exists(tree.Path("dst/mounted/x.bin")) ? 0 : 16;
        // The mount root is refused as a deletion and left as it is; its copy is made anew.
        failures |= TempTree::Read(tree.Path("dst/m/inside")) == "mount root" ? 0 : 32;
        failures |= TempTree::Read(tree.Path("dst/n/inside")) == "mount root" ? 0 : 64;
        failures |= outcome.errorCount == 1 ? 0 : 128;
        failures |= counting.renames == 1 ? 0 : 256;
        if (failures != 0) {
            std::fprintf(stderr, "%s", host.actions.c_str());
        }
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vandrel

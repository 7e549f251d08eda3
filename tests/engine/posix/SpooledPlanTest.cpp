#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "support/posix/ScopedEnvironment.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::ScopedEnvironment;
using testing::TempTree;

// The descriptors of this process open on files in `folder` (named or not).
std::vector<int> DescriptorsIn(const std::string& folder) {
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(dir)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(folder + "/", 0) == 0) {
            found.push_back(std::atoi(entry->d_name));
        }
    }
    closedir(dir);
    return found;
}

class SpooledPlan : public ::testing::Test {
  protected:
    SpooledPlan() {
        // 300 copies: 4,800 bytes of actions alone.
        for (int i = 0; i < 150; ++i) {
            tree_.File("src/f" + std::to_string(i), "new", 2000);
            tree_.File("src/sub/g" + std::to_string(i), "new", 2000);
        }
        tree_.File("dst/excess", "old", 1000);
        host_.settings = {tree_.Path("src"), tree_.Path("dst"), MirrorOptions{0, 0, 0, 0}};
    }
    RunOutcome Run() {
        testing::ReportedMirroring mirroring(*fs_, host_, tree_.Path("Report.txt"));
        mirroring.SetPlanLimits(0, 4);
        return mirroring.StartMirroring();
    }
    // What the destination holds after a whole run.
    std::string ExpectedTree() const { return TempTree::Listing(tree_.Path("src")); }

    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    RecordingHost host_;
};

// The plan's file loses its contents between the plan and the act phase: nothing of what can no
// longer be read is done, the run says so, counts it as an error and ends; no file is left.
TEST_F(SpooledPlan, APlanThatCannotBeReadBackIsNotCarriedOut) {
    const std::string temporary = tree_.Dir("tmp");
    ScopedEnvironment scoped("TMPDIR", temporary.c_str());
    std::vector<int> spools;
    host_.beforeConfirm = [&] {
        spools = DescriptorsIn(temporary);
        for (const int fd : spools) {
            ASSERT_EQ(ftruncate(fd, 0), 0);
        }
    };

    const RunOutcome outcome = Run();

    ASSERT_EQ(spools.size(), 1u) << "the plan went to one file in $TMPDIR";
    EXPECT_EQ(outcome.errorCount, 1u);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kPlanReadFailed});
    EXPECT_EQ(host_.actions, "");
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), "excess\n");
    EXPECT_EQ(host_.summaries, std::vector<std::string>{std::string(messages::kStopped) + "1" +
                                                        messages::kErrorsOccurred});
    EXPECT_EQ(TempTree::Listing(temporary), "");
    EXPECT_TRUE(DescriptorsIn(temporary).empty());
}

// No file can be made where $TMPDIR points: the plan stays in memory and the run is whole.
TEST_F(SpooledPlan, WithoutATemporaryFileThePlanStaysInMemory) {
    const std::string missing = tree_.Path("no such folder");
    ScopedEnvironment scoped("TMPDIR", missing.c_str());
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.errorCount, 0u) << host_.actions;
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), ExpectedTree());
}

// A temporary folder on a disk that fills up after a few batches: the batches written stay in
// the file, the rest in memory, and the run is whole.
TEST_F(SpooledPlan, ATemporaryDiskThatFillsUpKeepsTheRestInMemory) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a mount namespace";
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    const std::string temporary = tree_.Dir("tmp");
    // One page: a few batches of four actions fit, not all of them.
    if (mount("tmpfs", temporary.c_str(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{temporary};
    ScopedEnvironment scoped("TMPDIR", temporary.c_str());
    std::size_t spooledBytes = 0;
    host_.beforeConfirm = [&] {
        for (const int fd : DescriptorsIn(temporary)) {
            spooledBytes += static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
        }
    };

    const RunOutcome outcome = Run();

    EXPECT_GT(spooledBytes, 0u) << "some batches went to the file";
    EXPECT_LE(spooledBytes, 4096u);
    EXPECT_EQ(outcome.errorCount, 0u) << host_.actions;
    EXPECT_EQ(TempTree::Listing(tree_.Path("dst")), ExpectedTree());
}

}  // namespace
}  // namespace vandrel

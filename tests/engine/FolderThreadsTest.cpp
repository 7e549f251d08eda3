#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Executor.h"
#include "engine/ForwardingFileSystem.h"
#include "engine/Mirroring.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

// Counts the stage steps running at once, into each destination folder and in all. A copy into
// the top folder (its names begin with "t") waits until a copy into another folder has begun,
// so the top folder's stage threads are all busy at once while the other folders' copies come.
// Taken for a share when `share`: the run then watches its calls and caps a folder lower.
class ConcurrentStages final : public ForwardingFileSystem {
  public:
    ConcurrentStages(FileSystem& real, bool share) : ForwardingFileSystem(real), share_(share) {}

    bool MayStopAnswering(const FileHandle& directory) override {
        return share_ || ForwardingFileSystem::MayStopAnswering(directory);
    }

    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override {
        {
            std::unique_lock lock(mutex_);
            const unsigned here = ++running_[toDirectory.Path()];
            maxHere_[toName.front()] = std::max(maxHere_[toName.front()], here);
            maxAll_ = std::max(maxAll_, ++all_);
            if (toName.front() != 't') {
                otherStarted_ = true;
                changed_.notify_all();
            } else if (!gaveUp_ && !changed_.wait_for(lock, std::chrono::seconds(10),
                                                      [this] { return otherStarted_; })) {
                gaveUp_ = true;  // the other folders never came: the assertions say so
            }
        }
        const CopyResult result = ForwardingFileSystem::StageCopyAt(
            fromDirectory, fromName, toDirectory, toName, listed, progress, staged);
        std::lock_guard lock(mutex_);
        --running_[toDirectory.Path()];
        --all_;
        return result;
    }

    // Most stage steps at once into one folder, by the first letter of its files' names.
    unsigned MaxInFolder(char first) {
        std::lock_guard lock(mutex_);
        return maxHere_[first];
    }
    unsigned MaxInAll() {
        std::lock_guard lock(mutex_);
        return maxAll_;
    }
    bool GaveUp() {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }

  private:
    const bool share_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, unsigned>
        running_;  // by folder: a watched call holds a copy of the handle
    std::map<char, unsigned> maxHere_;
    unsigned all_ = 0;
    unsigned maxAll_ = 0;
    bool otherStarted_ = false;
    bool gaveUp_ = false;
};

class FolderThreadsTest : public ::testing::TestWithParam<bool> {};

// A folder of many files gets no more stage threads than the cap, which is fewer than the pool;
// the folders after it take the rest of the pool meanwhile, and every copy lands. On a share
// the cap is lower still, so that more folders go on at once.
TEST_P(FolderThreadsTest, OneFolderStagesOnAtMostTheCapWhileOthersUseTheRest) {
    const bool share = GetParam();
    constexpr unsigned kThreads = 12;
    constexpr int kTopFiles = 300;
    constexpr int kFolders = 4;
    constexpr int kFolderFiles = 40;
    const unsigned cap = Executor::FolderThreads(kThreads, share);
    ASSERT_GT(cap, 1u);
    ASSERT_LT(cap, kThreads);
    if (share) {
        ASSERT_LT(cap, Executor::FolderThreads(kThreads, false));
    }

    TempTree tree;
    for (int i = 0; i < kTopFiles; ++i) {
        tree.File("src/t" + std::to_string(i), "top " + std::to_string(i), 1000);
    }
    for (int d = 0; d < kFolders; ++d) {
        for (int i = 0; i < kFolderFiles; ++i) {
            tree.File("src/d" + std::to_string(d) + "/s" + std::to_string(i),
                      "sub " + std::to_string(d * 100 + i), 2000);
        }
    }
    std::filesystem::create_directory(tree.Path("dst"));
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    ConcurrentStages fileSystem(*native, share);
    RecordingHost host;
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
    Mirroring mirroring(fileSystem, host);
    mirroring.SetThreads(kThreads);
    const RunOutcome outcome = mirroring.StartMirroring();

    EXPECT_EQ(outcome.errorCount, 0u) << host.actions.substr(0, 2000);
    EXPECT_FALSE(fileSystem.GaveUp());
    EXPECT_EQ(fileSystem.MaxInFolder('t'), cap);
    EXPECT_LE(fileSystem.MaxInFolder('s'), cap);
    EXPECT_GT(fileSystem.MaxInAll(), cap);
    EXPECT_EQ(TempTree::Read(tree.Path("dst/t299")), "top 299");
    EXPECT_EQ(TempTree::Read(tree.Path("dst/d3/s39")), "sub 339");
}

INSTANTIATE_TEST_SUITE_P(LocalAndShare, FolderThreadsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Share") : std::string("Local");
                         });

}  // namespace
}  // namespace vandrel

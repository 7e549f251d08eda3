#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ForwardingFileSystem.h"

namespace vandrel::testing {

// Copies that take their time, one at a time: each copy calls `during` (the moment a user acts
// while a run goes on), then reports its bytes in slices while it sleeps, as a long copy does.
class SlowFileSystem final : public ForwardingFileSystem {
  public:
    SlowFileSystem(FileSystem& real, std::chrono::milliseconds perCopy)
        : ForwardingFileSystem(real), perCopy_(perCopy) {}

    std::function<void(int copy)> during;
    std::atomic<int> copies{0};

    CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName,
                          const ListedFile& listed, const CopyProgress& progress) override {
        if (!TakeTime(progress)) {
            return CopyResult{CopyStatus::Stopped, TimeStampResult::Set, {}, {}};
        }
        return ForwardingFileSystem::CopyFileAt(fromDirectory, fromName, toDirectory, toName,
                                                listed, progress);
    }
    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override {
        if (!TakeTime(progress)) {
            staged = StagedCopy{{},
                                toName,
                                CopyResult{CopyStatus::Stopped, TimeStampResult::Set, {}, {}},
                                {},
                                false};
            return staged.result;
        }
        return ForwardingFileSystem::StageCopyAt(fromDirectory, fromName, toDirectory, toName,
                                                 listed, progress, staged);
    }
    // One copy at a time, so that the run's length is the sum of its copies.
    bool AllowsConcurrentCalls() const override { return false; }

  private:
    // Sleeps in slices, telling the bytes as it goes; false when the run asked to stop.
    bool TakeTime(const CopyProgress& progress) {
        const int copy = ++copies;
        if (during) {
            during(copy);
        }
        constexpr int kSlices = 20;
        const auto slice =
            std::chrono::duration_cast<std::chrono::microseconds>(perCopy_) / kSlices;
        for (int i = 1; i <= kSlices; ++i) {
            std::this_thread::sleep_for(slice);
            if (progress && !progress(static_cast<std::uint64_t>(i))) {
                return false;
            }
        }
        return true;
    }

    std::chrono::milliseconds perCopy_;
};

}  // namespace vandrel::testing

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/WorkerPool.h"

namespace vandrel {

// One file of a level to copy: the copy, then (when it succeeded) its time stamps.
struct FileCopy {
    std::string from;
    std::string to;
    std::string timesFrom;
    bool copied = false;
    TimeStampResult timeStamps = TimeStampResult::Set;

    void Run(FileSystem& fileSystem);
};

// The copies of one directory level done ahead on the pool's threads, while the run reports
// them one by one in list order. Only for a file system that allows concurrent calls and for
// copies whose targets are all distinct, so that their order cannot change the tree.
class FileCopyBatch {
  public:
    FileCopyBatch(FileSystem& fileSystem, WorkerPool& pool, std::vector<FileCopy> copies);
    FileCopyBatch(const FileCopyBatch&) = delete;
    FileCopyBatch& operator=(const FileCopyBatch&) = delete;
    // Waits until no pool thread works on the batch any more.
    ~FileCopyBatch();

    // The copy at `index` once it is done; this thread takes on copies nobody has started
    // while it waits.
    const FileCopy& Wait(std::size_t index);

  private:
    // Runs unstarted copies until none is left.
    void RunUnstarted();
    bool RunNext();

    FileSystem& fileSystem_;
    std::vector<FileCopy> copies_;
    std::vector<char> done_;
    std::atomic<std::size_t> next_{0};
    unsigned helpers_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace vandrel

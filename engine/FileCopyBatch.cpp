/*
 * Spreads a list of file copies over pool threads while the calling thread asks for the results by
 * index. The helpers and the waiting thread claim work through one atomic counter, so no copy runs
 * twice. Completion flags and the helper count are guarded by a mutex, and one condition variable
 * wakes both Wait and the destructor.
 */
#include "engine/FileCopyBatch.h"

#include <utility>

namespace vandrel {

void FileCopy::Run(FileSystem& fileSystem) {
    copied = fileSystem.CopyFile(from, to);
    if (copied) {
        timeStamps = CarryTimeStamps(fileSystem, timesFrom, to);
    }
}

FileCopyBatch::FileCopyBatch(FileSystem& fileSystem, WorkerPool& pool, std::vector<FileCopy> copies)
    : fileSystem_(fileSystem), copies_(std::move(copies)), done_(copies_.size(), 0) {
    const unsigned wanted = static_cast<unsigned>(
        copies_.size() < pool.Size() ? copies_.size() : static_cast<std::size_t>(pool.Size()));
    for (unsigned i = 0; i < wanted; ++i) {
        {
            // Counted before posting, since the task may finish and decrement before Post returns.
            std::lock_guard lock(mutex_);
            ++helpers_;
        }
        const bool posted = pool.Post([this] {
            RunUnstarted();
            // Notified under the lock: once it is released the batch may be gone.
            std::lock_guard lock(mutex_);
            --helpers_;
            changed_.notify_all();
        });
        // Without any helper the batch still completes: Wait runs the copies itself.
        if (!posted) {
            std::lock_guard lock(mutex_);
            --helpers_;
            break;
        }
    }
}

FileCopyBatch::~FileCopyBatch() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return helpers_ == 0; });
}

bool FileCopyBatch::RunNext() {
    // The counter may pass the end; such an index claims nothing.
    const std::size_t index = next_.fetch_add(1);
    if (index >= copies_.size()) {
        return false;
    }
    copies_[index].Run(fileSystem_);
    // Setting the flag under the lock publishes the copy's results to Wait.
    std::lock_guard lock(mutex_);
    done_[index] = 1;
    changed_.notify_all();
    return true;
}

void FileCopyBatch::RunUnstarted() {
    while (RunNext()) {
    }
}

const FileCopy& FileCopyBatch::Wait(std::size_t index) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (done_[index] != 0) {
                return copies_[index];
            }
            // Every copy is claimed, so this one is running elsewhere and sleeping cannot
            // deadlock.
            if (next_.load() >= copies_.size()) {
                changed_.wait(lock, [this, index] { return done_[index] != 0; });
                return copies_[index];
            }
        }
        RunNext();
    }
}

}  // namespace vandrel

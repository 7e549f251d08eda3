/*
 * Keeps a fixed set of threads that run queued tasks, and lets a caller share an indexed loop with
 * them. The threads sit in `Work`, taking tasks from the front of one deque; `Post` adds at the
 * back, `ForEach` puts its helpers at the front. `mutex_` guards the deque and the stop flag, and
 * `wake_` announces changes to either.
 */
#include "engine/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

namespace vandrel {

WorkerPool::WorkerPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // the threads started so far carry the work
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

bool WorkerPool::Post(std::function<void()> task) {
    if (threads_.empty()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        const std::function<void(std::size_t)>* work = nullptr;
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
        // Takes indices until none is left; `work` is only touched for an index taken, so a
        // helper that starts after the caller returned touches nothing of the caller's.
        void Take() {
            std::size_t taken = 0;
            // The atomic increment gives each index to one thread alone. Every thread overshoots
            // `count` once on its way out, which costs nothing.
            for (std::size_t i = next++; i < count; i = next++) {
                (*work)(i);
                ++taken;
            }
            if (taken > 0) {
                std::lock_guard lock(mutex);
                done += taken;
                finished.notify_all();
            }
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->work = &work;
    // The caller takes indices too, so it needs one helper fewer than there are indices: 8 threads
    // and a count of 3 give 2 helpers. A count of 0 gives none, and the wait below ends at once.
    const std::size_t helpers = std::min<std::size_t>(threads_.size(), count > 0 ? count - 1 : 0);
    if (helpers > 0) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < helpers; ++i) {
                tasks_.emplace_front([shared] { shared->Take(); });
            }
        }
        wake_.notify_all();
    }
    shared->Take();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&shared] { return shared->done == shared->count; });
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;  // stopping, and nothing left to run
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with `mutex_` released, so other threads can take tasks meanwhile and the task may
        // itself call `Post` or `ForEach`.
        task();
    }
}

}  // namespace vandrel

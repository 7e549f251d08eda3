#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel {

// A few threads kept for the length of a run, so that the file-system work of one directory
// level (the destination listing, the copies) can overlap without starting a thread per level.
// Tasks must not throw.
class WorkerPool {
  public:
    // Starts up to `threads` threads; fewer (even none) when the system refuses more.
    explicit WorkerPool(unsigned threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is still queued, then joins the threads.
    ~WorkerPool();

    // Queues a task for the next free thread. False, and nothing queued, when the pool has no
    // thread: the caller then does the work itself.
    bool Post(std::function<void()> task);
    // Runs `work(i)` for every i below `count`, on the calling thread and at once on the
    // threads that are free (ahead of the queued tasks), and returns when every call has
    // returned. The caller may be one of the pool's threads: it never waits for a task that has
    // not started.
    void ForEach(std::size_t count, const std::function<void(std::size_t)>& work);
    unsigned Size() const { return static_cast<unsigned>(threads_.size()); }

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vandrel

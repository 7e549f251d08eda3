#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "model/ActionRecord.h"

namespace vandrel {

class Mirroring;
class WorkerPool;
struct RunSignal;

// One action of the act phase, done (perhaps on a pool thread) ahead of its report.
struct ActItem {
    ActionRecord record;
    bool copy = false;
    std::string timesFrom;  // the copy's source and target, for its time-stamp outcome
    std::string target;
    std::int64_t units = 1;
    CopyResult result;
    // A copy whose turn came after the run was asked to stop: never begun, so not reported.
    bool skipped = false;
    StagedCopy staged;  // a copy written to its temporary file, waiting for its commit
    std::shared_ptr<FileHandle> folder;  // the destination folder it is staged in
    std::string journalPath;     // below the destination, for the journal; empty when none is kept
    std::string journalNewPath;  // a move's new place
    std::atomic<bool> staging{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> bytesDone{0};
};

// The act phase's queue: actions started in plan order, copies staged on the pool and committed
// together (one flush of the file system for many files), every item reported in plan order.
class Executor {
  public:
    // A batch's copies still waiting, by destination folder in the order first met.
    using FolderItems = std::vector<std::pair<std::shared_ptr<FileHandle>, std::vector<ActItem*>>>;
    explicit Executor(Mirroring& run);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // An action that is done already.
    void Push(std::shared_ptr<ActItem> item);
    // Stages a copy on the pool, or here when the pool has no thread. Small copies go to the
    // pool a group at a time, so a thread's hand-over does not cost more than the copy; one
    // destination folder's groups go to at most FolderThreads threads.
    void StartCopy(const std::shared_ptr<ActItem>& item, std::shared_ptr<FileHandle> from,
                   std::string fromName, std::shared_ptr<FileHandle> to, std::string toName,
                   const ListedFile& listed);
    // An action done by `work` on one of `threads` (here when it takes none), reported in its
    // turn once done.
    void StartTask(const std::shared_ptr<ActItem>& item, WorkerPool& threads,
                   std::function<void()> work);
    // Waits, keeping the host alive, until `item` (started by StartTask) is done.
    void WaitFor(const ActItem& item);
    // Commits what is staged and reports everything queued.
    void Finish();
    // Commits what is staged and runs `task` on the pool once every action queued so far is
    // done, while the run goes on; without a pool, here after Finish. One such task at a
    // time: a second first waits for the one before. Finish waits for it too.
    void AfterQueued(std::function<void()> task);
    // True when the file system holds so much unwritten data that is not the run's (all of
    // `unwritten` but `ownBytes` of `ownCopies`) that flushing the run's own files costs less
    // than a flush of the file system, which waits for all of it.
    static bool FlushesOwnWrites(std::uint64_t unwritten, std::uint64_t ownBytes,
                                 std::uint64_t ownCopies);
    // Threads staging copies into one destination folder at most: each create and rename there
    // takes the folder's lock, so more threads on one folder queue on it and only spend
    // processor time (bench/README.md, "One big folder"). Other folders use the rest of the pool.
    // On a share (`share`) fewer, so that more folders' copies are in flight at once.
    static unsigned FolderThreads(unsigned poolThreads, bool share = false);

  private:
    struct PendingCopy {
        std::shared_ptr<ActItem> item;
        std::shared_ptr<FileHandle> from;
        std::string fromName;
        std::shared_ptr<FileHandle> to;
        std::string toName;
        ListedFile listed;
    };
    using Batch = std::vector<std::shared_ptr<ActItem>>;
    using Group = std::vector<PendingCopy>;
    // The groups of one destination folder waiting for its stage threads.
    struct Lane {
        std::mutex mutex;
        std::deque<Group> groups;
        unsigned running = 0;
    };

    // Reports every finished item at the front of the queue.
    void Drain();
    // Waits, keeping the host alive, until the front item is done; reports it.
    void WaitFront();
    // Reports what is done, and waits while too much is done ahead of the report.
    void Throttle();
    // Hands the copies gathered so far to a pool thread (stage step), or does them here.
    void PostGroup();
    // Hands the staged copies to a pool thread (commit step), or commits them here.
    void Commit();
    // Runs a task on the pool, or here when it has no thread or takes no more work.
    void Run(std::function<void()> task);
    // Waits, keeping the host alive, until the task of AfterQueued has ended.
    void WaitAfterQueued();

    // The stage step of one copy: written to its temporary file beside the target.
    static void Stage(Mirroring& run, const PendingCopy& copy);
    // One of a folder's stage threads: stages its groups until none is left.
    static void StageLane(Mirroring& run, Lane& lane, RunSignal& signal);
    // The commit step of a batch, once every copy in it is staged: each folder's file system
    // flushed once, then every copy renamed into place and its time read back.
    static void CommitBatch(Mirroring& run, const Batch& batch, RunSignal& signal);
    // True when the file system holds so much unwritten data that is not the batch's that
    // flushing each copy costs less than a flush of the file system.
    static bool FlushesOwnCopies(Mirroring& run, const FolderItems& folders);
    // Puts the batch's content on the disk: each copy on the pool at once, or one flush of each
    // file system the folders are on. Which folders may have their copies placed; a copy whose
    // own flush failed is failed here and its temporary file removed.
    static std::vector<bool> FlushBatch(Mirroring& run, const FolderItems& folders,
                                        std::vector<std::vector<StagedCopy>>& staged);

    Mirroring& run_;
    std::shared_ptr<RunSignal> signal_;
    std::deque<std::shared_ptr<ActItem>> queue_;
    Batch batch_;
    std::uint64_t stagedBytes_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
    Group group_;
    std::uint64_t groupBytes_ = 0;
    // The folder of the groups handed over last: the copies of one folder come one after another.
    std::shared_ptr<Lane> lane_;
    std::shared_ptr<FileHandle> laneFolder_;
    unsigned folderThreads_ = 1;
    // True while a task of AfterQueued waits or runs; set and cleared under signal_'s lock.
    std::shared_ptr<std::atomic<bool>> afterQueued_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vandrel

#include "engine/Executor.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/Mirroring.h"
#include "engine/RunJournalWriter.h"
#include "engine/RunSignal.h"
#include "engine/WorkerPool.h"

namespace vandrel {
namespace {

// Actions done ahead of the report, and copies in flight: bounded so that the memory they take
// stays small.
constexpr std::size_t kMaxAhead = 2048;
// Staged copies committed together at most: enough to share one flush among many small files
// in many folders, few enough that a crash loses little work and the disk is not flooded with
// unwritten data. A batch older than kBatchAge is committed with the next copy.
constexpr std::size_t kBatch = 1024;
constexpr std::uint64_t kBatchBytes = 256u << 20;
constexpr auto kBatchAge = std::chrono::seconds(2);
// Copies handed to a pool thread at once: small files go in groups, a large one alone.
constexpr std::size_t kGroup = 16;
constexpr std::uint64_t kGroupBytes = 1u << 20;
// Threads staging into one folder at most (measured, bench/README.md "One big folder"). On a
// share every create and rename in a folder holds the folder's lock for its round trips, so a
// few threads keep it busy; the rest of the pool goes to more folders at once (bench/README.md,
// "Many folders of a share at once").
constexpr unsigned kFolderThreads = 8;
constexpr unsigned kShareFolderThreads = 3;
// A flush of the file system waits for all its unwritten data, a flush of each copy for the
// copy and a share of a journal commit (about 0.3 ms a file on 16 threads, bench/README.md).
// The run flushes its own copies when the data that is not its own exceeds both.
constexpr std::uint64_t kForeignFloor = 32u << 20;
constexpr std::uint64_t kForeignPerCopy = 1u << 20;

void WaitUntilStaged(const std::vector<std::shared_ptr<ActItem>>& batch, RunSignal& signal) {
    std::unique_lock lock(signal.mutex);
    signal.changed.wait(lock, [&batch] {
        return std::none_of(batch.begin(), batch.end(),
                            [](const auto& item) { return item->staging.load(); });
    });
}

// The folders in the order they were first met, each with its copies still waiting.
Executor::FolderItems ByFolder(const std::vector<std::shared_ptr<ActItem>>& batch) {
    Executor::FolderItems folders;
    for (const auto& item : batch) {
        if (item->done.load()) {
            continue;
        }
        if (folders.empty() || folders.back().first != item->folder) {
            folders.emplace_back(item->folder, std::vector<ActItem*>{});
        }
        folders.back().second.push_back(item.get());
    }
    return folders;
}

}  // namespace

Executor::Executor(Mirroring& run)
    : run_(run),
      signal_(std::make_shared<RunSignal>()),
      folderThreads_(
          FolderThreads(run.pool_ != nullptr ? run.pool_->Size() : 0, run.watched_.Watching())) {}

unsigned Executor::FolderThreads(unsigned poolThreads, bool share) {
    return std::max(1u, std::min(poolThreads, share ? kShareFolderThreads : kFolderThreads));
}

Executor::~Executor() {
    Finish();
}

void Executor::Drain() {
    while (!queue_.empty() && queue_.front()->done.load()) {
        run_.Report(*queue_.front());
        queue_.pop_front();
    }
}

void Executor::WaitFront() {
    while (!queue_.empty() && !queue_.front()->done.load()) {
        PostGroup();
        if (!batch_.empty() &&
            std::find(batch_.begin(), batch_.end(), queue_.front()) != batch_.end()) {
            Commit();  // the front waits for its commit
            continue;
        }
        signal_->WaitTicking([this] { return queue_.front()->done.load(); },
                             [this] { run_.Tick(); });
    }
    Drain();
}

void Executor::Finish() {
    Commit();
    while (!queue_.empty()) {
        WaitFront();
    }
    WaitAfterQueued();
}

void Executor::WaitAfterQueued() {
    while (afterQueued_->load()) {
        Drain();
        signal_->WaitTicking([this] { return !afterQueued_->load(); }, [this] { run_.Tick(); });
    }
}

void Executor::AfterQueued(std::function<void()> task) {
    if (run_.pool_ == nullptr) {
        Finish();
        task();
        return;
    }
    WaitAfterQueued();
    Commit();
    std::vector<std::shared_ptr<ActItem>> before;
    for (const auto& item : queue_) {
        if (!item->done.load()) {
            before.push_back(item);
        }
    }
    afterQueued_->store(true);
    // Queued after every task that finishes those items, so each of them has started when
    // this one waits: a pool thread never waits here for work that is still queued.
    const auto after = [&run = run_, signal = signal_, flag = afterQueued_,
                        before = std::move(before), task = std::move(task)] {
        {
            std::unique_lock lock(signal->mutex);
            signal->changed.wait(lock, [&before] {
                return std::all_of(before.begin(), before.end(),
                                   [](const auto& item) { return item->done.load(); });
            });
        }
        run.PauseWhileHostBusy();
        task();
        signal->Notify([&flag] { flag->store(false); });
    };
    if (!run_.pool_->Post(after)) {
        after();
    }
}

void Executor::StartTask(const std::shared_ptr<ActItem>& item, WorkerPool& threads,
                         std::function<void()> work) {
    queue_.push_back(item);
    const std::function<void()> task = [&run = run_, item, work = std::move(work),
                                        signal = signal_] {
        run.PauseWhileHostBusy();
        work();
        signal->Notify([&item] { item->done.store(true); });
    };
    if (!threads.Post(task)) {
        task();
    }
    Throttle();
}

void Executor::WaitFor(const ActItem& item) {
    signal_->WaitTicking([&item] { return item.done.load(); }, [this] { run_.Tick(); });
    Drain();
}

void Executor::Push(std::shared_ptr<ActItem> item) {
    queue_.push_back(std::move(item));
    Throttle();
}

void Executor::Throttle() {
    Drain();
    while (queue_.size() >= kMaxAhead) {
        WaitFront();
    }
}

void Executor::StartCopy(const std::shared_ptr<ActItem>& item, std::shared_ptr<FileHandle> from,
                         std::string fromName, std::shared_ptr<FileHandle> to, std::string toName,
                         const ListedFile& listed) {
    // A folder that has stage threads of its own hands over its last copies before the next
    // folder's, so that no group adds a thread to it beyond its cap.
    if (!group_.empty() && group_.back().to != to && group_.back().to == laneFolder_) {
        PostGroup();
    }
    item->folder = to;
    item->staging.store(true);
    group_.push_back(PendingCopy{item, std::move(from), std::move(fromName), std::move(to),
                                 std::move(toName), listed});
    groupBytes_ += static_cast<std::uint64_t>(item->units);
    batch_.push_back(item);
    queue_.push_back(item);
    // On a share a copy is mostly round trips: each goes to a thread of its own, so that
    // they overlap.
    if (group_.size() >= kGroup || groupBytes_ >= kGroupBytes || run_.watched_.Watching()) {
        PostGroup();
    }
    stagedBytes_ += static_cast<std::uint64_t>(item->units);
    if (batch_.size() == 1) {
        batchStart_ = std::chrono::steady_clock::now();
    }
    if (batch_.size() >= kBatch || stagedBytes_ >= kBatchBytes ||
        std::chrono::steady_clock::now() - batchStart_ >= kBatchAge) {
        Commit();
    }
    Throttle();
}

void Executor::Run(std::function<void()> task) {
    if (run_.pool_ == nullptr || !run_.pool_->Post(task)) {
        task();
    }
}

void Executor::PostGroup() {
    if (group_.empty()) {
        return;
    }
    // A group belongs to the folder of its last copy: a folder's earlier copies in it are all
    // the folder has, since a folder with a lane of its own ends its groups at its last copy.
    if (lane_ == nullptr || laneFolder_ != group_.back().to) {
        lane_ = std::make_shared<Lane>();
        laneFolder_ = group_.back().to;
    }
    bool start = false;
    {
        std::lock_guard lock(lane_->mutex);
        lane_->groups.push_back(std::move(group_));
        start = lane_->running < folderThreads_;
        if (start) {
            ++lane_->running;
        }
    }
    // Queued ahead of any commit of these copies, as the copies themselves were: a commit that
    // waits for them finds their thread started.
    if (start) {
        Run([&run = run_, lane = lane_, signal = signal_] { StageLane(run, *lane, *signal); });
    }
    group_.clear();
    groupBytes_ = 0;
}

void Executor::StageLane(Mirroring& run, Lane& lane, RunSignal& signal) {
    for (;;) {
        Group group;
        {
            std::lock_guard lock(lane.mutex);
            if (lane.groups.empty()) {
                --lane.running;
                return;
            }
            group = std::move(lane.groups.front());
            lane.groups.pop_front();
        }
        for (const PendingCopy& copy : group) {
            Stage(run, copy);
            ActItem& item = *copy.item;
            signal.Notify([&item] {
                // Nothing to commit: the copy failed, stopped, or is final already.
                if (item.staged.temporaryName.empty()) {
                    item.done.store(true);
                }
                item.staging.store(false);
            });
        }
    }
}

void Executor::Stage(Mirroring& run, const PendingCopy& copy) {
    run.PauseWhileHostBusy();
    ActItem& item = *copy.item;
    if (run.stop_.load()) {
        item.result.status = CopyStatus::Stopped;
        item.skipped = true;
        return;
    }
    const CopyProgress progress = [&run, &item](std::uint64_t bytes) {
        const std::uint64_t before = item.bytesDone.exchange(bytes);
        run.bytesInFlight_ += static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(before);
        if (std::this_thread::get_id() == run.runThread_) {
            run.Tick();
        } else {
            run.PauseWhileHostBusy();
        }
        return !run.stop_.load();
    };
    item.result = run.fileSystem_.StageCopyAt(*copy.from, copy.fromName, *copy.to, copy.toName,
                                              copy.listed, progress, item.staged);
    if (item.staged.temporaryName.empty()) {
        run.CheckLanded(*copy.to, copy.toName, item.result);
    }
}

void Executor::Commit() {
    PostGroup();
    if (batch_.empty()) {
        return;
    }
    // Queued after every copy it commits, so those have all started when it waits for them;
    // on the pool, the next copies are written while the disk takes these.
    Run([&run = run_, batch = std::move(batch_), signal = signal_] {
        CommitBatch(run, batch, *signal);
    });
    batch_.clear();
    stagedBytes_ = 0;
}

bool Executor::FlushesOwnCopies(Mirroring& run, const FolderItems& folders) {
    std::uint64_t own = 0;
    std::uint64_t copies = 0;
    for (const auto& [folder, items] : folders) {
        for (const ActItem* item : items) {
            own += static_cast<std::uint64_t>(item->units - 1);
            ++copies;
        }
    }
    return FlushesOwnWrites(run.fileSystem_.UnwrittenBytes(*folders.front().first), own, copies);
}

bool Executor::FlushesOwnWrites(std::uint64_t unwritten, std::uint64_t ownBytes,
                                std::uint64_t ownCopies) {
    const std::uint64_t foreign = unwritten > ownBytes ? unwritten - ownBytes : 0;
    return foreign > std::max(kForeignFloor, ownCopies * kForeignPerCopy);
}

std::vector<bool> Executor::FlushBatch(Mirroring& run, const FolderItems& folders,
                                       std::vector<std::vector<StagedCopy>>& staged) {
    FileSystem& fileSystem = run.fileSystem_;
    std::vector<bool> flushed(folders.size(), false);
    if (FlushesOwnCopies(run, folders)) {
        // No flush of the file system takes the journal along: it is flushed on its own.
        if (run.journal_) {
            (void)run.journal_->Flush();
        }
        std::vector<std::pair<std::size_t, std::size_t>> copies;
        for (std::size_t f = 0; f < folders.size(); ++f) {
            for (std::size_t i = 0; i < staged[f].size(); ++i) {
                copies.emplace_back(f, i);
            }
        }
        std::vector<FileError> errors(copies.size());
        const auto flushOne = [&](std::size_t c) {
            const auto [f, i] = copies[c];
            errors[c] = fileSystem.FlushStagedCopy(*folders[f].first, staged[f][i]);
        };
        if (run.pool_ != nullptr) {
            run.pool_->ForEach(copies.size(), flushOne);
        } else {
            for (std::size_t c = 0; c < copies.size(); ++c) {
                flushOne(c);
            }
        }
        for (std::size_t c = 0; c < copies.size(); ++c) {
            if (errors[c].ok()) {
                continue;
            }
            // Never renamed into place: the old target stays, the temporary file goes.
            const auto [f, i] = copies[c];
            StagedCopy& copy = staged[f][i];
            (void)fileSystem.DeleteFileAt(*folders[f].first, copy.temporaryName);
            copy.temporaryName.clear();
            copy.result = CopyResult{};
            copy.result.error = errors[c];
        }
        flushed.assign(folders.size(), true);
        return flushed;
    }
    // One flush for every folder on the same file system; a folder whose flush failed is
    // committed alone, which flushes once more and fails its copies if that fails too.
    std::map<std::string, bool> volumes;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const std::string volume = fileSystem.VolumeIdentity(*folders[f].first);
        auto known = volumes.find(volume);
        if (known == volumes.end() || volume.empty()) {
            known =
                volumes
                    .insert_or_assign(
                        volume, static_cast<bool>(fileSystem.FlushFileSystem(*folders[f].first)))
                    .first;
        }
        flushed[f] = known->second;
    }
    return flushed;
}

void Executor::CommitBatch(Mirroring& run, const Batch& batch, RunSignal& signal) {
    WaitUntilStaged(batch, signal);
    FolderItems folders = ByFolder(batch);
    if (folders.empty()) {
        return;
    }
    run.PauseWhileHostBusy();
    FileSystem& fileSystem = run.fileSystem_;
    // The journal's lines so far reach the disk with the copies' flush.
    if (run.journal_) {
        run.journal_->WriteOut();
    }
    std::vector<std::vector<StagedCopy>> staged(folders.size());
    for (std::size_t f = 0; f < folders.size(); ++f) {
        for (ActItem* item : folders[f].second) {
            staged[f].push_back(item->staged);
        }
    }
    const std::vector<bool> flushed = FlushBatch(run, folders, staged);
    for (std::size_t f = 0; f < folders.size(); ++f) {
        auto& [folder, items] = folders[f];
        if (flushed[f]) {
            fileSystem.PlaceStagedCopies(*folder, staged[f]);
        } else {
            fileSystem.CommitStagedCopies(*folder, staged[f]);
        }
        // Read back once every copy of the folder is in place: a rename there may have reset
        // the time of the copy renamed before it.
        for (StagedCopy& copy : staged[f]) {
            run.CheckLanded(*folder, copy.targetName, copy.result);
        }
        signal.Notify([&items = items, &copies = staged[f]] {
            for (std::size_t i = 0; i < items.size(); ++i) {
                items[i]->result = copies[i].result;
                items[i]->staged.replaced = copies[i].replaced;
                items[i]->done.store(true);
            }
        });
    }
}

}  // namespace vandrel

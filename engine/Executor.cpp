#include "engine/Executor.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/Mirroring.h"
#include "engine/RunSignal.h"
#include "engine/WorkerPool.h"

namespace vandrel {
namespace {

// Actions done ahead of the report, and copies in flight: bounded so that the handles they hold
// open stay few.
constexpr std::size_t kMaxAhead = 1024;
// Staged copies committed together at most: enough to share one flush among many small files,
// few enough that a crash loses little work and the disk is not flooded with unwritten data.
constexpr std::size_t kBatch = 512;
constexpr std::uint64_t kBatchBytes = 256u << 20;
// Copies handed to a pool thread at once: small files go in groups, a large one alone.
constexpr std::size_t kGroup = 16;
constexpr std::uint64_t kGroupBytes = 1u << 20;

using FolderItems = std::vector<std::pair<std::shared_ptr<FileHandle>, std::vector<ActItem*>>>;

void WaitUntilStaged(const std::vector<std::shared_ptr<ActItem>>& batch, RunSignal& signal) {
    std::unique_lock lock(signal.mutex);
    signal.changed.wait(lock, [&batch] {
        return std::none_of(batch.begin(), batch.end(),
                            [](const auto& item) { return item->staging.load(); });
    });
}

// The folders in the order they were first met, each with its copies still waiting.
FolderItems ByFolder(const std::vector<std::shared_ptr<ActItem>>& batch) {
    FolderItems folders;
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

Executor::Executor(Mirroring& run) : run_(run), signal_(std::make_shared<RunSignal>()) {}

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
    if (batch_.size() >= kBatch || stagedBytes_ >= kBatchBytes) {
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
    Run([&run = run_, group = std::move(group_), signal = signal_] {
        for (const PendingCopy& copy : group) {
            Stage(run, copy);
            ActItem& item = *copy.item;
            signal->Notify([&item] {
                // Nothing to commit: the copy failed, stopped, or is final already.
                if (item.staged.temporaryName.empty()) {
                    item.done.store(true);
                }
                item.staging.store(false);
            });
        }
    });
    group_.clear();
    groupBytes_ = 0;
}

void Executor::Stage(Mirroring& run, const PendingCopy& copy) {
    run.PauseWhileHostBusy();
    ActItem& item = *copy.item;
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

void Executor::CommitBatch(Mirroring& run, const Batch& batch, RunSignal& signal) {
    WaitUntilStaged(batch, signal);
    FolderItems folders = ByFolder(batch);
    run.PauseWhileHostBusy();
    FileSystem& fileSystem = run.fileSystem_;
    // After the first flush the others find little left to write.
    std::vector<bool> flushed;
    for (const auto& [folder, items] : folders) {
        flushed.push_back(static_cast<bool>(fileSystem.FlushFileSystem(*folder)));
    }
    for (std::size_t f = 0; f < folders.size(); ++f) {
        auto& [folder, items] = folders[f];
        std::vector<StagedCopy> staged;
        for (ActItem* item : items) {
            staged.push_back(item->staged);
        }
        if (flushed[f]) {
            fileSystem.PlaceStagedCopies(*folder, staged);
        } else {
            fileSystem.CommitStagedCopies(*folder, staged);
        }
        // Read back once every copy of the folder is in place: a rename there may have reset
        // the time of the copy renamed before it.
        for (StagedCopy& copy : staged) {
            run.CheckLanded(*folder, copy.targetName, copy.result);
        }
        signal.Notify([&items, &staged] {
            for (std::size_t i = 0; i < items.size(); ++i) {
                items[i]->result = staged[i].result;
                items[i]->done.store(true);
            }
        });
    }
}

}  // namespace vandrel

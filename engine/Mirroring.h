#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/ExclusionFilter.h"
#include "engine/FileSystem.h"
#include "engine/LevelPaths.h"
#include "engine/MirrorHost.h"
#include "engine/RunPlan.h"
#include "engine/WatchedFileSystem.h"
#include "model/RunListener.h"

namespace vandrel {

// Whether the run makes the destination's top folder, which is not there yet.
enum class DestinationTop { Existing, Created };

class WorkerPool;
class Executor;
class VersionStore;
class RunJournalWriter;
struct ActItem;

// How a run ended, for the command line's exit status.
struct RunOutcome {
    bool started = false;          // false: refused before any change
    bool refused = false;          // a guard (or the host) refused the plan
    bool stopped = false;          // the user asked to stop; the run ended after the entry
    unsigned errorCount = 0;       // failed actions, folders that could not be listed included
    unsigned listingFailures = 0;  // folders that could not be listed (and were skipped)
    bool reportFailed = false;     // a listener failed to keep its writes (the report)
    RunSummary summary;            // what the run did, as its summary showed it
};

// One mirroring run over a host. The run plans first (both trees listed and paired level by
// level, what it will do recorded in report order), asks the host about the deletions, then
// carries the plan out. Report lines, their order, the boxes, the counts and the summary are
// those of a run in strict order. A level whose destination folder the plan meant to create
// but that existed after all is planned again when the act phase reaches it.
class Mirroring {
  public:
    Mirroring(FileSystem& fileSystem, MirrorHost& host);
    ~Mirroring();

    // Told of every run from its start to its end, in the order added; it outlives the runs.
    // A run without listeners (a dry run) keeps no record beyond the host's echo.
    void AddListener(RunListener& listener) { listeners_.push_back(&listener); }
    // The clock of the run's start time; tests fix it.
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
    // Threads that copy in the act phase; 0 does every action on the calling thread, in
    // order. By default sized to the machine when the file system allows concurrent calls.
    void SetThreads(unsigned threads) { threads_ = threads; }
    // How much of a plan stays in memory before its batches go to a temporary file, and how
    // many actions a batch holds; tests make both small.
    void SetPlanLimits(std::size_t memoryBudget, std::size_t batchActions) {
        planMemoryBudget_ = memoryBudget;
        planBatchActions_ = batchActions;
    }

    // The start button: checks the folders, plans, asks, starts the listeners, acts
    // and ends with the summary box.
    RunOutcome StartMirroring();

    // From any thread, as the process ends before the run does: each listener's end banner,
    // unless it is written already; later lines are dropped. False when a write in progress did
    // not finish within `wait`.
    bool EndReportNow(std::chrono::milliseconds wait);

    unsigned ErrorCount() const { return errorCount_; }
    std::int64_t ProgressTotal() const { return progressTotal_; }

  private:
    // StartMirroring with the window kept alive while a call waits for a share.
    RunOutcome Mirror();
    friend class Executor;

    // Plans the tree below two open folders; false when the user stopped it.
    bool PlanTree(std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                  std::shared_ptr<FileHandle> destination, const std::string& destPath,
                  RunPlan& plan, std::string relativeTop = {},
                  DestinationTop top = DestinationTop::Existing);
    // Creates the missing destination top under its parent, with its report line.
    std::shared_ptr<FileHandle> CreateDestinationTop(const std::string& destPath);
    // Carries a plan out below the two open top folders of its first level.
    void Act(RunPlan& plan, std::shared_ptr<FileHandle> source,
             std::shared_ptr<FileHandle> destination);
    struct ActWalk;
    // One level of the plan at `at`: entered, failed, planned again or acted on. Returns the
    // index of the level to act on next.
    std::size_t ActLevel(ActWalk& walk, std::size_t at);
    // A level whose folder the plan meant to create but that was there: planned again and
    // acted on as it is now.
    std::size_t ActLevelPlannedAgain(ActWalk& walk, std::size_t at);
    // The level's planned actions, started in plan order.
    void ActLevelActions(ActWalk& walk, std::size_t at);
    // Reports a level that cannot be done; returns the next level not below it.
    std::size_t FailLevel(ActWalk& walk, std::size_t at, LevelFailure failure);
    // Leaves the deepest folder of both walks, its metadata done when many wait.
    void LeaveFolder(ActWalk& walk);
    // Starts the creation of the folder `target` in the level at `at` (open as `to`) on the
    // walk's creation threads, its report line in its turn.
    void StartCreation(ActWalk& walk, std::size_t at, std::string_view name,
                       std::string_view target, const std::shared_ptr<FileHandle>& to);
    // Waits for the creations started at `depth` (only that of `target` when given) and takes
    // their outcome, as a creation done in turn would have: the folder waits for its metadata,
    // or its level is planned again or skipped.
    void TakeCreations(ActWalk& walk, std::size_t depth, const std::string* target = nullptr);
    // Gives the folders the walk is done with their metadata, and flushes them when the run's
    // final flush should not be one of the whole file system.
    // With `later`, on the pool once their copies are done, while the walk goes on.
    void CompleteFolders(ActWalk& walk, bool later = false);
    DeletionPlan Guard(const RunPlan& plan) const;
    static ReplacementPlan ReplacementGuard(const RunPlan& plan);
    void AddProgressTotal(std::int64_t n);

    // One action, to the host and the listeners.
    void Emit(const ActionRecord& record);
    // Tells the listeners the run starts; false (after ending those told) when one refused.
    bool StartListeners(const MirrorSettings& settings);
    // Ends every listener; true when one of them failed to keep its writes.
    bool EndListeners(std::size_t count);
    // The message box and the line of a level that is skipped with everything below it.
    void ReportLevelFailure(const PlannedLevel& level, const LevelPaths& paths);
    // The box and the line of a level done without the source entries that vanished before
    // their query.
    void ReportIncompleteLevel(const LevelPaths& paths);
    // Either of them: counted as a folder that could not be listed.
    void ReportFolderProblem(const std::string& message, std::string path,
                             const FileError& error = {});
    // True for a planned deletion of an entry the source listing lacked when the source folder
    // `from` holds that name now: a file saved by delete and create that the search missed.
    bool SourceHasAgain(const PlannedAction& action, std::string_view name,
                        const std::shared_ptr<FileHandle>& from);
    // Starts one action of the level `paths` stands at, below its two open folders. False when
    // an action that is done at once (not a copy) failed or was refused.
    bool StartAction(Executor& executor, const PlannedAction& action, std::string_view name,
                     std::string_view target, const LevelPaths& paths,
                     const std::shared_ptr<FileHandle>& from,
                     const std::shared_ptr<FileHandle>& to);
    // Moves a destination entry into the place of a new source entry; when it cannot be moved,
    // deletes it and copies or creates the new one, as the plan would have without the move.
    void StartMove(ActWalk& walk, std::size_t at, const PlannedAction& action,
                   std::string_view name, std::string_view target,
                   const std::shared_ptr<FileHandle>& from, const std::shared_ptr<FileHandle>& to);
    // A folder of another level of the walk's plan (its source folder, or its destination
    // folder), opened down from the top without following links, and its path text; null
    // when it cannot be opened.
    std::shared_ptr<FileHandle> OpenPlannedFolder(ActWalk& walk, std::size_t level, bool source,
                                                  std::string& path);
    // Reports one action that is done: its line, the counts and the bar.
    void Report(ActItem& item);
    // The versions and the journal of a run that keeps them, set up before its first action;
    // retention of earlier runs' versions, by age at the end and for room before the copies.
    void StartVersions(const MirrorSettings& settings, const std::shared_ptr<FileHandle>& top,
                       std::time_t startTime, std::uint64_t bytesToWrite);
    // The journal's last line and retention; then, for a top folder the run created (the only
    // top whose metadata a run sets), its time again, which making the destination's own
    // folder there changed after the run had set it.
    void EndVersions(const std::shared_ptr<FileHandle>& source,
                     const std::shared_ptr<FileHandle>& destination, DestinationTop top);
    // A destination folder's path below the destination top, names joined by the native
    // separator; and an entry's path in it as the journal writes it.
    std::string RelativeFolder(const std::string& destFolder) const;
    static std::string JournalPath(const std::string& relativeFolder, const std::string& name);
    // A deletion or a folder removal that keeps the entry in the version folder of `relative`.
    FileError MoveToVersions(const FileHandle& folder, const std::string& relative,
                             const std::string& name, bool isFolder);
    // The line told when the source's top holds a folder of the destination's own name.
    void ReportOwnFolderLeftOut(const std::string& source);
    // A copy that is in place: its time read back and set again when the file system did not
    // keep it (a failure to set it turns the outcome into NotSet). From any thread.
    void CheckLanded(const FileHandle& folder, const std::string& name, CopyResult& result);
    // Counts a time-stamp failure, shows its box and puts it on the copy's record.
    void ReportTimeStamps(TimeStampResult result, const std::string& sourceFile,
                          const std::string& target, ActionRecord& record);

    // Between entries and while a copy goes on: keeps the host alive at most every 30 ms,
    // moves the bar and looks for a request to stop. False once the run is to stop.
    bool Tick(bool force = false);
    void MoveProgress();
    // The progress as the listeners are told it: the bytes of copies in flight included.
    void TellProgress();
    // The summary of a run that started: its two lines, the counts and the first failures.
    RunSummary Summarize(bool stopped, std::time_t startTime,
                         std::chrono::steady_clock::time_point started) const;
    // A message box during the act phase.
    void ShowBox(const std::string& text);
    // On a pool thread: waits while the host is busy on the run's thread (it may be asking the
    // user whether to stop).
    void PauseWhileHostBusy() const;

    // Every call of the run goes through the watch, which holds calls to a time limit while a
    // folder of the run is on a share.
    WatchedFileSystem watched_;
    FileSystem& fileSystem_;
    MirrorHost& host_;
    std::vector<RunListener*> listeners_;
    std::function<std::time_t()> clock_;
    unsigned threads_;
    unsigned errorCount_ = 0;
    unsigned listingFailures_ = 0;
    std::int64_t progressTotal_ = 0;
    std::int64_t progressShown_ = 0;
    RunProgress runProgress_;
    RunCounts counts_;
    std::vector<ActionRecord> failures_;  // the first few, for the summary
    std::atomic<std::int64_t> bytesInFlight_{0};
    std::atomic<bool> stop_{false};
    bool planLost_ = false;  // a batch of the plan could not be read back: the run ends
    // Some folder the run changed was not flushed on its own: the run ends with a flush of the
    // destination's file system.
    bool flushFileSystemAtEnd_ = true;
    std::uint64_t actionsFlushed_ = 0;  // actions done when the folders were last completed
    std::size_t planMemoryBudget_ = RunPlan::kMemoryBudget;
    std::size_t planBatchActions_ = RunPlan::kBatchActions;
    std::atomic<bool> hostBusy_{false};
    bool foldsCase_ = false;
    std::int64_t timeStep_ = kNanosecondsPerSecond;  // the destination's, in nanoseconds
    ExclusionFilter exclusions_;                     // compiled once per run
    ExcludedEntries excluded_ = ExcludedEntries::Kept;
    std::thread::id runThread_;
    std::chrono::steady_clock::time_point lastTick_{};
    std::unique_ptr<WorkerPool> pool_;
    std::string destTop_;  // the destination top's path text, with its final separator
    std::unique_ptr<VersionStore> versions_;
    std::unique_ptr<RunJournalWriter> journal_;
    int keepDays_ = 0;
};

}  // namespace vandrel

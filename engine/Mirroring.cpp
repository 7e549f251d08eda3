#include "engine/Mirroring.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/PathText.h"
#include "engine/Executor.h"
#include "engine/FileEntryList.h"
#include "engine/FolderCompletion.h"
#include "engine/FolderOverlap.h"
#include "engine/HandlePath.h"
#include "engine/LevelPaths.h"
#include "engine/Messages.h"
#include "engine/Planner.h"
#include "engine/PlatformLimits.h"
#include "engine/RunSignal.h"
#include "engine/TreeRemoval.h"
#include "engine/WorkerPool.h"

namespace vandrel {
namespace {

// An action whose folder could not be opened: refused before any call of its own.
FileError NoFolder() {
    return FileError(FileStep::Refused, 0);
}

bool IsSeparator(char c) {
    return c == '/' || c == kPathSeparator;
}

// A folder path as its parent (with its final separator) and its last name.
std::pair<std::string, std::string> SplitLast(std::string path) {
    while (path.size() > 1 && IsSeparator(path.back())) {
        path.pop_back();
    }
    std::size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1])) {
        --at;
    }
    std::string parent = at > 0 ? path.substr(0, at) : std::string(".") + kPathSeparator;
    return {std::move(parent), path.substr(at)};
}

// True when `path` names nothing yet while its parent is a folder.
bool ParentIsFolder(FileSystem& fileSystem, const std::string& path) {
    const auto [parent, name] = SplitLast(path);
    if (name.empty() || name == "." || name == ".." || name.back() == ':' ||
        fileSystem.GetAttributes(parent + name) != kAttributesInvalid) {
        return false;
    }
    const std::uint32_t attributes = fileSystem.GetAttributes(parent);
    return attributes != kAttributesInvalid && (attributes & kAttributeDirectory) != 0;
}

std::string Fill(const char* format, std::uint64_t first, std::uint64_t second) {
    // The questions hold "%u" placeholders; counts may exceed an unsigned int.
    std::string text = format;
    for (const std::uint64_t value : {first, second}) {
        const std::size_t at = text.find("%u");
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, std::to_string(value));
    }
    return text;
}

}  // namespace

// How long a call on a share may go without a sign of life before the share counts as gone:
// short enough that a run whose share stopped answering ends within half a minute, long enough
// for a slow share's step of a long copy.
constexpr std::chrono::seconds kShareAnswersWithin{20};
// Threads of a run on a share (sshfs keeps 10 of its own waiting for requests, and more come).
constexpr unsigned kShareThreads = 32;

Mirroring::~Mirroring() = default;

Mirroring::Mirroring(FileSystem& fileSystem, MirrorHost& host)
    : watched_(fileSystem, kShareAnswersWithin),
      fileSystem_(watched_),
      host_(host),
      clock_([] { return std::time(nullptr); }),
      threads_(fileSystem.AllowsConcurrentCalls() ? CopyThreads() : 0) {}

bool Mirroring::EndReportNow(std::chrono::milliseconds wait) {
    bool ended = true;
    for (RunListener* listener : listeners_) {
        ended = listener->EndNow(wait) && ended;
    }
    return ended;
}

void Mirroring::Emit(const ActionRecord& record) {
    host_.EchoAction(record);
    for (RunListener* listener : listeners_) {
        listener->ActionDone(record);
    }
}

bool Mirroring::StartListeners(const MirrorSettings& settings) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i]->RunStarting(settings) == ListenerStart::Refused) {
            EndListeners(i);
            return false;
        }
    }
    return true;
}

bool Mirroring::EndListeners(std::size_t count) {
    bool failed = false;
    for (std::size_t i = 0; i < count; ++i) {
        failed = listeners_[i]->RunEnded() == ListenerWrites::Failed || failed;
    }
    return failed;
}

void Mirroring::AddProgressTotal(std::int64_t n) {
    progressTotal_ += n;
    host_.SetProgressRange(progressTotal_);
}

bool Mirroring::Tick(bool force) {
    const auto now = std::chrono::steady_clock::now();
    MoveProgress();
    if (force || now - lastTick_ >= kTickInterval) {
        lastTick_ = now;
        // The host may ask the user here whether to stop: the pool's threads pause meanwhile,
        // so nothing goes on behind the question.
        hostBusy_.store(true);
        host_.KeepAlive();
        hostBusy_.store(false);
    }
    if (!stop_.load() && host_.StopRequested()) {
        stop_.store(true);
    }
    return !stop_.load();
}

void Mirroring::ShowBox(const std::string& text) {
    // A box holds the run until it is dismissed, the pool's threads too.
    hostBusy_.store(true);
    host_.ShowMessage(text, MessageStyle::Plain);
    hostBusy_.store(false);
}

void Mirroring::PauseWhileHostBusy() const {
    if (std::this_thread::get_id() == runThread_) {
        return;
    }
    // Short: a host only stays busy while it asks the user.
    while (hostBusy_.load() && !stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Mirroring::MoveProgress() {
    // The last unit is the run's end; the bar never goes back.
    // Every reported action is one unit and its bytes.
    std::int64_t position =
        static_cast<std::int64_t>(runProgress_.actionsDone + runProgress_.bytesDone) +
        bytesInFlight_.load();
    if (position > progressTotal_ - 1) {
        position = progressTotal_ - 1;
    }
    if (position > progressShown_) {
        progressShown_ = position;
        host_.SetProgressPosition(position);
        RunProgress shown = runProgress_;
        const std::int64_t inFlight = bytesInFlight_.load();
        shown.bytesDone += inFlight > 0 ? static_cast<std::uint64_t>(inFlight) : 0;
        host_.ShowRunProgress(shown);
    }
}

RunOutcome Mirroring::StartMirroring() {
    RunOutcome outcome;
    const std::time_t startTime = clock_();
    const MirrorSettings settings = host_.ReadControls();
    // Watched until the folders are known not to be on a share: one that is already gone
    // fails the run instead of holding it.
    watched_.WatchAfresh();
    if (settings.destination.empty() || settings.source.empty()) {
        host_.ShowMessage(messages::kSelectFolders, MessageStyle::Plain);
        return outcome;
    }
    // The pass would take a source inside the destination for an excess entry and delete it,
    // and a destination inside the source would nest copies without end.
    if (FoldersOverlap(fileSystem_, settings.source, settings.destination)) {
        host_.ShowMessage(messages::kFoldersOverlap, MessageStyle::Plain);
        return outcome;
    }
    errorCount_ = 0;
    listingFailures_ = 0;
    stop_.store(false);
    planLost_ = false;
    runThread_ = std::this_thread::get_id();
    progressShown_ = 0;
    progressTotal_ = 0;
    runProgress_ = RunProgress{};
    bytesInFlight_.store(0);
    host_.EnableRunControls(false);

    // The top folders as the user chose them: a link given as the folder itself is followed.
    auto source =
        std::make_shared<FileHandle>(fileSystem_.OpenDirectory(WithSeparator(settings.source)));
    auto destination = std::make_shared<FileHandle>(
        fileSystem_.OpenDirectory(WithSeparator(settings.destination)));
    if (!destination->IsOpen()) {
        destination.reset();
    }
    // A folder not there yet under one that is gets made once the guards and the report allow
    // it, planned as empty until then; a missing parent (a disk not plugged in) fails as a
    // destination that cannot be listed.
    const DestinationTop top = !destination && ParentIsFolder(fileSystem_, settings.destination)
                                   ? DestinationTop::Created
                                   : DestinationTop::Existing;
    // A hand-over per call costs more than a call on a local disk: only shares are watched
    // (a destination still to be made, until it is there).
    const auto watchShares = [&] {
        watched_.Watch(watched_.StoppedAnswering() ||
                       (source->IsOpen() && fileSystem_.MayStopAnswering(*source)) ||
                       (destination ? fileSystem_.MayStopAnswering(*destination)
                                    : top == DestinationTop::Created));
    };
    watchShares();
    foldsCase_ = destination && fileSystem_.FoldsLetterCase(*destination);
    // Times are compared in the destination's steps (2 s on FAT); the source is never asked,
    // since finding out may mean writing a probe file there.
    timeStep_ = destination ? fileSystem_.WriteTimeStep(*destination) : kNanosecondsPerSecond;
    const ExclusionSettings exclusions = host_.ReadExclusions();
    exclusions_ = ExclusionFilter(exclusions.patterns,
                                  PlatformFoldsLetterCase() || settings.options.caseSensitive == 0
                                      ? LetterCase::Folded
                                      : LetterCase::Sensitive);
    excluded_ = exclusions.excluded;

    if (threads_ > 0) {
        // A share is bound by its round trips, not by the cores: more calls in flight overlap
        // more of them.
        pool_ = std::make_unique<WorkerPool>(watched_.Watching() ? std::max(threads_, kShareThreads)
                                                                 : threads_);
    }
    host_.SetProgressBusy(true);
    RunPlan plan(planMemoryBudget_, planBatchActions_);
    const bool planned =
        PlanTree(source, settings.source, destination, settings.destination, plan, {}, top);
    host_.SetProgressBusy(false);
    auto finishEarly = [&](const char* text, MessageStyle style) {
        pool_.reset();
        host_.EnableRunControls(true);
        host_.ShowMessage(text, style);
        host_.SetProgressPosition(0);
    };
    if (!planned) {
        outcome.stopped = true;
        finishEarly(messages::kStopped, MessageStyle::Information);
        return outcome;
    }
    // A folder of one tree is, by identity, a folder of the other deeper down (a bind mount of
    // a subfolder): the run would delete or overwrite its own source.
    if (plan.Overlaps()) {
        finishEarly(messages::kFoldersOverlap, MessageStyle::Plain);
        return outcome;
    }
    if (!plan.excluded.empty()) {
        host_.ShowExclusions(plan.excluded);
    }
    if (!host_.ConfirmDeletions(Guard(plan))) {
        outcome.refused = true;
        finishEarly(messages::kRefused, MessageStyle::Information);
        return outcome;
    }

    if (!StartListeners(settings)) {
        pool_.reset();
        host_.EnableRunControls(true);
        host_.ShowMessage(messages::kReportOpenFailed, MessageStyle::Plain);
        return outcome;
    }
    outcome.started = true;
    for (RunListener* listener : listeners_) {
        listener->RunHeading(settings, startTime);
    }

    // The whole run's work: one unit per action, the bytes of every copy, and the end.
    progressTotal_ = 0;
    AddProgressTotal(static_cast<std::int64_t>(plan.actions + plan.bytes) + 1);
    runProgress_ = RunProgress{0, plan.actions, 0, plan.bytes};
    host_.SetProgressPosition(0);

    if (top == DestinationTop::Created) {
        destination = CreateDestinationTop(settings.destination);
        if (destination) {
            foldsCase_ = fileSystem_.FoldsLetterCase(*destination);
            timeStep_ = fileSystem_.WriteTimeStep(*destination);
            watchShares();
        } else {
            plan.levels.front().failure = LevelFailure::DestinationListing;
            plan.levels.front().failureCode = FileEntryList::kSearchFailed;
        }
    }
    Act(plan, source, destination);
    pool_.reset();
    if (watched_.StoppedAnswering()) {
        // Every action after the share stopped answering failed at once with that reason.
        ++errorCount_;
        host_.ShowMessage(messages::kShareNotAnswering, MessageStyle::Plain);
        destination.reset();  // nothing to flush there
    }

    // A run that reports its end has its copies on the disk; one that changed nothing has
    // nothing to flush.
    if (destination && progressTotal_ > 1 && !fileSystem_.FlushFileSystem(*destination)) {
        ++errorCount_;
        host_.ShowMessage(messages::kFlushFailed, MessageStyle::Plain);
    }
    host_.SetProgressPosition(progressTotal_);
    for (RunListener* listener : listeners_) {
        listener->RunEnding();
    }
    const bool reportFailed = EndListeners(listeners_.size());
    host_.EnableRunControls(true);
    if (reportFailed) {
        host_.ShowMessage(messages::kReportWriteFailed, MessageStyle::Plain);
    }

    outcome.stopped = stop_.load();
    std::string summary = outcome.stopped || planLost_ ? messages::kStopped : messages::kFinished;
    if (errorCount_ != 0) {
        summary += std::to_string(errorCount_) + messages::kErrorsOccurred;
    } else {
        summary += messages::kNoErrors;
    }
    host_.ShowSummary(summary);
    host_.SetProgressPosition(0);

    outcome.errorCount = errorCount_;
    outcome.listingFailures = listingFailures_;
    outcome.reportFailed = reportFailed;
    return outcome;
}

bool Mirroring::PlanTree(std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                         std::shared_ptr<FileHandle> destination, const std::string& destPath,
                         RunPlan& plan, std::string relativeTop, DestinationTop top) {
    Planner planner(
        fileSystem_, [this] { return host_.ReadControls().options; }, [this] { return Tick(); },
        pool_.get());
    planner.SetExclusions(&exclusions_, excluded_, std::move(relativeTop));
    if (top == DestinationTop::Created) {
        planner.CreateDestinationTop();
    }
    return planner.Plan(std::move(source), sourcePath, std::move(destination), destPath, timeStep_,
                        plan);
}

std::shared_ptr<FileHandle> Mirroring::CreateDestinationTop(const std::string& destPath) {
    const std::pair<std::string, std::string> split = SplitLast(destPath);
    ActionRecord record;
    record.kind = ActionKind::CreateDirectory;
    record.path = split.first + split.second;
    const FileHandle parent = fileSystem_.OpenDirectory(split.first);
    record.error = parent.IsOpen() ? fileSystem_.CreateDirectoryAt(parent, split.second)
                                   : FileError(FileStep::Open, 0);
    std::shared_ptr<FileHandle> created;
    if (record.error.ok()) {
        created = std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(parent, split.second));
        if (!created->IsOpen()) {
            created.reset();
        }
    }
    record.ok = record.error.ok();
    if (!record.ok) {
        ++errorCount_;
    }
    Emit(record);
    return created;
}

DeletionPlan Mirroring::Guard(const RunPlan& plan) const {
    DeletionPlan guard;
    guard.deletions = plan.deletions;
    guard.destination = plan.destination;
    guard.sourceEmpty = plan.sourceEmpty;
    if (plan.sourceEmpty) {
        guard.guardTrips = true;
        guard.question = Fill(messages::kEmptySourceQuestion, plan.destination, 0);
    } else if (plan.deletions >= 10 && plan.deletions * 2 > plan.destination) {
        guard.guardTrips = true;
        guard.question = Fill(messages::kMassDeleteQuestion, plan.destination, plan.deletions);
    }
    return guard;
}

void Mirroring::ReportLevelFailure(const PlannedLevel& level, const LevelPaths& paths) {
    std::string message;
    std::string path;
    switch (level.failure) {
        case LevelFailure::Overlap:
            message = messages::kFoldersOverlap;
            path = paths.Dest();
            break;
        case LevelFailure::SourceListing:
        case LevelFailure::DestinationListing: {
            const bool source = level.failure == LevelFailure::SourceListing;
            message =
                level.failureCode == FileEntryList::kNotEmpty
                    ? std::string(messages::kInternalSearchError)
                    : std::string(source ? messages::kSourceLabel : messages::kDestinationLabel) +
                          messages::kSearchFailed;
            path = source ? paths.Source() : paths.Dest();
            break;
        }
        case LevelFailure::None:
            return;
    }
    ReportFolderProblem(message, path);
}

void Mirroring::ReportIncompleteLevel(const LevelPaths& paths) {
    ReportFolderProblem(messages::kSourceIncomplete, paths.Source());
}

void Mirroring::ReportFolderProblem(const std::string& message, std::string path) {
    ++listingFailures_;
    ++errorCount_;
    ShowBox(message);
    ActionRecord record;
    record.kind = ActionKind::ListingFailed;
    record.ok = false;
    record.message = message;
    // The folder as the report names it elsewhere: without its final separator.
    if (path.size() > 1 && EndsWithSeparator(path)) {
        path.pop_back();
    }
    record.path = path;
    Emit(record);
}

// Where the act phase stands in a plan and in both trees, and what it learned on the way.
struct Mirroring::ActWalk {
    ActWalk(Mirroring& run, RunPlan& runPlan)
        : plan(runPlan),
          executor(run),
          source(run.fileSystem_, HandleWindow()),
          dest(run.fileSystem_, HandleWindow()),
          folders(run.fileSystem_, HandleWindow()) {}

    // The index of the next level that is not below `at`.
    std::size_t SkipBelow(std::size_t at) const {
        std::size_t next = at + 1;
        while (next < plan.levels.size() && plan.levels[next].depth > plan.levels[at].depth) {
            ++next;
        }
        return next;
    }

    RunPlan& plan;
    Executor executor;
    HandlePath source;
    HandlePath dest;
    LevelPaths paths;
    // Folder creations that failed or were refused, by the level that made them and the name:
    // the level of such a folder is planned again, or skipped. The creating level's actions may
    // be gone from memory by then.
    std::set<std::pair<std::size_t, std::string>> failedCreations;
    std::set<std::pair<std::size_t, std::string>> refusedCreations;
    // The folders waiting for their metadata hold as many descriptors as the two walks; each
    // wait for them to be done ends the copies in flight, which matters for many small folders.
    FolderCompletion folders;
};

void Mirroring::Act(RunPlan& plan, std::shared_ptr<FileHandle> source,
                    std::shared_ptr<FileHandle> destination) {
    ActWalk walk(*this, plan);
    walk.source.Start(std::move(source));
    walk.dest.Start(std::move(destination));
    walk.paths.Start(plan.sourceTop, plan.destTop);
    walk.folders.Enter({});
    std::size_t at = 0;
    while (at < plan.levels.size() && !planLost_ && Tick()) {
        at = ActLevel(walk, at);
    }
    // Stopped or not, every folder on the walk's path is done now.
    while (walk.source.Depth() > 0) {
        LeaveFolder(walk);
    }
    // A top folder the run created is its own, like the folders below it.
    walk.folders.Leave(walk.source.Current(), walk.dest.Current(),
                       !plan.levels.empty() && plan.levels.front().destCreated);
    walk.executor.Finish();
    walk.folders.Apply();
}

void Mirroring::LeaveFolder(ActWalk& walk) {
    walk.folders.Leave(walk.source.Current(), walk.dest.Current());
    walk.source.Leave();
    walk.dest.Leave();
    if (walk.folders.ManyWaiting()) {
        walk.executor.Finish();
        walk.folders.Apply();
    }
}

std::size_t Mirroring::FailLevel(ActWalk& walk, std::size_t at, LevelFailure failure) {
    walk.executor.Finish();
    PlannedLevel& level = walk.plan.levels[at];
    if (failure != LevelFailure::None) {
        level.failure = failure;
        level.failureCode = FileEntryList::kSearchFailed;
    }
    ReportLevelFailure(level, walk.paths);
    return walk.SkipBelow(at);
}

std::size_t Mirroring::ActLevel(ActWalk& walk, std::size_t at) {
    PlannedLevel& level = walk.plan.levels[at];
    if (level.depth > 0) {
        while (walk.source.Depth() >= level.depth) {
            LeaveFolder(walk);
        }
        walk.paths.Enter(level.depth, level.sourceName, level.destName);
    }
    const std::pair<std::size_t, std::string> created{level.parent, level.destName};
    if (level.destCreated && walk.refusedCreations.count(created) != 0) {
        return walk.SkipBelow(at);
    }
    if (level.failure != LevelFailure::None) {
        return FailLevel(walk, at, LevelFailure::None);
    }
    if (level.depth > 0) {
        // Entered now as then: a folder swapped for a link meanwhile is never entered.
        if (!walk.source.Enter(level.sourceName)) {
            return FailLevel(walk, at, LevelFailure::SourceListing);
        }
        if (!walk.dest.Enter(level.destName)) {
            walk.source.Leave();
            return FailLevel(walk, at, LevelFailure::DestinationListing);
        }
        walk.folders.Enter(level.destCreated ? level.destName : std::string());
        const bool planAgain = level.destCreated && walk.failedCreations.count(created) != 0;
        if (const auto to = walk.dest.Current(); to && (planAgain || !level.batches.empty())) {
            fileSystem_.MakeFolderWritable(*to);
        }
        if (planAgain) {
            return ActLevelPlannedAgain(walk, at);
        }
    }
    ActLevelActions(walk, at);
    return at + 1;
}

std::size_t Mirroring::ActLevelPlannedAgain(ActWalk& walk, std::size_t at) {
    // The folder the plan meant to create (and took for empty) was there after all: this part
    // of the tree is planned again as it is now.
    walk.executor.Finish();
    RunPlan again(planMemoryBudget_, planBatchActions_);
    if (!PlanTree(walk.source.Current(), walk.paths.Source(), walk.dest.Current(),
                  walk.paths.Dest(), again,
                  ExclusionFilter::RelativeFolder(walk.plan.relativeTop, walk.plan.sourceTop,
                                                  walk.paths.Source()))) {
        return walk.plan.levels.size();  // stopped
    }
    if (again.Overlaps() || again.OverlapsWith(walk.plan)) {
        walk.source.Leave();
        walk.dest.Leave();
        return FailLevel(walk, at, LevelFailure::Overlap);
    }
    again.levels.front().depth = 0;
    AddProgressTotal(static_cast<std::int64_t>(again.actions + again.bytes));
    runProgress_.actionsPlanned += again.actions;
    runProgress_.bytesPlanned += again.bytes;
    Act(again, walk.source.Current(), walk.dest.Current());
    return walk.SkipBelow(at);
}

void Mirroring::ActLevelActions(ActWalk& walk, std::size_t at) {
    PlannedLevel& level = walk.plan.levels[at];
    bool reportedIncomplete = level.incomplete;
    if (level.incomplete) {
        walk.executor.Finish();
        ReportIncompleteLevel(walk.paths);
    }
    const auto from = walk.source.Current();
    const auto to = walk.dest.Current();
    for (ActionBatch& batch : level.batches) {
        if (!walk.plan.Load(batch)) {
            // What the file gives back is not what was planned: nothing of it is done.
            walk.executor.Finish();
            planLost_ = true;
            ++errorCount_;
            ShowBox(messages::kPlanReadFailed);
            break;
        }
        for (const PlannedAction& action : batch.actions) {
            if (!Tick()) {
                break;
            }
            if (SourceHasAgain(action, batch.Name(action), from)) {
                // Not excess after all: its source entry was missed by the search.
                if (!reportedIncomplete) {
                    walk.executor.Finish();
                    ReportIncompleteLevel(walk.paths);
                    reportedIncomplete = true;
                }
                ++runProgress_.actionsDone;
                MoveProgress();
                continue;
            }
            const bool ok = StartAction(walk.executor, action, batch.Name(action),
                                        batch.Target(action), walk.paths, from, to);
            if (action.Kind() == ActionKind::CreateDirectory && !ok) {
                (action.sharedTarget && foldsCase_ ? walk.refusedCreations : walk.failedCreations)
                    .emplace(at, std::string(batch.Target(action)));
            } else if (action.Kind() == ActionKind::CreateDirectory) {
                walk.folders.Created(std::string(batch.Name(action)),
                                     std::string(batch.Target(action)));
            }
        }
        RunPlan::Release(batch);
        if (planLost_ || stop_.load()) {
            break;
        }
    }
}

bool Mirroring::SourceHasAgain(const PlannedAction& action, std::string_view name,
                               const std::shared_ptr<FileHandle>& from) {
    const bool deletion =
        action.Kind() == ActionKind::Delete || action.Kind() == ActionKind::DeleteDirectory;
    return deletion && action.sourceAbsent && from && from->IsOpen() &&
           fileSystem_.GetAttributes(JoinPath(from->Path(), std::string(name))) !=
               kAttributesInvalid;
}

bool Mirroring::StartAction(Executor& executor, const PlannedAction& action, std::string_view name,
                            std::string_view target, const LevelPaths& paths,
                            const std::shared_ptr<FileHandle>& from,
                            const std::shared_ptr<FileHandle>& to) {
    const std::string nameText(name);
    const std::string targetText(target);
    auto item = std::make_shared<ActItem>();
    item->units =
        1 + (action.Kind() == ActionKind::Copy ? static_cast<std::int64_t>(action.amount) : 0);
    item->record.kind = action.Kind();
    switch (action.Kind()) {
        case ActionKind::Delete:
            item->record.path = paths.Dest() + nameText;
            item->record.error = to ? fileSystem_.DeleteFileAt(*to, nameText) : NoFolder();
            item->record.ok = item->record.error.ok();
            break;
        case ActionKind::DeleteDirectory:
            item->record.path = paths.Dest() + nameText;
            item->record.error = to ? RemoveTreeAt(fileSystem_, *to, nameText) : NoFolder();
            item->record.ok = item->record.error.ok();
            break;
        case ActionKind::CreateDirectory:
            item->record.path = paths.Dest() + targetText;
            item->record.error = to && !(action.sharedTarget && foldsCase_)
                                     ? fileSystem_.CreateDirectoryAt(*to, targetText)
                                     : NoFolder();
            item->record.ok = item->record.error.ok();
            break;
        case ActionKind::Copy:
        case ActionKind::ListingFailed:
            item->copy = true;
            item->record.kind = ActionKind::Copy;
            item->record.path = paths.Source() + nameText;
            item->timesFrom = paths.Source() + nameText;
            item->target = paths.Dest() + targetText;
            break;
    }
    if (action.sharedTarget && foldsCase_ && !item->copy) {
        // A folder whose name reaches another source entry's folder on this disk: never
        // created, never entered.
        item->record.ok = false;
        item->record.error = FileError(FileStep::Refused, 0);
    }
    const bool ok = item->copy || item->record.ok;
    if (!item->copy) {
        item->done.store(true);
        executor.Push(std::move(item));
    } else if (!from || !to || (action.sharedTarget && foldsCase_)) {
        // Two source names that fold to one target: on a destination that folds letter case
        // the second would replace the first.
        item->result.status = CopyStatus::Failed;
        item->done.store(true);
        executor.Push(std::move(item));
    } else {
        ListedFile listed;
        listed.size = action.amount;
        listed.lastWrite = FileTime{action.listedSeconds, action.listedNanoseconds, true};
        executor.StartCopy(item, from, nameText, to, targetText, listed);
    }
    return ok;
}

void Mirroring::Report(ActItem& item) {
    if (item.copy) {
        bytesInFlight_ -= static_cast<std::int64_t>(item.bytesDone.load());
        if (item.result.status == CopyStatus::Stopped) {
            return;  // abandoned when the run stopped: nothing to say, nothing changed
        }
        item.record.ok = item.result.status == CopyStatus::Copied;
        if (!item.record.ok) {
            item.record.error = item.result.error;
        }
        if (item.record.ok) {
            ReportTimeStamps(item.result.timeStamps, item.timesFrom, item.target, item.record);
        }
    }
    if (!item.record.ok) {
        ++errorCount_;
    }
    Emit(item.record);
    ++runProgress_.actionsDone;
    runProgress_.bytesDone += static_cast<std::uint64_t>(item.units - 1);
    MoveProgress();
}

void Mirroring::CheckLanded(const FileHandle& folder, const std::string& name, CopyResult& result) {
    if (result.status == CopyStatus::Copied && result.timeStamps == TimeStampResult::Set &&
        result.times.lastWrite.present) {
        // The step of the folder itself: another file system may be mounted inside the tree.
        result.timeStamps = CheckLandedTimes(fileSystem_, folder, name, result.times,
                                             fileSystem_.WriteTimeStep(folder));
    }
}

void Mirroring::ReportTimeStamps(TimeStampResult result, const std::string& sourceFile,
                                 const std::string& target, ActionRecord& record) {
    if (result == TimeStampResult::Set) {
        return;
    }
    ++errorCount_;
    switch (result) {
        case TimeStampResult::SourceNotOpened:
            ShowBox(messages::kFileHandle1Box);
            record.timeStamps = TimeStampFailure::SourceHandle;
            record.timeStampPath = sourceFile;
            break;
        case TimeStampResult::NotRead:
            record.timeStamps = TimeStampFailure::GetTime;
            record.timeStampPath = sourceFile;
            break;
        case TimeStampResult::TargetNotOpened:
            ShowBox(messages::kFileHandle2Box);
            record.timeStamps = TimeStampFailure::TargetHandle;
            record.timeStampPath = target;
            break;
        case TimeStampResult::NotSet:
        case TimeStampResult::Set:
            record.timeStamps = TimeStampFailure::SetTime;
            record.timeStampPath = target;
            break;
    }
}

}  // namespace vandrel

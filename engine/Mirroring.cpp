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
#include "engine/RunJournalWriter.h"
#include "engine/RunSignal.h"
#include "engine/TreeRemoval.h"
#include "engine/VersionStore.h"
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
// Threads of a run on a share: sshfs answers 10 requests at once by default, and more calls in
// flight keep it busy while others wait for a folder's lock; at most 3 stage copies into one
// folder, so 16 folders' copies go on at once.
constexpr unsigned kShareThreads = 48;
// Threads that create a share's folders while the walk goes on: the creations in one folder
// take its lock one after the other, so more would only wait.
constexpr unsigned kShareCreationThreads = 2;
// Folders that wait for their metadata together on a share: no flush of the file system
// reaches its server, so nothing is gained by waiting for more, and the metadata of the first
// folders is given while later copies still wait their turn in the run's version folder.
constexpr std::size_t kShareFolderWindow = 16;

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
    counts_.Add(record);
    const bool failed = !record.ok || record.timeStamps != TimeStampFailure::None;
    if (failed && failures_.size() < RunSummary::kFailuresKept) {
        failures_.push_back(record);
    }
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
        TellProgress();
    }
}

void Mirroring::TellProgress() {
    RunProgress shown = runProgress_;
    const std::int64_t inFlight = bytesInFlight_.load();
    shown.bytesDone += inFlight > 0 ? static_cast<std::uint64_t>(inFlight) : 0;
    shown.bytesDone = std::min(shown.bytesDone, shown.bytesPlanned);
    for (RunListener* listener : listeners_) {
        listener->ProgressMade(shown);
    }
}

RunSummary Mirroring::Summarize(bool stopped, std::time_t startTime,
                                std::chrono::steady_clock::time_point started) const {
    RunSummary summary;
    summary.text = stopped || planLost_ ? messages::kStopped : messages::kFinished;
    if (errorCount_ != 0) {
        summary.text += std::to_string(errorCount_) + messages::kErrorsOccurred;
    } else {
        summary.text += messages::kNoErrors;
    }
    summary.counts = counts_;
    summary.errors = errorCount_;
    summary.stopped = stopped || planLost_;
    summary.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    summary.startTime = startTime;
    summary.endTime = clock_();
    summary.failures = failures_;
    return summary;
}

RunOutcome Mirroring::StartMirroring() {
    // A call on the run's own thread may wait up to the patience for a share: the window is
    // kept painted meanwhile, and a stop asked for then is heard once the call is over.
    watched_.KeepAliveWhileWaiting(std::this_thread::get_id(), [this] {
        hostBusy_.store(true);
        host_.KeepAlive();
        hostBusy_.store(false);
    });
    const RunOutcome outcome = Mirror();
    watched_.KeepAliveWhileWaiting({}, {});
    return outcome;
}

RunOutcome Mirroring::Mirror() {
    RunOutcome outcome;
    const std::time_t startTime = clock_();
    const auto started = std::chrono::steady_clock::now();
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
    counts_ = RunCounts{};
    failures_.clear();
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
    // A hand-over per call costs more than a call on a local disk: only shares are watched.
    // A destination still to be made lies on its parent's file system (the parent is asked
    // while every call is still watched).
    const bool parentMayStop = top == DestinationTop::Created && [&] {
        const FileHandle parent =
            fileSystem_.OpenDirectory(WithSeparator(SplitLast(settings.destination).first));
        return !parent.IsOpen() || fileSystem_.MayStopAnswering(parent);
    }();
    const auto watchShares = [&] {
        watched_.Watch(watched_.StoppedAnswering() ||
                       (source->IsOpen() && fileSystem_.MayStopAnswering(*source)) ||
                       (destination ? fileSystem_.MayStopAnswering(*destination) : parentMayStop));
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
    if (!host_.ConfirmDeletions(Guard(plan)) ||
        !host_.ConfirmReplacements(ReplacementGuard(plan))) {
        outcome.refused = true;
        finishEarly(messages::kRefused, MessageStyle::Information);
        return outcome;
    }
    // What the host is shown is what runs: the act phase takes this plan as it stands.
    if (!host_.ConfirmPlan(PlanPreview(plan))) {
        outcome.refused = true;
        pool_.reset();
        host_.EnableRunControls(true);
        host_.SetProgressPosition(0);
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
    TellProgress();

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
    if (plan.ownFolderInSource) {
        ReportOwnFolderLeftOut(settings.source);
    }
    destTop_ = WithSeparator(settings.destination);
    StartVersions(settings, destination, startTime, plan.bytes);
    flushFileSystemAtEnd_ = top == DestinationTop::Created;
    actionsFlushed_ = 0;
    Act(plan, source, destination);
    pool_.reset();
    EndVersions(source, destination, top);
    if (watched_.StoppedAnswering()) {
        // Every action after the share stopped answering failed at once with that reason.
        ++errorCount_;
        host_.ShowMessage(messages::kShareNotAnswering, MessageStyle::Plain);
        destination.reset();  // nothing to flush there
    }

    // A run that reports its end has its copies on the disk; one that changed nothing has
    // nothing to flush. Where every folder was flushed as it was done, the top folder's own
    // entries are what is left.
    if (destination && progressTotal_ > 1 &&
        !(flushFileSystemAtEnd_ ? fileSystem_.FlushFileSystem(*destination)
                                : fileSystem_.FlushFolder(*destination))) {
        ++errorCount_;
        host_.ShowMessage(messages::kFlushFailed, MessageStyle::Plain);
    }
    outcome.stopped = stop_.load();
    // A stopped run's bar stays where it stopped: the work left was not done.
    if (!outcome.stopped && !planLost_) {
        host_.SetProgressPosition(progressTotal_);
    }
    for (RunListener* listener : listeners_) {
        if (outcome.stopped || planLost_) {
            listener->RunStopped();
        }
        listener->RunEnding();
    }
    const bool reportFailed = EndListeners(listeners_.size());
    host_.EnableRunControls(true);
    if (reportFailed) {
        host_.ShowMessage(messages::kReportWriteFailed, MessageStyle::Plain);
    }

    outcome.summary = Summarize(outcome.stopped, startTime, started);
    host_.ShowRunSummary(outcome.summary);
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
    record.error = parent.IsOpen()       ? fileSystem_.CreateDirectoryAt(parent, split.second)
                   : parent.Error().ok() ? FileError(FileStep::Open, 0)
                                         : parent.Error();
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

ReplacementPlan Mirroring::ReplacementGuard(const RunPlan& plan) {
    ReplacementPlan guard;
    guard.replacements = plan.replacements;
    guard.destinationFiles = plan.destinationFiles;
    if (plan.replacements >= 10 && plan.replacements * 2 > plan.destinationFiles) {
        guard.guardTrips = true;
        guard.question =
            Fill(messages::kMassReplaceQuestion, plan.destinationFiles, plan.replacements);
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
    ReportFolderProblem(message, path, level.error);
}

void Mirroring::ReportIncompleteLevel(const LevelPaths& paths) {
    ReportFolderProblem(messages::kSourceIncomplete, paths.Source());
}

void Mirroring::ReportFolderProblem(const std::string& message, std::string path,
                                    const FileError& error) {
    ++listingFailures_;
    ++errorCount_;
    ShowBox(message);
    ActionRecord record;
    record.kind = ActionKind::ListingFailed;
    record.ok = false;
    record.error = error;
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
          folders(run.fileSystem_, run.watched_.Watching()
                                       ? std::min(WaitingFolderWindow(), kShareFolderWindow)
                                       : WaitingFolderWindow()) {
        if (run.pool_ && run.watched_.Watching()) {
            creationThreads = std::make_unique<WorkerPool>(kShareCreationThreads);
        }
    }
    ActWalk(const ActWalk&) = delete;
    ActWalk& operator=(const ActWalk&) = delete;
    // A task of the executor may still use the waiting folders.
    ~ActWalk() { executor.Finish(); }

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
    // Folders that could not be moved into place and were created instead, or that were moved
    // into the place of a folder planned as created: planned again.
    std::set<std::pair<std::size_t, std::string>> replanned;
    // Old entries (level, name) a move reached, moved or deleted instead.
    std::set<std::pair<std::size_t, std::string>> reachedByMove;
    std::shared_ptr<FileHandle> sourceTop;
    std::shared_ptr<FileHandle> destTop;
    // The folders waiting for their metadata hold their descriptors; each wait for them to be
    // done commits the copies in flight, so the window is wide enough that many small folders
    // share one flush.
    FolderCompletion folders;
    // On a share a folder's creation takes a few round trips: the walk starts it on a thread of
    // its own and goes on, and needs its outcome only when it enters the folder or leaves the
    // level that made it. Null where creations are done in turn.
    struct Creation {
        std::size_t level;  // the level that creates it, at `depth`
        std::size_t depth;
        std::string name;
        std::string target;
        std::shared_ptr<ActItem> item;
    };
    std::unique_ptr<WorkerPool> creationThreads;
    std::vector<Creation> creations;  // started, their outcome not taken yet
};

void Mirroring::Act(RunPlan& plan, std::shared_ptr<FileHandle> source,
                    std::shared_ptr<FileHandle> destination) {
    ActWalk walk(*this, plan);
    walk.sourceTop = source;
    walk.destTop = destination;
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
    TakeCreations(walk, 0);
    // A top folder the run created is its own, like the folders below it.
    walk.folders.Leave(walk.source.Current(), walk.dest.Current(),
                       !plan.levels.empty() && plan.levels.front().destCreated);
    walk.executor.Finish();
    CompleteFolders(walk);
}

void Mirroring::CompleteFolders(ActWalk& walk, bool later) {
    // While the file system holds much data that is not the run's, a flush of it at the end
    // would wait for all of that: the folders are flushed each instead, as they are done.
    // Folders in which nothing was done since the last time need no flush.
    const bool changed = runProgress_.actionsDone != actionsFlushed_;
    actionsFlushed_ = runProgress_.actionsDone;
    const auto to = walk.dest.Current();
    const bool flush = changed && to && to->IsOpen() &&
                       Executor::FlushesOwnWrites(fileSystem_.UnwrittenBytes(*to), 0, 0);
    if (later) {
        walk.executor.AfterQueued(walk.folders.TakeApply(flush, pool_.get()));
    } else {
        walk.folders.Apply(flush, pool_.get());
    }
    // A flush that fails later is seen by the last call, which follows every task.
    if ((changed && !flush) || walk.folders.FlushFailed()) {
        flushFileSystemAtEnd_ = true;
    }
}

void Mirroring::TakeCreations(ActWalk& walk, std::size_t depth, const std::string* target) {
    auto& creations = walk.creations;
    for (auto creation = creations.begin(); creation != creations.end();) {
        if (creation->depth != depth || (target != nullptr && creation->target != *target)) {
            ++creation;
            continue;
        }
        walk.executor.WaitFor(*creation->item);
        if (creation->item->record.ok) {
            walk.folders.Created(std::move(creation->name), creation->target);
        } else {
            walk.failedCreations.emplace(creation->level, creation->target);
        }
        creation = creations.erase(creation);
    }
}

void Mirroring::StartCreation(ActWalk& walk, std::size_t at, std::string_view name,
                              std::string_view target, const std::shared_ptr<FileHandle>& to) {
    auto item = std::make_shared<ActItem>();
    item->record.kind = ActionKind::CreateDirectory;
    item->record.path = walk.paths.Dest() + std::string(target);
    if (journal_) {
        item->journalPath = JournalPath(
            versions_ ? RelativeFolder(walk.paths.Dest()) : std::string(), std::string(target));
    }
    walk.creations.push_back(
        ActWalk::Creation{at, walk.dest.Depth(), std::string(name), std::string(target), item});
    walk.executor.StartTask(item, *walk.creationThreads,
                            [this, to, done = item.get(), folder = std::string(target)] {
                                done->record.error = fileSystem_.CreateDirectoryAt(*to, folder);
                                done->record.ok = done->record.error.ok();
                            });
}

void Mirroring::LeaveFolder(ActWalk& walk) {
    // The level's folder creations are its own: their folders wait for metadata with it.
    TakeCreations(walk, walk.dest.Depth());
    walk.folders.Leave(walk.source.Current(), walk.dest.Current());
    walk.source.Leave();
    walk.dest.Leave();
    if (walk.folders.ManyWaiting()) {
        // Done on the pool once their copies are in place: the walk need not wait for the
        // flush of the copies in flight.
        CompleteFolders(walk, true);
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
    const std::string sourceName(level.SourceName());
    const std::string destName(level.DestName());
    if (level.depth > 0) {
        while (walk.source.Depth() >= level.depth) {
            LeaveFolder(walk);
        }
        if (level.destCreated) {
            // Its creation's outcome decides how the level is done.
            TakeCreations(walk, walk.dest.Depth(), &destName);
        }
        walk.paths.Enter(level.depth, sourceName, destName);
    }
    const std::pair<std::size_t, std::string> created{level.parent, destName};
    if (level.destCreated && walk.refusedCreations.count(created) != 0) {
        return walk.SkipBelow(at);
    }
    if (level.failure != LevelFailure::None) {
        return FailLevel(walk, at, LevelFailure::None);
    }
    if (level.depth > 0) {
        // Entered now as then: a folder swapped for a link meanwhile is never entered.
        if (!walk.source.Enter(sourceName)) {
            level.error = walk.source.EnterError();
            return FailLevel(walk, at, LevelFailure::SourceListing);
        }
        if (!walk.dest.Enter(destName)) {
            level.error = walk.dest.EnterError();
            walk.source.Leave();
            return FailLevel(walk, at, LevelFailure::DestinationListing);
        }
        const bool notMoved = walk.replanned.count(created) != 0;
        walk.folders.Enter(level.destCreated || notMoved ? destName : std::string());
        const bool planAgain =
            (level.destCreated && walk.failedCreations.count(created) != 0) || notMoved;
        if (const auto to = walk.dest.Current(); to && (planAgain || level.batchCount != 0)) {
            // A folder the run made just now is its owner's to write.
            if (planAgain || !level.destCreated) {
                fileSystem_.MakeFolderWritable(*to);
            }
            walk.folders.Changed();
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
    ActionBatch batch;
    for (std::size_t b = 0; b < level.batchCount; ++b) {
        if (!walk.plan.Load(level, b, batch)) {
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
            if ((action.Kind() == ActionKind::Delete || action.Kind() == ActionKind::Copy ||
                 action.Kind() == ActionKind::DeleteDirectory) &&
                walk.plan.passedOver.count({at, std::string(batch.Name(action))}) != 0) {
                continue;  // done by a move elsewhere in the plan
            }
            if (action.Kind() == ActionKind::Move) {
                // A move may lead into a folder still being created.
                for (const ActWalk::Creation& creation : walk.creations) {
                    walk.executor.WaitFor(*creation.item);
                }
                StartMove(walk, at, action, batch.Name(action), batch.Target(action), from, to);
                continue;
            }
            if (action.Kind() == ActionKind::CreateDirectory) {
                const auto moved =
                    walk.plan.movesAtCreation.find({at, std::string(batch.Target(action))});
                if (moved != walk.plan.movesAtCreation.end()) {
                    // A folder deleted later in the plan moved here; what lies below was planned
                    // as new, and is planned again against it.
                    PlannedAction move = action;
                    move.kind = static_cast<std::uint8_t>(ActionKind::Move);
                    move.amount = moved->second.first;
                    StartMove(walk, at, move, batch.Target(action), moved->second.second, from, to);
                    walk.replanned.emplace(at, std::string(batch.Target(action)));
                    continue;
                }
            }
            if (action.Kind() == ActionKind::DeleteDirectory &&
                walk.plan.movedAtCreation.count({at, std::string(batch.Name(action))}) != 0) {
                if (walk.reachedByMove.count({at, std::string(batch.Name(action))}) != 0) {
                    continue;  // moved by the creation, or deleted there
                }
                // The move could not reach it: deleted here as planned without the move.
                AddProgressTotal(1);
                ++runProgress_.actionsPlanned;
            }
            if (action.Kind() == ActionKind::CreateDirectory && walk.creationThreads && to &&
                !(action.sharedTarget && foldsCase_)) {
                StartCreation(walk, at, batch.Name(action), batch.Target(action), to);
                continue;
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
    const std::string relative = versions_ ? RelativeFolder(paths.Dest()) : std::string();
    if (journal_) {
        const bool deletion =
            action.Kind() == ActionKind::Delete || action.Kind() == ActionKind::DeleteDirectory;
        item->journalPath = JournalPath(relative, deletion ? nameText : targetText);
    }
    item->units =
        1 + (action.Kind() == ActionKind::Copy ? static_cast<std::int64_t>(action.amount) : 0);
    item->record.kind = action.Kind();
    switch (action.Kind()) {
        case ActionKind::Delete:
            item->record.path = paths.Dest() + nameText;
            item->record.error = !to         ? NoFolder()
                                 : versions_ ? MoveToVersions(*to, relative, nameText, false)
                                             : fileSystem_.DeleteFileAt(*to, nameText);
            item->record.ok = item->record.error.ok();
            break;
        case ActionKind::DeleteDirectory:
            item->record.path = paths.Dest() + nameText;
            item->record.error = !to         ? NoFolder()
                                 : versions_ ? MoveToVersions(*to, relative, nameText, true)
                                             : RemoveTreeAt(fileSystem_, *to, nameText);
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
        case ActionKind::Move:
        case ActionKind::LeftOut:
            item->copy = true;
            item->record.kind = ActionKind::Copy;
            item->record.path = paths.Source() + nameText;
            item->timesFrom = paths.Source() + nameText;
            item->target = paths.Dest() + targetText;
            item->record.destination = item->target;
            item->record.bytes = action.amount;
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
        if (versions_) {
            item->staged.keepOld = versions_->FolderGetter(relative, to);
        }
        executor.StartCopy(item, from, nameText, to, targetText, listed);
    }
    return ok;
}

std::shared_ptr<FileHandle> Mirroring::OpenPlannedFolder(ActWalk& walk, std::size_t level,
                                                         bool source, std::string& path) {
    std::vector<std::string_view> names;
    for (std::size_t at = level; at < walk.plan.levels.size() && walk.plan.levels[at].depth > 0;
         at = walk.plan.levels[at].parent) {
        const PlannedLevel& planned = walk.plan.levels[at];
        names.push_back(source ? planned.SourceName() : planned.DestName());
    }
    path = source ? walk.plan.sourceTop : walk.plan.destTop;
    std::shared_ptr<FileHandle> folder = source ? walk.sourceTop : walk.destTop;
    for (auto name = names.rbegin(); name != names.rend() && folder; ++name) {
        folder =
            std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(*folder, std::string(*name)));
        if (!folder->IsOpen()) {
            folder.reset();
        }
        path += *name;
        path += kPathSeparator;
    }
    return folder;
}

void Mirroring::StartMove(ActWalk& walk, std::size_t at, const PlannedAction& action,
                          std::string_view name, std::string_view target,
                          const std::shared_ptr<FileHandle>& from,
                          const std::shared_ptr<FileHandle>& to) {
    const PlannedMove& move = walk.plan.moves[action.amount];
    const std::string newName(name);
    const std::string oldName(target);
    // A file moved to or from another folder of the tree: that folder is opened from the top.
    LevelPaths newPaths = walk.paths;
    std::string oldFolderPath = walk.paths.Dest();
    std::shared_ptr<FileHandle> oldFolder = to;
    std::shared_ptr<FileHandle> newFolder = to;
    std::shared_ptr<FileHandle> newSource = from;
    if (move.fromLevel != at) {
        oldFolder = OpenPlannedFolder(walk, move.fromLevel, false, oldFolderPath);
    }
    // Never into its own tree: a folder on the path to its new place is neither moved nor
    // removed here.
    if (move.expected.directory && walk.dest.Holds(move.expected.identity)) {
        oldFolder.reset();
    }
    if (oldFolder) {
        walk.reachedByMove.emplace(move.fromLevel, oldName);
    }
    if (move.toLevel != at) {
        std::string sourcePath;
        std::string destPath;
        newSource = OpenPlannedFolder(walk, move.toLevel, true, sourcePath);
        newFolder = OpenPlannedFolder(walk, move.toLevel, false, destPath);
        newPaths.Start(sourcePath, destPath);
    }
    auto item = std::make_shared<ActItem>();
    item->record.kind = ActionKind::Move;
    item->record.oldPath = oldFolderPath + oldName;
    item->record.path = newPaths.Dest() + newName;
    item->record.error =
        oldFolder && newFolder
            ? fileSystem_.RenameAt(*oldFolder, oldName, *newFolder, newName, move.expected)
            : NoFolder();
    item->record.ok = item->record.error.ok();
    if (journal_) {
        item->journalPath = JournalPath(RelativeFolder(oldFolderPath), oldName);
        item->journalNewPath = JournalPath(RelativeFolder(newPaths.Dest()), newName);
    }
    if (item->record.ok) {
        item->done.store(true);
        walk.executor.Push(std::move(item));
        return;
    }
    // Not moved (changed since it was listed, another file system, a name taken meanwhile):
    // deleted and copied again, as without the move; the bar takes the extra work.
    const std::uint64_t bytes = move.expected.directory ? 0 : move.expected.size;
    AddProgressTotal(static_cast<std::int64_t>(bytes) + (oldFolder ? 1 : 0));
    runProgress_.actionsPlanned += oldFolder ? 1 : 0;
    runProgress_.bytesPlanned += bytes;
    if (oldFolder) {
        auto deletion = std::make_shared<ActItem>();
        deletion->record.kind =
            move.expected.directory ? ActionKind::DeleteDirectory : ActionKind::Delete;
        deletion->record.path = oldFolderPath + oldName;
        // With versions on, the old entry is kept as any deleted one is.
        const std::string oldRelative = versions_ ? RelativeFolder(oldFolderPath) : std::string();
        if (journal_) {
            deletion->journalPath = JournalPath(oldRelative, oldName);
        }
        deletion->record.error =
            versions_ ? MoveToVersions(*oldFolder, oldRelative, oldName, move.expected.directory)
            : move.expected.directory ? RemoveTreeAt(fileSystem_, *oldFolder, oldName)
                                      : fileSystem_.DeleteFileAt(*oldFolder, oldName);
        deletion->record.ok = deletion->record.error.ok();
        deletion->done.store(true);
        walk.executor.Push(std::move(deletion));
    }
    PlannedAction instead = action;
    instead.kind = static_cast<std::uint8_t>(move.expected.directory ? ActionKind::CreateDirectory
                                                                     : ActionKind::Copy);
    instead.amount = bytes;
    const bool created =
        StartAction(walk.executor, instead, name, name, newPaths, newSource, newFolder);
    if (move.expected.directory) {
        if (created) {
            walk.folders.Created(newName, newName);
        }
        // Its level was planned against the old folder's entries.
        walk.replanned.emplace(at, newName);
    }
}

void Mirroring::Report(ActItem& item) {
    if (item.copy) {
        bytesInFlight_ -= static_cast<std::int64_t>(item.bytesDone.load());
        if (item.skipped) {
            return;  // its turn came after the stop: as the actions not started
        }
        item.record.ok = item.result.status == CopyStatus::Copied;
        if (item.result.status == CopyStatus::Stopped) {
            // Abandoned when the run stopped: the old file stays, and the copy is not done.
            item.record.error = FileError(FileStep::Stopped, 0);
        } else if (!item.record.ok) {
            item.record.error = item.result.error;
        }
        if (item.record.ok) {
            ReportTimeStamps(item.result.timeStamps, item.timesFrom, item.target, item.record);
        }
    }
    if (!item.record.ok) {
        ++errorCount_;
    } else if (journal_ && !item.journalPath.empty()) {
        switch (item.record.kind) {
            case ActionKind::Delete:
                journal_->Record(JournalAction::Deleted, item.journalPath);
                break;
            case ActionKind::DeleteDirectory:
                journal_->Record(JournalAction::Removed, item.journalPath);
                break;
            case ActionKind::CreateDirectory:
                journal_->Record(JournalAction::Created, item.journalPath);
                break;
            case ActionKind::Copy:
                journal_->Record(
                    item.staged.replaced ? JournalAction::Replaced : JournalAction::Copied,
                    item.journalPath);
                break;
            case ActionKind::Move:
                journal_->Record(JournalAction::Moved, item.journalPath, item.journalNewPath);
                break;
            case ActionKind::ListingFailed:
            case ActionKind::LeftOut:
                break;
        }
    }
    Emit(item.record);
    ++runProgress_.actionsDone;
    if (!item.copy || item.result.status != CopyStatus::Stopped) {
        runProgress_.bytesDone += static_cast<std::uint64_t>(item.units - 1);
    }
    MoveProgress();
}

void Mirroring::StartVersions(const MirrorSettings& settings,
                              const std::shared_ptr<FileHandle>& top, std::time_t startTime,
                              std::uint64_t bytesToWrite) {
    versions_.reset();
    journal_.reset();
    keepDays_ = settings.options.keepDays;
    if (settings.options.versions == 0 || keepDays_ <= 0 || !top || !top->IsOpen()) {
        return;
    }
    versions_ = std::make_unique<VersionStore>(fileSystem_, top, startTime);
    journal_ = std::make_unique<RunJournalWriter>(fileSystem_, *versions_);
    // What the run writes must fit beside the versions it keeps: earlier runs' go first.
    if (bytesToWrite > 0) {
        (void)versions_->MakeRoom(bytesToWrite);
    }
}

void Mirroring::EndVersions(const std::shared_ptr<FileHandle>& source,
                            const std::shared_ptr<FileHandle>& destination, DestinationTop top) {
    if (!versions_) {
        return;
    }
    const FileError written = journal_->Finish(clock_());
    if (!written.ok()) {
        ++errorCount_;
        host_.ShowMessage(messages::kJournalFailed, MessageStyle::Plain);
    }
    versions_->RemoveOlderThan(clock_(), keepDays_);
    journal_.reset();
    versions_.reset();
    if (top == DestinationTop::Created && !stop_.load() && source && destination &&
        source->IsOpen() && destination->IsOpen()) {
        fileSystem_.CopyFolderMetadata(*source, *destination);
    }
}

std::string Mirroring::RelativeFolder(const std::string& destFolder) const {
    std::string relative =
        destFolder.size() > destTop_.size() ? destFolder.substr(destTop_.size()) : std::string();
    while (!relative.empty() && relative.back() == kPathSeparator) {
        relative.pop_back();
    }
    return relative;
}

std::string Mirroring::JournalPath(const std::string& relativeFolder, const std::string& name) {
    std::string path = relativeFolder;
    if (kPathSeparator != '/') {
        std::replace(path.begin(), path.end(), kPathSeparator, '/');
    }
    if (!path.empty()) {
        path += '/';
    }
    return path + name;
}

FileError Mirroring::MoveToVersions(const FileHandle& folder, const std::string& relative,
                                    const std::string& name, bool isFolder) {
    FileError unmade;
    const std::shared_ptr<FileHandle> versions = versions_->FolderFor(relative, &unmade);
    if (!versions) {
        // Nothing is destroyed that cannot be kept.
        return unmade;
    }
    // A junction or folder link holds nothing of the tree: it is removed as itself, as before,
    // never moved (Wine would move the folder it leads to).
    if (isFolder &&
        (fileSystem_.GetAttributes(JoinPath(folder.Path(), name)) & kAttributeReparsePoint) != 0) {
        return RemoveTreeAt(fileSystem_, folder, name);
    }
    FileError moved = fileSystem_.MoveEntryAt(folder, name, *versions, name);
    if (moved.ok()) {
        return moved;
    }
    if (isFolder) {
        // A folder an earlier run left read-only, as its source is, moves once its owner may
        // write to it (POSIX renames a folder into another only so).
        const FileHandle opened = fileSystem_.OpenSubdirectory(folder, name);
        if (opened.IsOpen() && !fileSystem_.IsMountPoint(folder, opened)) {
            fileSystem_.MakeFolderWritable(opened);
            moved = fileSystem_.MoveEntryAt(folder, name, *versions, name);
            if (moved.ok()) {
                return moved;
            }
        }
        // A mount point is never crossed nor moved: refused, as its removal always was.
        if (opened.IsOpen() && fileSystem_.IsMountPoint(folder, opened)) {
            return FileError(FileStep::Refused, 0);
        }
        return moved;
    }
    return moved;
}

void Mirroring::ReportOwnFolderLeftOut(const std::string& source) {
    ActionRecord record;
    record.kind = ActionKind::LeftOut;
    record.ok = true;
    record.path = JoinPath(source, VersionStore::kOwnFolder);
    record.message = messages::kOwnFolderLeftOut;
    Emit(record);
}

void Mirroring::CheckLanded(const FileHandle& folder, const std::string& name, CopyResult& result) {
    if (result.status == CopyStatus::Copied && result.timeStamps == TimeStampResult::Set &&
        result.times.lastWrite.present && !result.timesKept) {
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

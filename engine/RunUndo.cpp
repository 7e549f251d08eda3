/*
 * Takes back a recorded run by renaming entries between their places in the destination and the
 * version folders. Prepare picks the journal, StepsOf turns its lines into a shortened list in
 * reverse order, and Execute either reports that list or hands it step by step to UndoSteps. Take
 * picks a move by the line's action; the move checks its places, renames, and appends its own line
 * to the undo's journal, or renames back when that append fails. A failed entry leaves the later
 * ones to go on, while a failed journal write ends the undo.
 */
#include "engine/RunUndo.h"

#include <ctime>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/AppendOnlyFile.h"
#include "base/ErrorText.h"

namespace vandrel {
namespace {

// Below the destination these give `.vandrel/runs/<stamp>.log` for a journal and
// `.vandrel/versions/<stamp>/<path>` for what that run put away, with the same relative path as in
// the destination.
constexpr const char kOwnFolder[] = ".vandrel";
constexpr const char kRunsFolder[] = "runs";
constexpr const char kVersionsFolder[] = "versions";

// The step methods return one of these texts, or that of ErrorReason, as the reason of a failure.
// An empty string means success there, so no text here may be empty.
constexpr const char kNothingToUndo[] = "元に戻せる実行がありません。";
constexpr const char kParentMissing[] = "親フォルダが見つかりません。";
constexpr const char kEntryMissing[] = "見つかりません。";
constexpr const char kOtherKind[] = "記録と違う種類の項目があります。";
constexpr const char kPlaceTaken[] = "元の場所に別の項目があります。";
constexpr const char kVersionMissing[] = "以前の版が見つかりません。";
constexpr const char kVersionFolderFailed[] = "元に戻すための版のフォルダを作れませんでした。";
constexpr const char kJournalFailed[] = "元に戻す処理の記録を書き込めませんでした。";

// File stands for whatever exists but does not open as a subdirectory.
enum class Presence { Missing, File, Folder };

// What the undo's journal says of taking back each action, in the order of JournalAction: a
// file put away is deleted, a file moved back copied, and so on, so that the undo of an undo is
// the same work.
constexpr JournalAction kUndone[] = {
    JournalAction::Deleted,   // copied
    JournalAction::Replaced,  // replaced
    JournalAction::Copied,    // deleted
    JournalAction::Created,   // removed
    JournalAction::Removed,   // created
    JournalAction::Moved,     // moved, the other way
};

// Gives at least one part even for an empty path, which Below relies on when it takes the last
// one. "a/b/c.txt" gives "a", "b" and "c.txt".
std::vector<std::string> PartsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// An entry named by its parent folder, open here or (at the top) the caller's, and its name.
struct Place {
    FileHandle opened;                 // a folder below the base
    // Points outside the Place, not at `opened`, so a Place can be moved without leaving it
    // dangling. The handle it points at must outlive the Place.
    const FileHandle* base = nullptr;  // the base itself, for an entry at its top
    std::string name;
    const FileHandle& Folder() const { return base != nullptr ? *base : opened; }
    bool IsOpen() const { return Folder().IsOpen(); }
};

// The undo's own work, one step per journal line.
class UndoSteps {
  public:
    // `top` is kept as a reference and has to outlive this object, while the handle of the
    // target's versions is taken over. That handle may be closed: steps that need a version then
    // fail with kVersionMissing, and the others still work.
    UndoSteps(FileSystem& fileSystem, const FileHandle& top, FileHandle targetVersions,
              UndoListener& listener)
        : fs_(fileSystem),
          top_(top),
          targetVersions_(std::move(targetVersions)),
          listener_(listener) {}

    // Where the undo puts away what it takes out of the destination, made on first use.
    void SetOwnVersions(const FileHandle* own, std::string stamp) {
        own_ = own;
        stamp_ = std::move(stamp);
    }
    // Must be called before the first Take, since Record uses the pointer without a check.
    void SetJournal(AppendOnlyFile* journal) { journal_ = journal; }

    // False when the journal could not be written: the undo must stop.
    bool Take(const JournalLine& line, UndoOutcome& outcome);
    const JournalCounts& Done() const { return done_; }

  private:
    Presence PresenceAt(const Place& place) {
        FileTimes times;
        // Times that cannot be read count as a missing entry, whatever the cause of the failure.
        if (!fs_.GetFileTimesAt(place.Folder(), place.name, times)) {
            return Presence::Missing;
        }
        return fs_.OpenSubdirectory(place.Folder(), place.name).IsOpen() ? Presence::Folder
                                                                         : Presence::File;
    }
    // The parent of `path` below `base`, each folder entered without following a link and,
    // with `create`, made when missing.
    Place Below(const FileHandle& base, const std::string& path, bool create) {
        Place place;
        if (!base.IsOpen()) {
            // A closed Place: `base` is null and `opened` holds nothing, so IsOpen is false.
            // Callers test that before they use the name.
            return place;
        }
        std::vector<std::string> parts = PartsOf(path);
        // The last part is only named, not opened, so the entry itself may be missing. For
        // "a/b/c.txt" the loop opens "a", then "b" inside it, and the name is "c.txt".
        place.name = std::move(parts.back());
        parts.pop_back();
        place.base = &base;
        for (const std::string& part : parts) {
            // Refers to the caller's base in the first round and to `place.opened` after that. The
            // next folder is therefore opened into a handle of its own before it replaces this
            // one.
            const FileHandle& folder = place.Folder();
            FileHandle next = fs_.OpenSubdirectory(folder, part);
            if (!next.IsOpen() && create && fs_.CreateDirectoryAt(folder, part).ok()) {
                next = fs_.OpenSubdirectory(folder, part);
            }
            if (!next.IsOpen()) {
                return Place{};
            }
            place.opened = std::move(next);
            // From here Folder() must give the opened handle. With `base` still set, the name
            // would be looked up at the top instead of in its folder.
            place.base = nullptr;
        }
        return place;
    }
    // The place for `path` in the undo's own version folder, with the same parent folders made
    // below it. When the stamp's folder cannot be made, ownVersions_ stays closed, Below gives a
    // closed Place, and the next step that puts something away tries again.
    Place OwnVersion(const std::string& path) {
        if (!ownVersions_.IsOpen() && own_ != nullptr) {
            FileHandle versions = fs_.OpenSubdirectory(*own_, kVersionsFolder);
            if (!versions.IsOpen() && fs_.CreateDirectoryAt(*own_, kVersionsFolder).ok()) {
                versions = fs_.OpenSubdirectory(*own_, kVersionsFolder);
            }
            if (versions.IsOpen() && fs_.CreateDirectoryAt(versions, stamp_).ok()) {
                ownVersions_ = fs_.OpenSubdirectory(versions, stamp_);
            }
        }
        return Below(ownVersions_, path, true);
    }
    FileError Move(const Place& from, const Place& to) {
        return fs_.MoveEntryAt(from.Folder(), from.name, to.Folder(), to.name);
    }
    // Writes the line of the step just done. When it cannot be written the step is moved back,
    // since what the journal does not hold could not be undone in turn.
    bool Record() {
        // Only the append happens here. The caller knows which renames it made and reverses them
        // when this returns false.
        if (journal_->Append(line_).ok()) {
            return true;
        }
        // Stays set for the rest of the undo, so Take tells Execute to stop.
        journalFailed_ = true;
        return false;
    }

    // The entry the run made at `path` (of `kind`) into the undo's version folder.
    std::string PutAway(const std::string& path, Presence kind);
    // Puts the present file at `path` away and moves the target run's version into its place.
    std::string Swap(const std::string& path);
    // Moves the version of `path`, which must be of `kind`, back to its free place in the
    // destination.
    std::string Restore(const std::string& path, Presence kind);
    // Renames the entry at `from` to `to`, both relative to the destination. The kind is not
    // checked, so files and folders go the same way.
    std::string MoveBack(const std::string& from, const std::string& to);

    FileSystem& fs_;
    const FileHandle& top_;
    FileHandle targetVersions_;
    UndoListener& listener_;
    const FileHandle* own_ = nullptr;
    std::string stamp_;
    // Closed until the first entry is put away, so an undo that only restores or moves back makes
    // no version folder.
    FileHandle ownVersions_;
    AppendOnlyFile* journal_ = nullptr;
    std::string line_;  // the journal's line for the step in progress
    bool journalFailed_ = false;
    // Counts what this undo did in the journal's terms, so a copied file that was put away counts
    // as deleted.
    JournalCounts done_;
};

std::string UndoSteps::PutAway(const std::string& path, Presence kind) {
    const Place here = Below(top_, path, false);
    if (!here.IsOpen()) {
        return kParentMissing;
    }
    const Presence present = PresenceAt(here);
    if (present == Presence::Missing) {
        return kEntryMissing;
    }
    // Something else took the name since the run, and it is left where it is.
    if (present != kind) {
        return kOtherKind;
    }
    // Asked for only after the checks above, so a refused entry makes no folders.
    const Place away = OwnVersion(path);
    if (!away.IsOpen()) {
        return kVersionFolderFailed;
    }
    const FileError error = Move(here, away);
    if (!error.ok()) {
        return ErrorReason(error);
    }
    if (!Record()) {
        (void)Move(away, here);
        return kJournalFailed;
    }
    return {};
}

std::string UndoSteps::Swap(const std::string& path) {
    const Place here = Below(top_, path, false);
    if (!here.IsOpen()) {
        return kParentMissing;
    }
    const Presence present = PresenceAt(here);
    if (present != Presence::File) {
        return present == Presence::Missing ? kEntryMissing : kOtherKind;
    }
    // Looked up before anything moves, so a missing version leaves the present file untouched.
    const Place version = Below(targetVersions_, path, false);
    if (!version.IsOpen() || PresenceAt(version) != Presence::File) {
        return kVersionMissing;
    }
    const Place away = OwnVersion(path);
    if (!away.IsOpen()) {
        return kVersionFolderFailed;
    }
    // The present file goes first, which frees the name for its version.
    FileError error = Move(here, away);
    if (!error.ok()) {
        return ErrorReason(error);
    }
    error = Move(version, here);
    if (!error.ok()) {
        // Half a swap is no undo: the present file goes back where it was.
        (void)Move(away, here);
        return ErrorReason(error);
    }
    // Both renames are reversed last first: the version has to leave the place before the present
    // file can return to it.
    if (!Record()) {
        (void)Move(here, version);
        (void)Move(away, here);
        return kJournalFailed;
    }
    return {};
}

std::string UndoSteps::Restore(const std::string& path, Presence kind) {
    const Place version = Below(targetVersions_, path, false);
    const Presence stored = version.IsOpen() ? PresenceAt(version) : Presence::Missing;
    if (stored == Presence::Missing) {
        return kVersionMissing;
    }
    if (stored != kind) {
        return kOtherKind;
    }
    // The parent is not created here. A folder the run removed must already be back, which the
    // reverse order of the steps provides when the journal removed it after its contents.
    const Place here = Below(top_, path, false);
    if (!here.IsOpen()) {
        return kParentMissing;
    }
    // Checked before the rename so that an entry made there since the run is not replaced.
    if (PresenceAt(here) != Presence::Missing) {
        return kPlaceTaken;
    }
    const FileError error = Move(version, here);
    if (!error.ok()) {
        return ErrorReason(error);
    }
    if (!Record()) {
        (void)Move(here, version);
        return kJournalFailed;
    }
    return {};
}

std::string UndoSteps::MoveBack(const std::string& from, const std::string& to) {
    const Place here = Below(top_, from, false);
    // A missing parent is reported like a missing entry, since either way there is nothing to
    // move.
    if (!here.IsOpen() || PresenceAt(here) == Presence::Missing) {
        return kEntryMissing;
    }
    const Place there = Below(top_, to, false);
    if (!there.IsOpen()) {
        return kParentMissing;
    }
    if (PresenceAt(there) != Presence::Missing) {
        return kPlaceTaken;
    }
    const FileError error = Move(here, there);
    if (!error.ok()) {
        return ErrorReason(error);
    }
    if (!Record()) {
        (void)Move(there, here);
        return kJournalFailed;
    }
    return {};
}

// Builds the journal line for the opposite action, makes the move, counts it and tells the
// listener. An entry that fails for another reason than the journal still returns true.
bool UndoSteps::Take(const JournalLine& line, UndoOutcome& outcome) {
    UndoEntry entry;
    entry.path = line.path;
    JournalLine done;
    done.path = line.path;
    // The action's value is the index, so kUndone needs one element per JournalAction, in the same
    // order.
    done.action = kUndone[static_cast<int>(line.action)];
    // The two names change places: a run that moved "a" to "b" is undone by a line that moves "b"
    // to "a".
    if (line.action == JournalAction::Moved) {
        done.path = line.newPath;
        done.newPath = line.path;
    }
    // Made before the move, because the step's Record appends this text as soon as its renames
    // succeed.
    line_ = RunJournal::LineText(done);
    switch (line.action) {
        case JournalAction::Copied:
            entry.move = UndoMove::PutAway;
            entry.reason = PutAway(line.path, Presence::File);
            break;
        case JournalAction::Created:
            entry.move = UndoMove::PutAway;
            entry.reason = PutAway(line.path, Presence::Folder);
            break;
        case JournalAction::Replaced:
            entry.move = UndoMove::Swapped;
            entry.reason = Swap(line.path);
            break;
        case JournalAction::Deleted:
            entry.move = UndoMove::Restored;
            entry.reason = Restore(line.path, Presence::File);
            break;
        case JournalAction::Removed:
            entry.move = UndoMove::Restored;
            entry.reason = Restore(line.path, Presence::Folder);
            break;
        case JournalAction::Moved:
            entry.move = UndoMove::MovedBack;
            entry.path = line.path;
            entry.fromPath = line.newPath;
            entry.reason = MoveBack(line.newPath, line.path);
            break;
    }
    entry.failed = !entry.reason.empty();
    // A step whose journal line failed comes here too, so it counts as one failure and is left out
    // of done_.
    if (entry.failed) {
        ++outcome.failures;
    } else {
        ++outcome.moved;
        done_.Add(done.action);
    }
    listener_.OnEntry(entry);
    return !journalFailed_;
}

// The lines to take back, last first. What lies inside a folder the run created goes with
// that folder, as a whole, so it is not taken back line by line.
std::vector<const JournalLine*> StepsOf(const RunJournal& journal) {
    std::unordered_set<std::string> created;
    std::vector<const JournalLine*> steps;
    for (const JournalLine& line : journal.lines) {
        // Only entries the run made are dropped with their folder. Replaced, deleted, removed and
        // moved lines keep a step of their own wherever they lie.
        const bool made =
            line.action == JournalAction::Copied || line.action == JournalAction::Created;
        bool inside = false;
        // Tests each parent path of the entry: for "a/b/c.txt" first "a", then "a/b". Lines for a
        // created "a" and a copied "a/x.txt" leave one step, putting "a" away.
        for (std::size_t slash = line.path.find('/'); made && slash != std::string::npos;
             slash = line.path.find('/', slash + 1)) {
            inside = inside || created.count(line.path.substr(0, slash)) != 0;
        }
        if (line.action == JournalAction::Created) {
            created.insert(line.path);
        }
        if (!inside) {
            steps.push_back(&line);
        }
    }
    // Later changes rest on earlier ones. If "a" was moved to "b" and "b" then replaced, the swap
    // at "b" has to come before "b" gets its old name back.
    return {steps.rbegin(), steps.rend()};
}

UndoOutcome NotStarted(UndoOutcome::Status status, std::string message) {
    UndoOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

}  // namespace

RunUndo::RunUndo(FileSystem& fileSystem, std::string destination)
    : fileSystem_(fileSystem), destination_(std::move(destination)) {}

UndoOutcome RunUndo::Prepare() {
    // Cleared first, so that after a failed search EntryCount gives 0 and Execute searches again.
    prepared_ = false;
    std::vector<RunRecord> runs;
    std::string problem;
    if (!ListRuns(fileSystem_, destination_, runs, problem)) {
        return NotStarted(UndoOutcome::Status::CouldNotStart, problem);
    }
    for (RunRecord& run : runs) {
        if (!run.readable) {
            // It may be the last run that changed the destination: no guess past it.
            return NotStarted(UndoOutcome::Status::Refused, run.problem);
        }
        // A journal without lines changed nothing and is passed over. The first one with lines is
        // taken, which relies on ListRuns giving the newest run first.
        if (!run.journal.lines.empty()) {
            target_ = std::move(run.journal);
            prepared_ = true;
            UndoOutcome outcome;
            outcome.status = UndoOutcome::Status::Done;
            return outcome;
        }
    }
    return NotStarted(UndoOutcome::Status::NothingToUndo, kNothingToUndo);
}

std::size_t RunUndo::EntryCount() const {
    return prepared_ ? StepsOf(target_).size() : 0;
}

UndoOutcome RunUndo::Execute(UndoListener& listener, bool dryRun, std::int64_t now) {
    if (!prepared_) {
        UndoOutcome prepared = Prepare();
        if (prepared.status != UndoOutcome::Status::Done) {
            return prepared;
        }
    }
    const std::vector<const JournalLine*> steps = StepsOf(target_);
    UndoOutcome outcome;
    outcome.status = UndoOutcome::Status::Done;
    // Returns before any folder is opened or journal made, and leaves prepared_ set, so a real
    // Execute afterwards takes back the same run. Entries count as moved without a look at whether
    // they still could be.
    if (dryRun) {
        for (const JournalLine* line : steps) {
            UndoEntry entry;
            entry.path = line->path;
            switch (line->action) {
                case JournalAction::Copied:
                case JournalAction::Created:
                    entry.move = UndoMove::PutAway;
                    break;
                case JournalAction::Replaced:
                    entry.move = UndoMove::Swapped;
                    break;
                case JournalAction::Deleted:
                case JournalAction::Removed:
                    entry.move = UndoMove::Restored;
                    break;
                case JournalAction::Moved:
                    entry.move = UndoMove::MovedBack;
                    entry.fromPath = line->newPath;
                    break;
            }
            ++outcome.moved;
            listener.OnEntry(entry);
        }
        return outcome;
    }

    const FileHandle top = fileSystem_.OpenDirectory(destination_);
    const FileHandle own =
        top.IsOpen() ? fileSystem_.OpenSubdirectory(top, kOwnFolder) : FileHandle();
    const FileHandle runs =
        own.IsOpen() ? fileSystem_.OpenSubdirectory(own, kRunsFolder) : FileHandle();
    if (!runs.IsOpen()) {
        return NotStarted(UndoOutcome::Status::CouldNotStart,
                          "転送先の実行の記録のフォルダを開けませんでした。");
    }
    // May be closed without ending the undo: OwnVersion makes the folder when something has to be
    // put away.
    const FileHandle versions = fileSystem_.OpenSubdirectory(own, kVersionsFolder);
    FileHandle targetVersions =
        versions.IsOpen() ? fileSystem_.OpenSubdirectory(versions, target_.stamp) : FileHandle();

    // The undo's stamp: its start time, with a suffix when a run or a version folder of that
    // second is already there.
    AppendOnlyFile journal;
    const std::string base = RunJournal::StampOf(now);
    // Tries the plain stamp, then "_2", "_3" and so on, until a journal opens.
    for (unsigned n = 1; !journal.IsOpen(); ++n) {
        const std::string stamp = n == 1 ? base : base + "_" + std::to_string(n);
        FileTimes times;
        if (versions.IsOpen() && fileSystem_.GetFileTimesAt(versions, stamp, times)) {
            continue;
        }
        const FileError created = journal.CreateAt(runs, stamp + ".log");
        // A name already in use leads to the next stamp, up to the limit of 1000. A failure with
        // no such file present is a real error and ends the undo before anything moved.
        if (created.ok()) {
            outcome.stamp = stamp;
        } else if (fileSystem_.GetFileTimesAt(runs, stamp + ".log", times) && n < 1000) {
            continue;
        } else {
            return NotStarted(UndoOutcome::Status::CouldNotStart,
                              std::string(kJournalFailed) + ErrorReason(created));
        }
    }
    // Written before the first move, so the action lines that follow belong to a journal that
    // names the run it undoes.
    const FileError header =
        journal.Append(RunJournal::HeaderText(outcome.stamp, now, target_.stamp));
    if (!header.ok()) {
        // An empty journal left here would stand in the way of every later undo.
        journal.Close();
        (void)fileSystem_.DeleteFileAt(runs, outcome.stamp + ".log");
        return NotStarted(UndoOutcome::Status::CouldNotStart,
                          std::string(kJournalFailed) + ErrorReason(header));
    }

    UndoSteps undo(fileSystem_, top, std::move(targetVersions), listener);
    undo.SetOwnVersions(&own, outcome.stamp);
    undo.SetJournal(&journal);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (listener.StopRequested()) {
            outcome.stopped = true;
            break;
        }
        // Take has already counted the step that failed. With 5 steps and a failure at index 2, it
        // counted 1 and the 2 steps after it are added, giving 3 failures.
        if (!undo.Take(*steps[i], outcome)) {
            // What moves from here on could not be undone in its turn: the rest stays.
            outcome.failures += steps.size() - i - 1;
            outcome.message = kJournalFailed;
            break;
        }
    }
    // The finished line is written only when the loop reached its end. Failed entries do not
    // prevent it.
    if (outcome.message.empty() && !outcome.stopped) {
        const FileError finished = journal.Append(
            RunJournal::FinishedText(static_cast<std::int64_t>(std::time(nullptr)), undo.Done()));
        if (!finished.ok()) {
            outcome.message = kJournalFailed;
        }
    }
    journal.Close();
    // Comes after the journal is closed, so its last lines are written out too. An earlier message
    // is kept, as it tells of the first problem.
    const FileError flushed = fileSystem_.FlushFileSystem(top);
    if (!flushed.ok() && outcome.message.empty()) {
        outcome.message = "転送先のディスクへの書き込みを確定できませんでした。";
    }
    // The target has been worked through, so the next Execute must search the journals again and
    // not repeat these steps.
    prepared_ = false;
    return outcome;
}

}  // namespace vandrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/FileError.h"
#include "engine/FileSystem.h"
#include "engine/RunJournal.h"

namespace vandrel {

// What taking back one journal line does with its entry.
enum class UndoMove {
    Restored,   // its version moved back to its place (a deleted file, a removed folder)
    PutAway,    // what the run made there moved into the undo's own version folder
    Swapped,    // a replaced file: the present one put away, its version back in its place
    MovedBack,  // a renamed entry given its old name again
};

// One entry the undo moves or would move, as its listener hears of it.
struct UndoEntry {
    UndoMove move = UndoMove::Restored;
    std::string path;      // relative to the destination, '/' between its parts
    std::string fromPath;  // MovedBack: the name it had
    bool failed = false;
    std::string reason;  // failed: why, in Japanese
};

class UndoListener {
  public:
    virtual ~UndoListener() = default;
    // After each entry, moved or failed (in a dry run: before anything would move).
    virtual void OnEntry(const UndoEntry& entry) = 0;
    // Asked between entries: true ends the undo there, its journal left without its finished
    // line, as an interrupted run's (what it did can be undone in turn).
    virtual bool StopRequested() { return false; }
};

struct UndoOutcome {
    enum class Status {
        Done,           // ran; `failures` entries were left as they were
        NothingToUndo,  // no run kept here changed the destination
        Refused,        // a journal could not be read: nothing moved
        CouldNotStart,  // the destination or the program's folder could not be opened or written
    };
    Status status = Status::CouldNotStart;
    std::string message;  // not Done: why, in Japanese
    std::string stamp;    // Done, not a dry run: the undo's own stamp
    unsigned long long moved = 0;
    unsigned long long failures = 0;
    bool stopped = false;  // the listener asked to stop before every entry was taken back
};

// Takes back the last run that changed a destination (the newest journal of
// `.vandrel/runs/` with at least one action) by renames alone, so nothing is destroyed: what
// the run moved into its version folder returns to its place, what it made anew goes into
// the undo's own version folder, in the reverse order of the journal. The undo keeps a journal
// of its own in the same words (a file moved back is `copied`, one put away `deleted`, a swap
// `replaced`, with `undo-of <stamp>` as its third line), so undoing an undo is the same work.
// An entry whose place holds something the journal does not expect, or whose version is
// missing, is left as it is and counted as a failure. Every move is relative to folder
// handles opened down from the destination without following links.
class RunUndo {
  public:
    RunUndo(FileSystem& fileSystem, std::string destination);

    // Finds the run to take back. Done: Target() is its journal.
    UndoOutcome Prepare();
    const RunJournal& Target() const { return target_; }
    // How many entries taking it back moves (what a created folder holds goes with it).
    std::size_t EntryCount() const;

    // Takes it back, starting at the local time `now` (unix seconds), which stamps the undo.
    // A dry run tells the listener what would move and changes nothing.
    UndoOutcome Execute(UndoListener& listener, bool dryRun, std::int64_t now);

  private:
    FileSystem& fileSystem_;
    std::string destination_;
    RunJournal target_;
    bool prepared_ = false;
};

}  // namespace vandrel

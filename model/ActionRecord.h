#pragma once

#include <cstdint>
#include <string>

#include "base/FileError.h"

namespace vandrel {

enum class ActionKind {
    Delete,           // a file or link of the destination
    DeleteDirectory,  // a destination folder with everything below it
    CreateDirectory,
    Copy,
    ListingFailed,  // a folder that could not be listed, skipped with everything below it
    Move,           // a destination entry renamed into the place of a new source entry
    LeftOut,        // a source entry the run does not mirror; `message` says why
};

// Which step of carrying a copy's time stamps over failed, if any.
enum class TimeStampFailure { None, SourceHandle, GetTime, TargetHandle, SetTime };

// One action of a run as the engine did it. The report turns it into its line and the host
// echoes it; neither reassembles fragments.
struct ActionRecord {
    ActionKind kind = ActionKind::Copy;
    // The path the line names: the target for deletions and creations, the source for a copy,
    // the folder for a listing failure; a move's new destination path.
    std::string path;
    // A copy's target, where the copy went (under the partner's name when letter case differs).
    std::string destination;
    // A copy's size in bytes as planned, which the copy holds when it succeeded.
    std::uint64_t bytes = 0;
    // A move's old destination path.
    std::string oldPath;
    bool ok = true;
    // A failed action: the step that failed and its native code, for the reason shown beside
    // the line (the report's line itself does not carry it).
    FileError error;
    // A copy that succeeded but whose time stamps did not: the step and the path it names (the
    // source for the first two steps, the target for the others).
    TimeStampFailure timeStamps = TimeStampFailure::None;
    std::string timeStampPath;
    // A listing failure: the text of its message box.
    std::string message;
};

}  // namespace vandrel

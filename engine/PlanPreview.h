#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/ActionRecord.h"

namespace vandrel {

class RunPlan;

// One planned change as a preview lists it.
struct PreviewEntry {
    ActionKind kind = ActionKind::Copy;
    bool replaces = false;  // a copy over a file the destination holds
    // Where the change lands, relative to the destination folder (native separators).
    std::string path;
    std::uint64_t amount = 0;  // a copy's bytes; a folder deletion's entries below the folder
};

// A run's plan as the host sees it before any change: its counts, and its entries listed on
// request (a plan of a million actions is listed only as far as a host shows it). Valid while
// the run that made it waits for the host's answer.
class PlanPreview {
  public:
    explicit PlanPreview(RunPlan& plan) : plan_(plan) {}

    // Entries deleted, counting what removed folders hold.
    std::uint64_t Deletions() const;
    // Copies over a file the destination holds, and copies of files it lacks.
    std::uint64_t Replacements() const;
    std::uint64_t NewCopies() const;
    std::uint64_t FolderCreations() const;
    // Destination entries renamed into place instead of copied and deleted.
    std::uint64_t Moves() const;
    std::uint64_t Bytes() const;  // of every copy
    // The plan's entries: deletions, copies, folder creations and moves.
    std::uint64_t Entries() const;

    // Called between batches of the listing; false ends it early.
    using KeepGoing = std::function<bool()>;
    // Up to `limit` entries: every deletion first, then the copies and creations, each part in
    // the order the run does them.
    std::vector<PreviewEntry> List(std::size_t limit, const KeepGoing& keepGoing = {}) const;

  private:
    RunPlan& plan_;
};

}  // namespace vandrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/ActionRecord.h"

namespace vandrel {

// One change a run will make at a level, in the order the report shows it.
struct PlannedAction {
    ActionKind kind = ActionKind::Copy;
    // Deletions: the destination entry's name. Transfers: the source entry's name.
    std::string name;
    // Transfers: the destination name it goes to (the case-folded partner's, or its own).
    std::string target;
    std::uint64_t bytes = 0;    // a copy's size
    std::uint64_t removes = 0;  // a folder deletion: the entries below it
    // A transfer whose target folds to the same name as an earlier transfer's of its level:
    // on a destination that folds letter case it would replace that one, so it fails there.
    bool sharedTarget = false;
    // A folder creation: the level of the folder it creates, filled in once that is planned.
    std::size_t createsLevel = 0;
};

// Why a level is skipped with everything below it.
enum class LevelFailure { None, SourceListing, DestinationListing, Overlap };

// One directory level of the two trees.
struct PlannedLevel {
    std::size_t depth = 0;   // 0 for the two top folders
    std::string sourceName;  // below the parent level's folders
    std::string destName;
    std::string sourcePath;  // full path texts, each ending in a separator
    std::string destPath;
    // The parent level creates the destination folder: it was planned as empty.
    bool destCreated = false;
    LevelFailure failure = LevelFailure::None;
    int failureCode = 0;  // a listing failure's FileEntryList code
    std::vector<PlannedAction> actions;
    // Set by the act phase: the creation of this level's destination folder failed, or was
    // refused because its name would reach another entry's folder (then nothing below it is
    // entered).
    bool creationFailed = false;
    bool creationRefused = false;
};

// What a run will do, level by level in the order a run in strict order visits them; levels
// that need nothing keep only their place.
struct RunPlan {
    std::vector<PlannedLevel> levels;
    std::uint64_t actions = 0;
    std::uint64_t bytes = 0;
    std::uint64_t deletions = 0;    // entries deleted, counting what removed folders hold
    std::uint64_t destination = 0;  // entries the destination holds
    bool sourceEmpty = false;
};

}  // namespace vandrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/ActionRecord.h"

namespace vandrel {

// One change a run will make at a level, in the order the report shows it.
// Its names are kept in its level's `names` (PlannedLevel::Name and Target), so a plan of a
// million copies costs a few dozen bytes a copy.
struct PlannedAction {
    ActionKind kind = ActionKind::Copy;
    // A transfer whose target folds to the same name as an earlier transfer's of its level:
    // on a destination that folds letter case it would replace that one, so it fails there.
    bool sharedTarget = false;
    // Deletions: the destination entry's name. Transfers: the source entry's name.
    std::uint32_t nameAt = 0;
    std::uint32_t nameSize = 0;
    // Transfers: the destination name it goes to (the case-folded partner's); none when it is
    // the name itself.
    std::uint32_t targetAt = 0;
    std::uint32_t targetSize = 0;
    std::uint64_t bytes = 0;    // a copy's size
    std::uint64_t removes = 0;  // a folder deletion: the entries below it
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
    std::string names;  // the actions' names, one after another

    std::string Name(const PlannedAction& action) const {
        return names.substr(action.nameAt, action.nameSize);
    }
    std::string Target(const PlannedAction& action) const {
        return action.targetSize == 0 ? Name(action)
                                      : names.substr(action.targetAt, action.targetSize);
    }
    // Adds an action with its name and (for a transfer) its target.
    void Add(PlannedAction action, const std::string& name, const std::string& target = {}) {
        action.nameAt = static_cast<std::uint32_t>(names.size());
        action.nameSize = static_cast<std::uint32_t>(name.size());
        names += name;
        if (!target.empty() && target != name) {
            action.targetAt = static_cast<std::uint32_t>(names.size());
            action.targetSize = static_cast<std::uint32_t>(target.size());
            names += target;
        }
        actions.push_back(action);
    }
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

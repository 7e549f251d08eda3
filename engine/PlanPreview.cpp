/*
 * Answers counts from the plan's running totals and builds a capped listing by replaying the
 * planned levels. The listing loads each level's batches, drops actions that a move has taken over
 * and turns the others into entries. Corrections made after an action was stored are looked up by
 * level index and name.
 */
#include "engine/PlanPreview.h"

#include "engine/LevelPaths.h"
#include "engine/RunPlan.h"

namespace vandrel {

std::uint64_t PlanPreview::Deletions() const {
    return plan_.deletions;
}

std::uint64_t PlanPreview::Replacements() const {
    return plan_.replacements;
}

// Replacements are counted among the copies: 10 copies with 3 replacements give 7 new ones.
std::uint64_t PlanPreview::NewCopies() const {
    return plan_.copies - plan_.replacements;
}

// What remains of the actions: 20 with 5 deletion actions, 10 copies and 2 moves leave 3
// creations. It subtracts deletionActions because deletions also counts what removed folders hold.
std::uint64_t PlanPreview::FolderCreations() const {
    return plan_.actions - plan_.deletionActions - plan_.copies - plan_.moves.size();
}

std::uint64_t PlanPreview::Moves() const {
    return plan_.moves.size();
}

std::uint64_t PlanPreview::Bytes() const {
    return plan_.bytes;
}

std::uint64_t PlanPreview::Entries() const {
    return plan_.actions;
}

std::vector<PreviewEntry> PlanPreview::List(std::size_t limit, const KeepGoing& keepGoing) const {
    std::vector<PreviewEntry> entries;
    // Two walks over the plan, the deletions first; a batch kept in the plan's file is read
    // back for the walk and let go again, so the act phase finds the plan as it was.
    for (const bool deletions : {true, false}) {
        LevelPaths paths;
        paths.Start(std::string(), std::string());
        // Below a creation that is a folder's move, the plan of a new folder that the act
        // phase plans again against the moved one.
        std::size_t skipBelow = 0;
        bool skipping = false;
        for (std::size_t at = 0; at < plan_.levels.size(); ++at) {
            PlannedLevel& level = plan_.levels[at];
            if (entries.size() >= limit || (keepGoing && !keepGoing())) {
                return entries;
            }
            // Levels are stored depth first, so depth alone marks the subtree: after a skipped
            // level of depth 2, those of depth 3 or more are below it until one of depth 2 or less
            // comes.
            if (skipping && level.depth > skipBelow) {
                continue;
            }
            skipping =
                level.destCreated && level.depth > 0 &&
                plan_.movesAtCreation.count({level.parent, std::string(level.DestName())}) != 0;
            skipBelow = level.depth;
            if (skipping) {
                continue;
            }
            if (level.depth > 0) {
                paths.Enter(level.depth, level.SourceName(), level.DestName());
            }
            ActionBatch batch;
            for (std::size_t b = 0; b < level.batchCount; ++b) {
                if (!plan_.Load(level, b, batch)) {
                    continue;  // the act phase finds it lost as well and stops there
                }
                for (const PlannedAction& action : batch.actions) {
                    const bool deletion = action.Kind() == ActionKind::Delete ||
                                          action.Kind() == ActionKind::DeleteDirectory;
                    // The limit is tested here too, since one level can hold more actions than
                    // there is room for.
                    if (deletion != deletions || entries.size() >= limit) {
                        continue;
                    }
                    // Level index and name together, because the same name may occur in several
                    // folders.
                    const std::pair<std::size_t, std::string> place{
                        at, std::string(batch.Name(action))};
                    // Done by a move instead.
                    if (action.Kind() != ActionKind::Move &&
                        (plan_.passedOver.count(place) != 0 ||
                         (action.Kind() == ActionKind::DeleteDirectory &&
                          plan_.movedAtCreation.count(place) != 0))) {
                        continue;
                    }
                    PreviewEntry entry;
                    entry.kind = action.Kind();
                    entry.replaces = action.replaces;
                    entry.amount = action.amount;
                    entry.path = paths.Dest() + std::string(batch.Target(action));
                    // A folder counted only after the walk has amount 0 in its action; its later
                    // count is kept in removedContents.
                    if (const auto counted = plan_.removedContents.find(place);
                        action.Kind() == ActionKind::DeleteDirectory &&
                        counted != plan_.removedContents.end()) {
                        entry.amount = counted->second;
                    }
                    if (action.Kind() == ActionKind::Move) {
                        // A move's action holds its index in plan.moves here, which is no byte
                        // count.
                        entry.amount = 0;
                        entry.path = paths.Dest() + std::string(batch.Name(action));
                    } else if (action.Kind() == ActionKind::CreateDirectory &&
                               plan_.movesAtCreation.count(
                                   {at, std::string(batch.Target(action))}) != 0) {
                        // The creation was stored before a later level's folder was matched to it,
                        // so its kind is changed only in the listing.
                        entry.kind = ActionKind::Move;
                    }
                    entries.push_back(std::move(entry));
                }
            }
        }
    }
    return entries;
}

}  // namespace vandrel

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

std::uint64_t PlanPreview::NewCopies() const {
    return plan_.copies - plan_.replacements;
}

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
        for (PlannedLevel& level : plan_.levels) {
            if (entries.size() >= limit || (keepGoing && !keepGoing())) {
                return entries;
            }
            if (level.depth > 0) {
                paths.Enter(level.depth, level.sourceName, level.destName);
            }
            for (ActionBatch& batch : level.batches) {
                const bool spooled = batch.spooled;
                if (!plan_.Load(batch)) {
                    continue;  // the act phase finds it lost as well and stops there
                }
                for (const PlannedAction& action : batch.actions) {
                    const bool deletion = action.Kind() == ActionKind::Delete ||
                                          action.Kind() == ActionKind::DeleteDirectory;
                    if (deletion != deletions || entries.size() >= limit) {
                        continue;
                    }
                    PreviewEntry entry;
                    entry.kind = action.Kind();
                    entry.replaces = action.replaces;
                    entry.amount = action.amount;
                    entry.path = paths.Dest() + std::string(batch.Target(action));
                    entries.push_back(std::move(entry));
                }
                if (spooled) {
                    RunPlan::Release(batch);
                }
            }
        }
    }
    return entries;
}

}  // namespace vandrel

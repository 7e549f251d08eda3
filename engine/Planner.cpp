#include "engine/Planner.h"

#include <utility>
#include <vector>

#include "base/PathText.h"
#include "engine/EntryMatcher.h"
#include "engine/FileEntryList.h"
#include "engine/HandlePath.h"
#include "engine/TreeRemoval.h"

namespace vandrel {

// A subfolder to descend into: the source entry's name, the destination name it is mirrored
// to, and whether this level's plan creates that destination folder.
struct Planner::Child {
    std::string sourceName;
    std::string destName;
    bool destCreated = false;
    std::size_t createAction = 0;  // the creation's place in this level's actions
};

struct Planner::LevelContext {
    PlannedLevel& level;
    std::shared_ptr<FileHandle> source;
    std::shared_ptr<FileHandle> dest;  // null when the folder does not exist yet
    MirrorOptions options;
    FileEntryList sourceList;
    FileEntryList destList;
    // The source's subfolders in listing order, with their partners' names.
    std::vector<std::pair<std::string, std::string>> subfolders;
    int sourceListed = 0;  // entries the source folder held
};

Planner::Planner(FileSystem& fileSystem, ReadOptions readOptions, Tick tick)
    : fileSystem_(fileSystem), readOptions_(std::move(readOptions)), tick_(std::move(tick)) {}

namespace {

bool Contains(const std::vector<std::string>& identities, const std::string& identity) {
    if (identity.empty()) {
        return false;
    }
    for (const std::string& known : identities) {
        if (known == identity) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool Planner::Plan(std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                   std::shared_ptr<FileHandle> destination, const std::string& destPath,
                   std::int64_t timeResolution, RunPlan& plan) {
    timeResolution_ = timeResolution < 1 ? 1 : timeResolution;
    HandlePath sourceWalk(fileSystem_, HandleWindow());
    HandlePath destWalk(fileSystem_, HandleWindow());
    const bool destMissing = !destination || !destination->IsOpen();
    sourceWalk.Start(source);
    destWalk.Start(destMissing ? nullptr : destination);

    // Levels still to visit below each level on the walk's path.
    struct Pending {
        std::size_t level;  // the level whose subfolders these are
        std::vector<Child> children;
        std::size_t next = 0;
    };
    std::vector<Pending> pending;

    {
        plan.levels.emplace_back();
        PlannedLevel& top = plan.levels.back();
        top.sourcePath = WithSeparator(sourcePath);
        top.destPath = WithSeparator(destPath);
        if (!source || !source->IsOpen()) {
            top.failure = LevelFailure::SourceListing;
            top.failureCode = FileEntryList::kSearchFailed;
            return true;
        }
        LevelContext context{top, source, destMissing ? nullptr : destination, {}, {}, {}, {}};
        std::vector<Child> children = PlanLevel(context, plan);
        if (plan.levels.front().failure == LevelFailure::None) {
            plan.sourceEmpty = context.sourceListed == 0 && plan.destination != 0;
        }
        pending.push_back(Pending{0, std::move(children), 0});
    }

    while (!pending.empty()) {
        Pending& at = pending.back();
        if (at.next == at.children.size()) {
            pending.pop_back();
            if (!pending.empty()) {
                sourceWalk.Leave();
                destWalk.Leave();
            }
            continue;
        }
        if (tick_ && !tick_()) {
            return false;
        }
        const Child child = at.children[at.next++];
        const std::size_t parentIndex = at.level;
        const std::size_t index = plan.levels.size();
        plan.levels.emplace_back();
        PlannedLevel& level = plan.levels.back();
        const PlannedLevel& parent = plan.levels[parentIndex];
        level.depth = pending.size();
        level.sourceName = child.sourceName;
        level.destName = child.destName;
        level.sourcePath = parent.sourcePath + child.sourceName + kPathSeparator;
        level.destPath = parent.destPath + child.destName + kPathSeparator;
        level.destCreated = child.destCreated;
        if (child.destCreated) {
            plan.levels[parentIndex].actions[child.createAction].createsLevel = index;
        }

        // A link in a subfolder's place is never entered: it fails like a folder that cannot
        // be listed.
        if (!sourceWalk.Enter(child.sourceName)) {
            level.failure = LevelFailure::SourceListing;
            level.failureCode = FileEntryList::kSearchFailed;
            continue;
        }
        if (child.destCreated) {
            destWalk.EnterMissing(child.destName);
        } else if (!destWalk.Enter(child.destName)) {
            sourceWalk.Leave();
            level.failure = LevelFailure::DestinationListing;
            level.failureCode = FileEntryList::kSearchFailed;
            continue;
        }
        // No level is entered whose folder is, by identity, a folder of the other tree's path.
        const std::vector<std::string> sourceIds = sourceWalk.Identities();
        const std::vector<std::string> destIds = destWalk.Identities();
        if (Contains(sourceIds, destWalk.CurrentIdentity()) ||
            Contains(destIds, sourceWalk.CurrentIdentity())) {
            level.failure = LevelFailure::Overlap;
            sourceWalk.Leave();
            destWalk.Leave();
            continue;
        }
        LevelContext context{level,
                             sourceWalk.Current(),
                             child.destCreated ? nullptr : destWalk.Current(),
                             {},
                             {},
                             {},
                             {}};
        std::vector<Child> children = PlanLevel(context, plan);
        pending.push_back(Pending{index, std::move(children), 0});
    }
    return true;
}

std::vector<Planner::Child> Planner::PlanLevel(LevelContext& context, RunPlan& plan) {
    context.options = readOptions_();
    ListAndPair(context, plan);
    if (context.level.failure != LevelFailure::None) {
        return {};
    }
    PlanDeletions(context, plan);
    PlanTransfers(context, plan);
    return Descend(context);
}

void Planner::ListAndPair(LevelContext& context, RunPlan& plan) {
    PlannedLevel& level = context.level;
    const int sourceCode = context.source ? context.sourceList.ScanDirectoryAt(
                                                fileSystem_, *context.source, level.sourcePath)
                                          : static_cast<int>(FileEntryList::kSearchFailed);
    if (sourceCode != FileEntryList::kListed) {
        level.failure = LevelFailure::SourceListing;
        level.failureCode = sourceCode;
        return;
    }
    if (!context.dest && !level.destCreated) {
        level.failure = LevelFailure::DestinationListing;
        level.failureCode = FileEntryList::kSearchFailed;
        return;
    }
    if (context.dest) {
        const int destCode =
            context.destList.ScanDirectoryAt(fileSystem_, *context.dest, level.destPath);
        if (destCode != FileEntryList::kListed) {
            level.failure = LevelFailure::DestinationListing;
            level.failureCode = destCode;
            return;
        }
    }
    plan.destination += static_cast<std::uint64_t>(context.destList.count());
    context.sourceListed = context.sourceList.count();

    context.sourceList.ResetCursor();
    std::vector<std::size_t> positions;
    for (std::size_t position = 0; const FileEntry* entry = context.sourceList.NextEntry();
         ++position) {
        if (entry->IsDirectory()) {
            positions.push_back(position);
            context.subfolders.emplace_back(entry->name, std::string());
        }
    }
    const MirrorOptions matchOptions = readOptions_();
    std::vector<std::string> partners;
    MatchOptions match{matchOptions.caseSensitive != 0, matchOptions.compareSize != 0,
                       timeResolution_};
    MatchEntries(context.sourceList, context.destList, match, &partners);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        context.subfolders[i].second = partners[positions[i]];
    }
}

void Planner::PlanDeletions(LevelContext& context, RunPlan& plan) {
    context.destList.ResetCursor();
    while (const FileEntry* entry = context.destList.NextEntry()) {
        PlannedAction action;
        action.name = entry->name;
        if (entry->IsDirectory()) {
            action.kind = ActionKind::DeleteDirectory;
            action.removes = CountTreeAt(fileSystem_, *context.dest, entry->name);
            plan.destination += action.removes;
        } else {
            action.kind = ActionKind::Delete;
        }
        plan.deletions += 1 + action.removes;
        ++plan.actions;
        context.level.actions.push_back(std::move(action));
    }
}

void Planner::PlanTransfers(LevelContext& context, RunPlan& plan) {
    context.sourceList.ResetCursor();
    while (const FileEntry* entry = context.sourceList.NextEntry()) {
        PlannedAction action;
        action.kind = entry->IsDirectory() ? ActionKind::CreateDirectory : ActionKind::Copy;
        action.name = entry->name;
        action.target = entry->partnerName.empty() ? entry->name : entry->partnerName;
        action.bytes = entry->IsDirectory() ? 0 : entry->size;
        action.sharedTarget = entry->targetClashes;
        plan.bytes += action.bytes;
        ++plan.actions;
        context.level.actions.push_back(std::move(action));
    }
}

std::vector<Planner::Child> Planner::Descend(LevelContext& context) {
    std::vector<Child> children;
    if (context.options.skipSubfolders != 0) {
        return children;
    }
    // Subfolders created by this level, by their place in its actions.
    std::vector<std::pair<std::string, std::size_t>> created;
    for (std::size_t i = 0; i < context.level.actions.size(); ++i) {
        if (context.level.actions[i].kind == ActionKind::CreateDirectory) {
            created.emplace_back(context.level.actions[i].name, i);
        }
    }
    std::size_t nextCreated = 0;
    children.reserve(context.subfolders.size());
    for (auto& [name, partner] : context.subfolders) {
        Child child;
        child.sourceName = name;
        child.destName = partner.empty() ? name : partner;
        // Creations keep the listing's order, so they are met in turn.
        if (nextCreated < created.size() && created[nextCreated].first == name) {
            child.destCreated = true;
            child.createAction = created[nextCreated].second;
            ++nextCreated;
        }
        children.push_back(std::move(child));
    }
    return children;
}

}  // namespace vandrel

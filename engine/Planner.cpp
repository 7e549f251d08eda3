#include "engine/Planner.h"

#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/PathText.h"
#include "engine/EntryMatcher.h"
#include "engine/FileEntryList.h"
#include "engine/HandlePath.h"
#include "engine/PlatformLimits.h"
#include "engine/RunSignal.h"
#include "engine/TreeRemoval.h"
#include "engine/WorkerPool.h"

namespace vandrel {

// A subfolder's two folders opened and listed ahead by a pool thread.
struct Planner::Ahead {
    std::shared_ptr<FileHandle> source;
    std::shared_ptr<FileHandle> dest;
    std::string sourceIdentity;
    std::string destIdentity;
    DirectoryListing sourceEntries;
    DirectoryListing destEntries;
    bool sourceListed = false;
    bool destListed = false;
    bool sourceAhead = true;  // false: only the destination was listed ahead
    std::atomic<bool> done{false};
};

// A subfolder to descend into: the source entry's name, the destination name it is mirrored
// to, and whether this level's plan creates that destination folder.
struct Planner::Child {
    std::string sourceName;
    std::string destName;
    bool destCreated = false;
    std::shared_ptr<Ahead> ahead;  // its listings, when made ahead
};

struct Planner::LevelContext {
    PlannedLevel& level;
    std::size_t index;  // the level's place in the plan
    std::shared_ptr<FileHandle> source;
    std::shared_ptr<FileHandle> dest;  // null when the folder does not exist yet
    MirrorOptions options;
    FileEntryList sourceList;
    FileEntryList destList;
    // The source's subfolders in listing order. Their entries stay in the list, marked when
    // the matcher removed them; one still there is a folder this level creates.
    std::vector<const FileEntry*> subfolders;
    int sourceListed = 0;    // entries the source folder held
    Ahead* ahead = nullptr;  // the listings made ahead, if any
};

Planner::Planner(FileSystem& fileSystem, ReadOptions readOptions, Tick tick, WorkerPool* pool)
    : fileSystem_(fileSystem),
      readOptions_(std::move(readOptions)),
      tick_(std::move(tick)),
      pool_(pool != nullptr && pool->Size() > 0 ? pool : nullptr),
      signal_(std::make_shared<RunSignal>()),
      inFlight_(std::make_shared<std::atomic<int>>(0)) {
    // Each listing ahead holds two folders open until it is taken.
    const std::size_t spare = OpenFileLimit() > 160 ? (OpenFileLimit() - 128) / 4 : 0;
    const std::size_t wanted = pool_ != nullptr ? 4 * static_cast<std::size_t>(pool_->Size()) : 0;
    maxInFlight_ = static_cast<int>(spare < wanted ? spare : wanted);
}

Planner::~Planner() {
    // Waits for listings still under way: they hold the folders' handles.
    std::unique_lock lock(signal_->mutex);
    signal_->changed.wait(lock, [this] { return inFlight_->load() == 0; });
}

std::shared_ptr<Planner::Ahead> Planner::PostAhead(std::function<void(Ahead&)> work,
                                                   AheadSides sides) {
    if (pool_ == nullptr || inFlight_->load() >= maxInFlight_) {
        return nullptr;
    }
    auto ahead = std::make_shared<Ahead>();
    ahead->sourceAhead = sides == AheadSides::Both;
    inFlight_->fetch_add(1);
    const bool posted =
        pool_->Post([ahead, work = std::move(work), signal = signal_, inFlight = inFlight_] {
            work(*ahead);
            signal->Notify([&ahead, &inFlight] {
                ahead->done.store(true);
                inFlight->fetch_sub(1);
            });
        });
    if (!posted) {
        inFlight_->fetch_sub(1);
        return nullptr;
    }
    return ahead;
}

void Planner::ListAhead(Child& child, const std::shared_ptr<FileHandle>& source,
                        const std::shared_ptr<FileHandle>& dest) {
    if (child.ahead || !source) {
        return;
    }
    const bool destToo = !child.destCreated && dest != nullptr;
    FileSystem& fileSystem = fileSystem_;
    child.ahead = PostAhead([&fileSystem, source, dest, destToo, sourceName = child.sourceName,
                             destName = child.destName](Ahead& ahead) {
        auto open = [&fileSystem](const std::shared_ptr<FileHandle>& parent,
                                  const std::string& name, std::shared_ptr<FileHandle>& into,
                                  std::string& identity, DirectoryListing& entries) {
            into = std::make_shared<FileHandle>(fileSystem.OpenSubdirectory(*parent, name));
            if (!into->IsOpen()) {
                into.reset();
                return false;
            }
            identity = fileSystem.DirectoryIdentity(*into);
            return fileSystem.ListDirectoryAt(*into, entries).ok();
        };
        ahead.sourceListed =
            open(source, sourceName, ahead.source, ahead.sourceIdentity, ahead.sourceEntries);
        if (destToo) {
            ahead.destListed =
                open(dest, destName, ahead.dest, ahead.destIdentity, ahead.destEntries);
        }
    });
}

void Planner::WaitFor(const Ahead& ahead) {
    signal_->WaitTicking([&ahead] { return ahead.done.load(); },
                         [this] {
                             if (tick_) {
                                 tick_();
                             }
                         });
}

namespace {

// Subfolders listed ahead of the one being planned.
constexpr std::size_t kAhead = 8;

}  // namespace

void Planner::SetExclusions(const ExclusionFilter* filter, ExcludedEntries excluded,
                            std::string relativeTop) {
    filter_ = filter;
    excluded_ = excluded;
    relativeTop_ = std::move(relativeTop);
}

// The walk down both trees: the two paths of open folders and, for each level on them, the
// subfolders still to visit.
struct Planner::Walk {
    struct Pending {
        std::size_t level;  // the level whose subfolders these are
        std::vector<Child> children;
        std::size_t next = 0;
    };

    explicit Walk(FileSystem& fileSystem)
        : source(fileSystem, HandleWindow()), dest(fileSystem, HandleWindow()) {}

    HandlePath source;
    HandlePath dest;
    std::vector<Pending> pending;
};

bool Planner::Plan(std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                   std::shared_ptr<FileHandle> destination, const std::string& destPath,
                   std::int64_t timeResolution, RunPlan& plan) {
    timeResolution_ = timeResolution < 1 ? 1 : timeResolution;
    Walk walk(fileSystem_);
    if (!PlanTop(walk, std::move(source), sourcePath, std::move(destination), destPath, plan)) {
        return true;
    }
    while (!walk.pending.empty()) {
        Walk::Pending& at = walk.pending.back();
        if (at.next == at.children.size()) {
            walk.pending.pop_back();
            if (!walk.pending.empty()) {
                walk.source.Leave();
                walk.dest.Leave();
            }
            continue;
        }
        if (tick_ && !tick_()) {
            return false;
        }
        if (plan.Overlaps()) {
            return true;  // the run is refused: the rest need not be listed
        }
        ListNextAhead(walk);
        const Child child = std::move(at.children[at.next++]);
        const std::size_t index = AddLevel(child, at.level, walk.pending.size(), plan);
        if (EnterLevel(walk, child, plan.levels.back(), plan)) {
            PlanBelow(walk, child, index, plan);
        }
    }
    return true;
}

bool Planner::PlanTop(Walk& walk, std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                      std::shared_ptr<FileHandle> destination, const std::string& destPath,
                      RunPlan& plan) {
    const bool destMissing = !destination || !destination->IsOpen();
    walk.source.Start(source);
    walk.dest.Start(destMissing ? nullptr : destination);
    if (source && source->IsOpen()) {
        plan.NoteSourceFolder(walk.source.CurrentIdentity());
    }
    if (!destMissing) {
        plan.NoteDestinationFolder(walk.dest.CurrentIdentity());
    }

    plan.levels.emplace_back();
    PlannedLevel& top = plan.levels.back();
    top.destCreated = destMissing && createTop_;
    plan.sourceTop = WithSeparator(sourcePath);
    plan.destTop = WithSeparator(destPath);
    plan.relativeTop = relativeTop_;
    if (filter_ != nullptr) {
        plan.excluded.resize(filter_->Size());
        for (std::size_t i = 0; i < filter_->Size(); ++i) {
            plan.excluded[i].pattern = filter_->Text(i);
        }
    }
    paths_.Start(plan.sourceTop, plan.destTop);
    if (!source || !source->IsOpen()) {
        top.failure = LevelFailure::SourceListing;
        top.failureCode = FileEntryList::kSearchFailed;
        return false;
    }
    LevelContext context{top, 0, source, destMissing ? nullptr : destination, {}, {}, {}, {}};
    // The top destination is listed on the pool while this thread lists the source.
    std::shared_ptr<Ahead> topAhead;
    if (!destMissing) {
        FileSystem& fileSystem = fileSystem_;
        topAhead = PostAhead(
            [&fileSystem, destination](Ahead& ahead) {
                ahead.destListed = fileSystem.ListDirectoryAt(*destination, ahead.destEntries).ok();
            },
            AheadSides::DestinationOnly);
        context.ahead = topAhead.get();
    }
    std::vector<Child> children = PlanLevel(context, plan);
    if (plan.levels.front().failure == LevelFailure::None) {
        plan.sourceEmpty = context.sourceListed == 0 && plan.destination != 0;
    }
    walk.pending.push_back(Walk::Pending{0, std::move(children), 0});
    return true;
}

void Planner::ListNextAhead(Walk& walk) {
    // The next subfolders are listed ahead while this one is planned.
    Walk::Pending& at = walk.pending.back();
    for (std::size_t next = at.next; next < at.children.size() && next < at.next + kAhead; ++next) {
        ListAhead(at.children[next], walk.source.Current(), walk.dest.Current());
    }
}

std::size_t Planner::AddLevel(const Child& child, std::size_t parent, std::size_t depth,
                              RunPlan& plan) {
    const std::size_t index = plan.levels.size();
    plan.levels.emplace_back();
    PlannedLevel& level = plan.levels.back();
    level.depth = depth;
    level.parent = parent;
    level.sourceName = child.sourceName;
    level.destName = child.destName;
    level.destCreated = child.destCreated;
    paths_.Enter(level.depth, level.sourceName, level.destName);
    return index;
}

bool Planner::EnterLevel(Walk& walk, const Child& child, PlannedLevel& level, RunPlan& plan) {
    // A link in a subfolder's place is never entered: it fails like a folder that cannot
    // be listed.
    if (child.ahead) {
        WaitFor(*child.ahead);
    }
    const bool sourceEntered = child.ahead
                                   ? walk.source.EnterWith(child.sourceName, child.ahead->source,
                                                           child.ahead->sourceIdentity)
                                   : walk.source.Enter(child.sourceName);
    if (!sourceEntered) {
        level.failure = LevelFailure::SourceListing;
        level.failureCode = FileEntryList::kSearchFailed;
        return false;
    }
    plan.NoteSourceFolder(walk.source.CurrentIdentity());
    if (child.destCreated) {
        walk.dest.EnterMissing(child.destName);
    } else if (!(child.ahead ? walk.dest.EnterWith(child.destName, child.ahead->dest,
                                                   child.ahead->destIdentity)
                             : walk.dest.Enter(child.destName))) {
        walk.source.Leave();
        level.failure = LevelFailure::DestinationListing;
        level.failureCode = FileEntryList::kSearchFailed;
        return false;
    }
    if (!child.destCreated) {
        plan.NoteDestinationFolder(walk.dest.CurrentIdentity());
    }
    // No level is entered whose folder is, by identity, a folder of the other tree's path.
    if (walk.source.Holds(walk.dest.CurrentIdentity()) ||
        walk.dest.Holds(walk.source.CurrentIdentity())) {
        level.failure = LevelFailure::Overlap;
        walk.source.Leave();
        walk.dest.Leave();
        return false;
    }
    return true;
}

void Planner::PlanBelow(Walk& walk, const Child& child, std::size_t index, RunPlan& plan) {
    LevelContext context{plan.levels[index],
                         index,
                         walk.source.Current(),
                         child.destCreated ? nullptr : walk.dest.Current(),
                         {},
                         {},
                         {},
                         {}};
    context.ahead = child.ahead.get();
    std::vector<Child> children = PlanLevel(context, plan);
    walk.pending.push_back(Walk::Pending{index, std::move(children), 0});
}

MirrorOptions Planner::LevelOptions() const {
    return readOptions_();
}

std::vector<Planner::Child> Planner::PlanLevel(LevelContext& context, RunPlan& plan) {
    context.options = LevelOptions();
    ListAndPair(context, plan);
    if (context.level.failure != LevelFailure::None) {
        return {};
    }
    PlanDeletions(context, plan);
    PlanTransfers(context, plan);
    plan.Seal(context.index);
    return Descend(context);
}

void Planner::ListAndPair(LevelContext& context, RunPlan& plan) {
    PlannedLevel& level = context.level;
    Ahead* ahead = context.ahead;
    int sourceCode = FileEntryList::kSearchFailed;
    if (ahead != nullptr && ahead->sourceAhead) {
        sourceCode = context.sourceList.Fill(std::move(ahead->sourceEntries), ahead->sourceListed,
                                             paths_.Source());
    } else if (context.source) {
        sourceCode =
            context.sourceList.ScanDirectoryAt(fileSystem_, *context.source, paths_.Source());
    }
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
        if (ahead != nullptr) {
            WaitFor(*ahead);
        }
        const int destCode =
            ahead != nullptr
                ? context.destList.Fill(std::move(ahead->destEntries), ahead->destListed,
                                        paths_.Dest())
                : context.destList.ScanDirectoryAt(fileSystem_, *context.dest, paths_.Dest());
        if (destCode != FileEntryList::kListed) {
            level.failure = LevelFailure::DestinationListing;
            level.failureCode = destCode;
            return;
        }
    }
    LeaveOut(context, plan);
    plan.destination += static_cast<std::uint64_t>(context.destList.count());
    context.sourceListed = context.sourceList.count();

    context.sourceList.ResetCursor();
    while (const FileEntry* entry = context.sourceList.NextEntry()) {
        if (entry->IsDirectory()) {
            context.subfolders.push_back(entry);
        }
    }
    MatchOptions match{context.options.caseSensitive != 0, context.options.compareSize != 0,
                       timeResolution_,
                       context.options.copyOlder != 0 ? TimeRule::Differs : TimeRule::Newer};
    MatchEntries(context.sourceList, context.destList, match);
    KeepPartnersOfVanished(context, match.caseSensitive);
}

void Planner::LeaveOut(LevelContext& context, RunPlan& plan) {
    const bool atTop = context.index == 0 && relativeTop_.empty();
    const bool filtering = filter_ != nullptr && !filter_->Empty();
    std::string folder;
    if (filtering) {
        const std::string relative =
            ExclusionFilter::RelativeFolder(relativeTop_, plan.sourceTop, paths_.Source());
        folder = filter_->PrepareFolder(relative);
    }
    auto kind = [](const FileEntry& entry) {
        return entry.IsDirectory() ? EntryKind::Directory : EntryKind::File;
    };
    // A source entry whose place at the destination is a protected folder is not mirrored
    // either: that would fill or empty the folder.
    context.sourceList.ResetCursor();
    while (const FileEntry* entry = context.sourceList.NextEntry()) {
        if (ExclusionFilter::IsProtected(entry->name, atTop)) {
            plan.ownFolderInSource =
                plan.ownFolderInSource || (atTop && ExclusionFilter::IsOwnFolder(entry->name));
            context.sourceList.RemoveCurrent();
            continue;
        }
        if (filtering) {
            const std::size_t by = filter_->Match(folder, entry->name, kind(*entry));
            if (by != ExclusionFilter::kNone) {
                ++plan.excluded[by].source;
                context.sourceList.RemoveCurrent();
            }
        }
    }
    context.destList.ResetCursor();
    while (const FileEntry* entry = context.destList.NextEntry()) {
        if (ExclusionFilter::IsProtected(entry->name, atTop)) {
            context.destList.RemoveCurrent();
            continue;
        }
        if (filtering) {
            const std::size_t by = filter_->Match(folder, entry->name, kind(*entry));
            if (by != ExclusionFilter::kNone) {
                ++plan.excluded[by].destination;
                // Deleted ones stay in the list: unpaired, they are deleted as excess.
                if (excluded_ == ExcludedEntries::Kept) {
                    context.destList.RemoveCurrent();
                }
            }
        }
    }
}

void Planner::KeepPartnersOfVanished(LevelContext& context, bool caseSensitive) {
    const std::vector<std::string>& vanished = context.sourceList.listing().Vanished();
    if (vanished.empty()) {
        return;
    }
    // What such an entry was is unknown: every destination entry it might have paired with stays.
    context.level.incomplete = true;
    auto key = [caseSensitive](std::string_view name) {
        return caseSensitive ? std::string(name) : FoldLetterCase(name);
    };
    std::unordered_set<std::string> names;
    for (const std::string& name : vanished) {
        names.insert(key(name));
    }
    context.destList.ResetCursor();
    while (const FileEntry* entry = context.destList.NextEntry()) {
        if (names.count(key(entry->name)) != 0) {
            context.destList.RemoveCurrent();
        }
    }
}

void Planner::PlanDeletions(LevelContext& context, RunPlan& plan) {
    // Hashes of the source's folded names, only for a level that deletes anything. A collision
    // only leaves a deletion unchecked, as every deletion was before.
    std::unordered_set<std::size_t> sourceNames;
    const std::hash<std::string> hash;
    if (context.destList.count() > 0) {
        sourceNames.reserve(context.sourceList.listing().size());
        for (const FileEntry& entry : context.sourceList.listing()) {
            sourceNames.insert(hash(FoldLetterCase(entry.name)));
        }
    }
    context.destList.ResetCursor();
    while (const FileEntry* entry = context.destList.NextEntry()) {
        PlannedAction action;
        action.sourceAbsent = sourceNames.count(hash(FoldLetterCase(entry->name))) == 0;
        if (entry->IsDirectory()) {
            action.kind = static_cast<std::uint8_t>(ActionKind::DeleteDirectory);
            const std::string name(entry->name);
            // The folder the run tries to remove and every folder the removal would enter are
            // ones the run touches; the first also when it is a mount point, not crossed.
            {
                const FileHandle top = fileSystem_.OpenSubdirectory(*context.dest, name);
                if (top.IsOpen()) {
                    plan.NoteDestinationFolder(fileSystem_.DirectoryIdentity(top));
                }
            }
            action.amount = CountTreeAt(
                fileSystem_, *context.dest, name, [this, &plan](const FileHandle& folder) {
                    plan.NoteDestinationFolder(fileSystem_.DirectoryIdentity(folder));
                });
            plan.destination += action.amount;
        } else {
            action.kind = static_cast<std::uint8_t>(ActionKind::Delete);
        }
        // A copy an interrupted run left behind is deleted as excess, but is none of the user's
        // entries: a run repairing after a crash or a power loss is not a mass deletion.
        if (!entry->IsDirectory() && IsTemporaryFileName(entry->name)) {
            --plan.destination;
        } else {
            plan.deletions += 1 + action.amount;
        }
        ++plan.actions;
        plan.Add(context.index, action, entry->name);
    }
}

void Planner::PlanTransfers(LevelContext& context, RunPlan& plan) {
    context.sourceList.ResetCursor();
    while (const FileEntry* entry = context.sourceList.NextEntry()) {
        PlannedAction action;
        action.kind = static_cast<std::uint8_t>(entry->IsDirectory() ? ActionKind::CreateDirectory
                                                                     : ActionKind::Copy);
        action.amount = entry->IsDirectory() ? 0 : entry->size;
        action.listedSeconds = entry->lastWrite;
        action.listedNanoseconds = entry->lastWriteNanoseconds;
        action.sharedTarget = entry->TargetClashes();
        plan.bytes += action.amount;
        ++plan.actions;
        plan.Add(context.index, action, entry->name, context.sourceList.PartnerName(*entry));
    }
}

std::vector<Planner::Child> Planner::Descend(LevelContext& context) {
    std::vector<Child> children;
    if (context.options.skipSubfolders != 0) {
        return children;
    }
    children.reserve(context.subfolders.size());
    for (const FileEntry* entry : context.subfolders) {
        const std::string_view partner = context.sourceList.PartnerName(*entry);
        Child child;
        child.sourceName = entry->name;
        child.destName = partner.empty() ? entry->name : partner;
        child.destCreated = !entry->IsRemoved();
        children.push_back(std::move(child));
    }
    return children;
}

}  // namespace vandrel

#include "engine/Planner.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/PathText.h"
#include "engine/EntryMatcher.h"
#include "engine/FileEntryList.h"
#include "engine/HandlePath.h"
#include "engine/PlatformLimits.h"
#include "engine/RunSignal.h"
#include "engine/SubfolderList.h"
#include "engine/TreeRemoval.h"
#include "engine/WorkerPool.h"

namespace vandrel {
namespace {

// Listings ahead a woken pool thread is expected to make: waking a thread costs more than
// the listing of a small folder.
constexpr std::size_t kListingsAThread = 8;

// How long the planning thread waits for a listing under way on the pool before it sleeps.
constexpr auto kSpinForListing = std::chrono::microseconds(50);

// Files kept on each side as candidates for a move elsewhere in the run at most.
constexpr std::size_t kMoveFiles = 65536;
// Folders likewise; each costs more than a file, and a move of many folders is one of their
// parent.
constexpr std::size_t kMoveFolderCandidates = 16384;
// Removed folders counted at the end of the walk at most, each holding its parent folder open.
constexpr std::size_t kDeferredCounts = 64;

}  // namespace

// A subfolder's two folders opened and listed ahead by a pool thread.
struct Planner::Ahead {
    Ahead() = default;
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead() {
        if (held) {
            held->fetch_sub(1);
        }
    }

    std::shared_ptr<FileHandle> source;
    std::shared_ptr<FileHandle> dest;
    std::string sourceIdentity;
    std::string destIdentity;
    DirectoryListing sourceEntries;
    DirectoryListing destEntries;
    bool sourceListed = false;
    bool destListed = false;
    FileError sourceError;  // why the folder could not be opened or listed
    FileError destError;
    bool sourceAhead = true;  // false: only the destination was listed ahead
    // The listing to make, held until a thread takes it: a pool thread, or the planning thread
    // when it needs the listing before any pool thread started it.
    std::function<void(Ahead&)> work;
    std::atomic<bool> taken{false};
    // Both folders listed, and CopyFolderMetadata would change nothing on the destination.
    bool metadataMatches = false;
    std::atomic<bool> done{false};
    // The planner's count of listings ahead that hold their folders open, this one among them
    // until it goes: made, it keeps them open until its level is planned.
    std::shared_ptr<std::atomic<int>> held;
};

// A subfolder to descend into: the source entry's name, the destination name it is mirrored
// to, and whether this level's plan creates that destination folder.
struct Planner::Child {
    std::string sourceName;
    std::string destName;
    // The destination folder's name while the plan lists it, when that is another: a folder
    // the run moves into place from its old name.
    std::string planDestName;
    bool destCreated = false;
    std::shared_ptr<Ahead> ahead;  // its listings, when made ahead
};

// A level's subfolders still to visit, and the listings made of them ahead, by position.
struct Planner::Subfolders {
    SubfolderList list;
    std::unordered_map<std::size_t, std::shared_ptr<Ahead>> aheads;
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
    // The level's new source folders that take a folder it would delete, by name: their
    // listings of both folders, handed to their levels, and the old folder's name.
    std::unordered_map<std::string, std::shared_ptr<Ahead>> listedNew;
    struct FolderMove {
        std::string oldName;
        std::size_t fromLevel = 0;  // the level whose destination folder holds it
        FileTime lastWrite;         // the old folder's own, as listed
    };
    std::unordered_map<std::string, FolderMove> folderMoves;
    std::unordered_set<std::string> movedOld;
    // Folded names of every destination entry of the level, made when a move is looked for.
    std::unordered_set<std::string> destNames;
    // Folders the level deletes that a creation earlier in the run moves away, and the others
    // as FindMovesAtCreation saw them, kept for a creation later in the run.
    std::unordered_set<std::string> movedAtCreation;
    std::unordered_map<std::string, FolderCandidates::Candidate> deletedFolders;
};

Planner::Planner(FileSystem& fileSystem, ReadOptions readOptions, Tick tick, WorkerPool* pool)
    : fileSystem_(fileSystem),
      readOptions_(std::move(readOptions)),
      tick_(std::move(tick)),
      pool_(pool != nullptr && pool->Size() > 0 ? pool : nullptr),
      signal_(std::make_shared<RunSignal>()),
      inFlight_(std::make_shared<std::atomic<int>>(0)),
      held_(std::make_shared<std::atomic<int>>(0)),
      oldFiles_(kMoveFiles),
      newFiles_(kMoveFiles),
      oldFolders_(kMoveFolderCandidates),
      newFolders_(kMoveFolderCandidates) {
    // Each listing ahead holds two folders open until its level is planned.
    const std::size_t spare = OpenFileLimit() > 160 ? (OpenFileLimit() - 128) / 4 : 0;
    const std::size_t wanted = pool_ != nullptr ? 16 * static_cast<std::size_t>(pool_->Size()) : 0;
    maxInFlight_ = static_cast<int>(spare < wanted ? spare : wanted);
}

Planner::~Planner() {
    // Waits for listings still under way: they hold the folders' handles.
    std::unique_lock lock(signal_->mutex);
    signal_->changed.wait(lock, [this] { return inFlight_->load() == 0; });
}

std::shared_ptr<Planner::Ahead> Planner::MakeAhead(std::function<void(Ahead&)> work,
                                                   AheadSides sides) {
    if (pool_ == nullptr || held_->load() >= maxInFlight_) {
        return nullptr;
    }
    auto ahead = std::make_shared<Ahead>();
    held_->fetch_add(1);
    ahead->held = held_;
    ahead->sourceAhead = sides == AheadSides::Both;
    ahead->work = std::move(work);
    inFlight_->fetch_add(1);
    return ahead;
}

void Planner::PostAheads(std::vector<std::shared_ptr<Ahead>> group) {
    if (group.empty()) {
        return;
    }
    // A few threads take the group's listings in order, each the next one nobody took, so
    // the listings the planning thread needs first are made side by side, not one after
    // another on a single thread.
    struct Shared {
        std::vector<std::shared_ptr<Ahead>> group;
        std::atomic<std::size_t> next{0};
    };
    auto shared = std::make_shared<Shared>();
    shared->group = std::move(group);
    const std::size_t threads = std::min<std::size_t>(
        pool_->Size(), (shared->group.size() + kListingsAThread - 1) / kListingsAThread);
    for (std::size_t i = 0; i < threads; ++i) {
        // Not posted (no thread): the planning thread makes each listing when it gets there.
        (void)pool_->Post([shared, signal = signal_, inFlight = inFlight_] {
            for (std::size_t at = shared->next++; at < shared->group.size(); at = shared->next++) {
                RunAhead(*shared->group[at], *signal, *inFlight);
            }
        });
    }
}

void Planner::RunAhead(Ahead& ahead, RunSignal& signal, std::atomic<int>& inFlight) {
    if (ahead.taken.exchange(true)) {
        return;
    }
    ahead.work(ahead);
    ahead.work = nullptr;  // lets the parent folders' handles go
    signal.Notify([&ahead, &inFlight] {
        ahead.done.store(true);
        inFlight.fetch_sub(1);
    });
}

bool Planner::ListAhead(Subfolders& subfolders, std::size_t index,
                        const std::shared_ptr<FileHandle>& source,
                        const std::shared_ptr<FileHandle>& dest) {
    if (!source || subfolders.aheads.count(index) != 0) {
        return true;
    }
    const SubfolderList& list = subfolders.list;
    const bool destToo = !list.DestCreated(index) && dest != nullptr;
    const std::string_view planDest = list.PlanDestName(index);
    FileSystem& fileSystem = fileSystem_;
    std::shared_ptr<Ahead> made = MakeAhead(
        [&fileSystem, source, dest, destToo, sourceName = std::string(list.SourceName(index)),
         destName = std::string(planDest.empty() ? list.DestName(index) : planDest)](Ahead& ahead) {
            auto open = [&fileSystem](const std::shared_ptr<FileHandle>& parent,
                                      const std::string& name, std::shared_ptr<FileHandle>& into,
                                      std::string& identity, DirectoryListing& entries,
                                      FileError& error) {
                into = std::make_shared<FileHandle>(fileSystem.OpenSubdirectory(*parent, name));
                if (!into->IsOpen()) {
                    error = into->Error();
                    into.reset();
                    return false;
                }
                identity = fileSystem.DirectoryIdentity(*into);
                error = fileSystem.ListDirectoryAt(*into, entries);
                return error.ok();
            };
            ahead.sourceListed = open(source, sourceName, ahead.source, ahead.sourceIdentity,
                                      ahead.sourceEntries, ahead.sourceError);
            if (destToo) {
                ahead.destListed = open(dest, destName, ahead.dest, ahead.destIdentity,
                                        ahead.destEntries, ahead.destError);
            }
            ahead.metadataMatches = ahead.sourceListed && ahead.destListed &&
                                    fileSystem.FolderMetadataMatches(*ahead.source, *ahead.dest);
        });
    if (!made) {
        return false;
    }
    subfolders.aheads.emplace(index, std::move(made));
    return true;
}

void Planner::WaitFor(Ahead& ahead) {
    // One that no thread has started yet is made here rather than waited for.
    RunAhead(ahead, *signal_, *inFlight_);
    // A listing another thread is making ends within microseconds: sleeping for it would cost
    // a wake-up on both threads, which is more than the listing of a small folder.
    const auto until = std::chrono::steady_clock::now() + kSpinForListing;
    while (!ahead.done.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
    }
    signal_->WaitTicking([&ahead] { return ahead.done.load(); },
                         [this] {
                             if (tick_) {
                                 tick_();
                             }
                         });
}

namespace {

// Subfolders listed ahead of the one being planned, handed to the pool a group at a time: one
// thread lists a group in turn, so that waking a thread, which costs more than listing a small
// folder, is shared by several.
constexpr std::size_t kAhead = 128;
constexpr std::size_t kAheadGroup = 32;

// Folders of one level compared for a move at most, on each side: each holds its folder open
// until its level is planned.
constexpr std::size_t kMoveFolders = 32;
constexpr std::size_t kNoCandidate = static_cast<std::size_t>(-1);

bool SameTime(const FileEntry& a, const FileEntry& b, std::int64_t step) {
    return !TimesCallForCopy({a.lastWrite, a.lastWriteNanoseconds, true},
                             {b.lastWrite, b.lastWriteNanoseconds, true}, step, TimeRule::Differs);
}

// True when two folders hold the same entries by name and kind, their files of the same size
// and write time. Only the folders' own entries are compared, the listing each of their
// levels needs anyway: what differs further down is mirrored as in any paired folder. A folder
// of folders alone has only its names to show, so there the folders' write times (which the
// mirror gives its copies) must be the same as well.
bool SameEntries(const DirectoryListing& a, const DirectoryListing& b, std::int64_t step) {
    if (a.empty() || a.size() != b.size() || !a.Vanished().empty() || !b.Vanished().empty()) {
        return false;
    }
    std::unordered_map<std::string_view, const FileEntry*> byName;
    byName.reserve(b.size());
    for (const FileEntry& entry : b) {
        byName.emplace(entry.name, &entry);
    }
    constexpr std::uint32_t kKind = kAttributeDirectory | kAttributeReparsePoint;
    bool anyFile = false;
    bool folderTimesSame = true;
    for (const FileEntry& entry : a) {
        const auto found = byName.find(entry.name);
        if (found == byName.end() ||
            ((found->second->attributes ^ entry.attributes) & kKind) != 0) {
            return false;
        }
        if (entry.IsDirectory()) {
            folderTimesSame = folderTimesSame && SameTime(entry, *found->second, step);
            continue;
        }
        anyFile = true;
        if (entry.size != found->second->size || !SameTime(entry, *found->second, step)) {
            return false;
        }
    }
    return anyFile || folderTimesSame;
}

// A file, not a link, of which a move may be made.
bool MayMove(const FileEntry& entry) {
    return !entry.IsDirectory() && (entry.attributes & kAttributeReparsePoint) == 0;
}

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
        Subfolders children;
        std::size_t next = 0;
        std::size_t posted = 0;  // the first child not yet given to a listing ahead
        // The plan's counts before the level was planned.
        std::uint64_t actions = 0;
        std::uint64_t bytes = 0;
        std::uint64_t copies = 0;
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
        if (at.next == at.children.list.size()) {
            // Everything below the level is planned: a part of the tree that needs nothing
            // keeps no place in the plan.
            NoteCreatedTree(at.level, plan, at.actions, at.bytes, at.copies);
            if (at.level > 0 && !plan.levels[at.level].busy) {
                plan.levels.resize(at.level);
            }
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
        const Child child = TakeChild(at.children, at.next++);
        const std::size_t index = AddLevel(child, at.level, walk.pending.size(), plan);
        if (EnterLevel(walk, child, plan.levels.back(), plan)) {
            PlanBelow(walk, child, index, plan);
        } else {
            MarkBusy(index, plan);
        }
    }
    CountDeferred(plan);
    return true;
}

bool Planner::PlanTop(Walk& walk, std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                      std::shared_ptr<FileHandle> destination, const std::string& destPath,
                      RunPlan& plan) {
    const bool destMissing = !destination || !destination->IsOpen();
    sourceTop_ = source;
    destTop_ = destMissing ? nullptr : destination;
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
        top.error = source ? source->Error() : FileError();
        return false;
    }
    LevelContext context{top, 0,       source, destMissing ? nullptr : destination,
                         {},  {},      {},     {},
                         0,   nullptr, {},     {},
                         {},  {},      {},     {}};
    // The top destination is listed on the pool while this thread lists the source.
    std::shared_ptr<Ahead> topAhead;
    if (!destMissing) {
        FileSystem& fileSystem = fileSystem_;
        topAhead = MakeAhead(
            [&fileSystem, destination](Ahead& ahead) {
                ahead.destError = fileSystem.ListDirectoryAt(*destination, ahead.destEntries);
                ahead.destListed = ahead.destError.ok();
            },
            AheadSides::DestinationOnly);
        if (topAhead) {
            PostAheads({topAhead});
        }
        context.ahead = topAhead.get();
    }
    Subfolders children = PlanLevel(context, plan);
    if (plan.levels.front().failure == LevelFailure::None) {
        plan.sourceEmpty = context.sourceListed == 0 && plan.destination != 0;
    }
    walk.pending.push_back(Walk::Pending{0, std::move(children), 0, 0});
    return true;
}

void Planner::ListNextAhead(Walk& walk) {
    // The next subfolders are listed ahead while this one is planned, a group once a group's
    // worth of them is taken.
    Walk::Pending& at = walk.pending.back();
    at.posted = at.posted < at.next ? at.next : at.posted;
    const std::size_t count = at.children.list.size();
    if (at.posted == count || at.posted - at.next > kAhead - kAheadGroup) {
        return;
    }
    const std::shared_ptr<FileHandle> source = walk.source.Current();
    const std::shared_ptr<FileHandle> dest = walk.dest.Current();
    std::vector<std::shared_ptr<Ahead>> group;
    for (; at.posted < count && at.posted < at.next + kAhead; ++at.posted) {
        const bool listedAlready = at.children.aheads.count(at.posted) != 0;
        if (!ListAhead(at.children, at.posted, source, dest)) {
            break;  // too many folders held open: later
        }
        if (!listedAlready) {
            if (const auto made = at.children.aheads.find(at.posted);
                made != at.children.aheads.end()) {
                group.push_back(made->second);
            }
        }
        if (group.size() == kAheadGroup) {
            PostAheads(std::move(group));
            group.clear();
        }
    }
    PostAheads(std::move(group));
}

Planner::Child Planner::TakeChild(Subfolders& subfolders, std::size_t index) {
    Child child;
    child.sourceName = subfolders.list.SourceName(index);
    child.destName = subfolders.list.DestName(index);
    child.planDestName = subfolders.list.PlanDestName(index);
    child.destCreated = subfolders.list.DestCreated(index);
    if (const auto ahead = subfolders.aheads.find(index); ahead != subfolders.aheads.end()) {
        child.ahead = std::move(ahead->second);
        subfolders.aheads.erase(ahead);
    }
    return child;
}

std::size_t Planner::AddLevel(const Child& child, std::size_t parent, std::size_t depth,
                              RunPlan& plan) {
    const std::size_t index = plan.levels.size();
    plan.levels.emplace_back();
    PlannedLevel& level = plan.levels.back();
    level.depth = static_cast<std::uint32_t>(depth);
    level.parent = parent;
    level.SetNames(child.sourceName, child.destName);
    level.destCreated = child.destCreated;
    paths_.Enter(level.depth, child.sourceName, child.destName);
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
        level.error = child.ahead ? child.ahead->sourceError : walk.source.EnterError();
        return false;
    }
    plan.NoteSourceFolder(walk.source.CurrentIdentity());
    const std::string& destName = child.planDestName.empty() ? child.destName : child.planDestName;
    if (child.destCreated) {
        walk.dest.EnterMissing(child.destName);
    } else if (!(child.ahead
                     ? walk.dest.EnterWith(destName, child.ahead->dest, child.ahead->destIdentity)
                     : walk.dest.Enter(destName))) {
        walk.source.Leave();
        level.failure = LevelFailure::DestinationListing;
        level.failureCode = FileEntryList::kSearchFailed;
        level.error = child.ahead ? child.ahead->destError : walk.dest.EnterError();
        return false;
    }
    if (!child.destCreated) {
        plan.NoteDestinationFolder(walk.dest.CurrentIdentity());
    }
    // A folder the level creates or moves into place is done by the act phase anyway.
    if (child.destCreated || !child.planDestName.empty() ||
        !(child.ahead
              ? child.ahead->metadataMatches
              : fileSystem_.FolderMetadataMatches(*walk.source.Current(), *walk.dest.Current()))) {
        MarkBusy(plan.levels.size() - 1, plan);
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
    const std::uint64_t actions = plan.actions;
    const std::uint64_t bytes = plan.bytes;
    const std::uint64_t copies = plan.copies;
    LevelContext context{plan.levels[index],
                         index,
                         walk.source.Current(),
                         child.destCreated ? nullptr : walk.dest.Current(),
                         {},
                         {},
                         {},
                         {},
                         0,
                         child.ahead.get(),
                         {},
                         {},
                         {},
                         {},
                         {},
                         {}};
    Subfolders children = PlanLevel(context, plan);
    const PlannedLevel& level = plan.levels[index];
    if (level.failure != LevelFailure::None || level.incomplete || level.batchCount != 0) {
        MarkBusy(index, plan);
    }
    walk.pending.push_back(Walk::Pending{index, std::move(children), 0, 0, actions, bytes, copies});
}

void Planner::MarkBusy(std::size_t index, RunPlan& plan) {
    // Up to the first level that knows already; the top is always acted on.
    while (index > 0 && !plan.levels[index].busy) {
        plan.levels[index].busy = true;
        index = plan.levels[index].parent;
    }
}

MirrorOptions Planner::LevelOptions() const {
    return readOptions_();
}

Planner::Subfolders Planner::PlanLevel(LevelContext& context, RunPlan& plan) {
    context.options = LevelOptions();
    ListAndPair(context, plan);
    if (context.level.failure != LevelFailure::None) {
        return {};
    }
    if (const auto created =
            newFolderByPlace_.find({context.level.parent, std::string(context.level.DestName())});
        context.level.destCreated && created != newFolderByPlace_.end()) {
        // Its digest from the listing its level makes anyway, unless a deletion needed it first.
        if (newFolders_.At(created->second).digest == 0) {
            newFolders_.SetDigest(
                created->second,
                FolderCandidates::Digest(context.sourceList.listing(), timeResolution_));
        }
        FolderCandidates::Candidate& candidate = newFolders_.At(created->second);
        candidate.foldersFirst = newFolders_.Size();
        candidate.filesFirst = newFiles_.Size();
        candidate.movesFirst = plan.moves.size();
        if (candidate.taken && !Superseded()) {
            superseded_ = context.index;
        }
        newFolderAt_[context.index] = created->second;
        newFolderByPlace_.erase(created);
    }
    FindFolderMoves(context, plan);
    FindMovesAtCreation(context, plan);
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
        level.error = ahead != nullptr && ahead->sourceAhead ? ahead->sourceError
                                                             : context.sourceList.ListingError();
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
            level.error = ahead != nullptr ? ahead->destError : context.destList.ListingError();
            return;
        }
    }
    LeaveOut(context, plan);
    plan.destination += static_cast<std::uint64_t>(context.destList.count());
    for (const FileEntry& entry : context.destList.listing()) {
        if (!entry.IsRemoved() && !entry.IsDirectory() && !IsTemporaryFileName(entry.name)) {
            ++plan.destinationFiles;
        }
    }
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
        // What an interrupted run left behind is the program's own, never the user's: a pattern
        // such as `*.tmp` does not keep it.
        if (filtering && !IsTemporaryFileName(entry->name)) {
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
        if (entry->IsDirectory() && context.movedOld.count(std::string(entry->name)) != 0) {
            continue;  // moved into a new folder's place by the transfers
        }
        if (MayMove(*entry) && !IsTemporaryFileName(entry->name)) {
            const std::size_t found =
                newFiles_.Empty() ? MoveCandidates::kNone : FindFileMove(newFiles_, *entry);
            if (found != MoveCandidates::kNone) {
                // A new file an earlier level would copy: moved there from here instead.
                const MoveCandidates::Candidate& taken = newFiles_.Take(found);
                PlannedMove move;
                move.fromLevel = context.index;
                move.toLevel = taken.level;
                move.expected.size = entry->size;
                move.expected.lastWrite =
                    FileTime{entry->lastWrite, entry->lastWriteNanoseconds, true};
                plan.passedOver.emplace(taken.level, taken.name);
                plan.bytes -= taken.size;
                --plan.copies;  // a new file, so never a replacement
                PlannedAction action;
                action.kind = static_cast<std::uint8_t>(ActionKind::Move);
                action.amount = plan.moves.size();
                action.listedSeconds = taken.lastWrite.seconds;
                action.listedNanoseconds = taken.lastWrite.nanoseconds;
                plan.moves.push_back(std::move(move));
                plan.Add(context.index, action, taken.name, entry->name);
                continue;
            }
        }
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
            const auto seen = context.deletedFolders.find(name);
            std::uint64_t files = 0;
            // A folder that may still turn out moved is counted once the walk is done, when it
            // still is a deletion: a moved one is walked as its new level's tree instead.
            if (seen != context.deletedFolders.end() && deferredCounts_.size() < kDeferredCounts &&
                !oldFolders_.Full()) {
                action.amount = 0;
                deferredCounts_.push_back(
                    DeferredCount{context.index, name, context.dest, oldFolders_.Size()});
            } else {
                action.amount = CountRemoved(*context.dest, name, plan, files);
                plan.destination += action.amount;
                plan.destinationFiles += files;
            }
            if (context.movedAtCreation.count(name) != 0) {
                // Moved away by a creation earlier in the run: no deletion, unless the move
                // cannot reach it.
                plan.Add(context.index, action, entry->name);
                continue;
            }
            if (seen != context.deletedFolders.end()) {
                seen->second.entries = action.amount;
                seen->second.files = files;
                (void)oldFolders_.Add(std::move(seen->second));
            }
        } else {
            action.kind = static_cast<std::uint8_t>(ActionKind::Delete);
        }
        // A copy an interrupted run left behind is deleted as excess, but is none of the user's
        // entries: a run repairing after a crash or a power loss is not a mass deletion.
        if (!entry->IsDirectory() && IsTemporaryFileName(entry->name)) {
            --plan.destination;
        } else {
            plan.deletions += 1 + action.amount;
            if (MayMove(*entry)) {
                oldFiles_.Add(context.index, entry->name, entry->size,
                              FileTime{entry->lastWrite, entry->lastWriteNanoseconds, true});
            }
        }
        ++plan.actions;
        ++plan.deletionActions;
        plan.Add(context.index, action, entry->name);
    }
}

namespace {

// The one of `matches` (places in `others`) to take: the only one, or else the only one of
// `name`; none when several remain.
std::size_t OneMatch(const std::vector<std::size_t>& matches, const std::vector<std::string>& names,
                     const std::string& name) {
    constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
    if (matches.size() == 1) {
        return matches.front();
    }
    std::size_t found = kNoMatch;
    for (const std::size_t at : matches) {
        if (names[at] == name) {
            if (found != kNoMatch) {
                return kNoMatch;
            }
            found = at;
        }
    }
    return found;
}

std::uint64_t Less(std::uint64_t value, std::uint64_t by) {
    return value > by ? value - by : 0;
}

}  // namespace

std::shared_ptr<FileHandle> Planner::OpenPlannedFolder(const RunPlan& plan, std::size_t level,
                                                       bool source) const {
    std::vector<std::string_view> names;
    for (std::size_t at = level; at < plan.levels.size() && plan.levels[at].depth > 0;
         at = plan.levels[at].parent) {
        names.push_back(source ? plan.levels[at].SourceName() : plan.levels[at].DestName());
    }
    std::shared_ptr<FileHandle> folder = source ? sourceTop_ : destTop_;
    for (auto name = names.rbegin(); name != names.rend() && folder; ++name) {
        folder =
            std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(*folder, std::string(*name)));
        if (!folder->IsOpen()) {
            folder.reset();
        }
    }
    return folder;
}

std::uint64_t Planner::CountRemoved(const FileHandle& parent, const std::string& name,
                                    RunPlan& plan, std::uint64_t& files) {
    // The folder the run tries to remove and every folder the removal would enter are ones the
    // run touches.
    std::uint64_t folders = 0;
    const std::uint64_t entries =
        CountTreeAt(fileSystem_, parent, name, [this, &plan, &folders](const FileHandle& folder) {
            ++folders;
            plan.NoteDestinationFolder(fileSystem_.DirectoryIdentity(folder));
        });
    // The folders below the removed one are the entries that are not files.
    const std::uint64_t below = folders > 0 ? folders - 1 : 0;
    files = entries > below ? entries - below : 0;
    return entries;
}

void Planner::CountDeferred(RunPlan& plan) {
    for (const DeferredCount& deferred : deferredCounts_) {
        if (oldFolders_.At(deferred.candidate).taken) {
            continue;
        }
        std::uint64_t files = 0;
        const std::uint64_t entries = CountRemoved(*deferred.parent, deferred.name, plan, files);
        plan.destination += entries;
        plan.destinationFiles += files;
        plan.deletions += entries;
        plan.removedContents.emplace(std::make_pair(deferred.level, deferred.name), entries);
    }
    deferredCounts_.clear();
}

void Planner::NoteCreatedTree(std::size_t level, RunPlan& plan, std::uint64_t actions,
                              std::uint64_t bytes, std::uint64_t copies) {
    const auto created = newFolderAt_.find(level);
    if (created == newFolderAt_.end()) {
        return;
    }
    FolderCandidates::Candidate& candidate = newFolders_.At(created->second);
    candidate.actions = Less(plan.actions, actions);
    candidate.bytes = Less(plan.bytes, bytes);
    candidate.copies = Less(plan.copies, copies);
    newFolderAt_.erase(created);
    candidate.planned = true;
    candidate.foldersEnd = newFolders_.Size();
    candidate.filesEnd = newFiles_.Size();
    candidate.movesInside = plan.moves.size() != candidate.movesFirst;
    if (superseded_ == level) {
        superseded_ = static_cast<std::size_t>(-1);
    }
    if (candidate.taken) {
        // Moved here by a deletion planned before its tree: that tree is planned again.
        plan.actions = Less(plan.actions, candidate.actions);
        plan.bytes = Less(plan.bytes, candidate.bytes);
        plan.copies = Less(plan.copies, candidate.copies);
    }
}

void Planner::FindFolderMoves(LevelContext& context, RunPlan& plan) {
    // Without the descent a moved folder would not be mirrored inside.
    if (context.options.skipSubfolders != 0 || Superseded()) {
        return;
    }
    struct Side {
        std::string name;
        std::shared_ptr<Ahead> listed;
        std::vector<std::size_t> matches;
        std::size_t candidate = kNoCandidate;  // an earlier level's old folder
        FileTime lastWrite;
    };
    std::vector<Side> olds;
    if (context.dest) {
        context.destList.ResetCursor();
        while (const FileEntry* entry = context.destList.NextEntry()) {
            if (entry->IsDirectory() && olds.size() < kMoveFolders) {
                olds.push_back(Side{std::string(entry->name),
                                    nullptr,
                                    {},
                                    kNoCandidate,
                                    FileTime{entry->lastWrite, entry->lastWriteNanoseconds, true}});
            }
        }
    }
    if (olds.empty() && oldFolders_.Empty()) {
        return;
    }
    if (context.dest) {
        for (const FileEntry& entry : context.destList.listing()) {
            context.destNames.insert(FoldLetterCase(entry.name));
        }
    }
    std::vector<Side> news;
    for (const FileEntry* entry : context.subfolders) {
        // Still in the list: a folder the level creates, where no destination entry stands.
        if (!entry->IsRemoved() && !entry->TargetClashes() && news.size() < kMoveFolders &&
            context.destNames.count(FoldLetterCase(entry->name)) == 0) {
            news.push_back(Side{std::string(entry->name), nullptr, {}, kNoCandidate, {}});
        }
    }
    if (news.empty()) {
        return;
    }
    auto list = [this](const FileHandle& parent, const std::string& name,
                       std::shared_ptr<FileHandle>& into, std::string& identity,
                       DirectoryListing& entries) {
        into = std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(parent, name));
        if (!into->IsOpen()) {
            into.reset();
            return false;
        }
        identity = fileSystem_.DirectoryIdentity(*into);
        return fileSystem_.ListDirectoryAt(*into, entries).ok();
    };
    auto made = [] {
        auto listed = std::make_shared<Ahead>();
        listed->taken.store(true);
        listed->done.store(true);
        return listed;
    };
    for (Side& old : olds) {
        auto listed = made();
        // A folder another file system is mounted on is never moved, as it is never removed.
        if (list(*context.dest, old.name, listed->dest, listed->destIdentity,
                 listed->destEntries) &&
            !fileSystem_.IsMountPoint(*context.dest, *listed->dest)) {
            old.listed = std::move(listed);
        }
    }
    const std::size_t local = olds.size();
    std::unordered_set<std::size_t> remote;
    for (Side& created : news) {
        created.listed = made();
        created.listed->sourceListed =
            list(*context.source, created.name, created.listed->source,
                 created.listed->sourceIdentity, created.listed->sourceEntries);
        if (!created.listed->sourceListed) {
            continue;
        }
        // Folders an earlier level deletes with entries of the same digest, opened again from
        // the top: still the folder planned, and no mount point.
        const std::uint64_t digest =
            FolderCandidates::Digest(created.listed->sourceEntries, timeResolution_);
        for (const std::size_t at : oldFolders_.Find(digest)) {
            if (olds.size() >= local + kMoveFolders || !remote.insert(at).second) {
                continue;
            }
            const FolderCandidates::Candidate& candidate = oldFolders_.At(at);
            const std::shared_ptr<FileHandle> parent =
                OpenPlannedFolder(plan, candidate.level, false);
            auto listed = made();
            if (parent &&
                list(*parent, candidate.name, listed->dest, listed->destIdentity,
                     listed->destEntries) &&
                listed->destIdentity == candidate.identity &&
                !fileSystem_.IsMountPoint(*parent, *listed->dest)) {
                olds.push_back(
                    Side{candidate.name, std::move(listed), {}, at, candidate.lastWrite});
            }
        }
    }
    for (std::size_t n = 0; n < news.size(); ++n) {
        for (std::size_t o = 0; o < olds.size(); ++o) {
            if (news[n].listed->sourceListed && olds[o].listed &&
                SameEntries(news[n].listed->sourceEntries, olds[o].listed->destEntries,
                            timeResolution_)) {
                news[n].matches.push_back(o);
                olds[o].matches.push_back(n);
            }
        }
    }
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    for (const Side& old : olds) {
        oldNames.push_back(old.name);
    }
    for (const Side& created : news) {
        newNames.push_back(created.name);
    }
    // Two folders that match equally cannot be told apart unless one keeps its name: such a
    // folder is copied and deleted as before.
    for (std::size_t n = 0; n < news.size(); ++n) {
        Side& created = news[n];
        const std::size_t o = OneMatch(created.matches, oldNames, created.name);
        if (o >= olds.size() || !olds[o].listed ||
            OneMatch(olds[o].matches, newNames, olds[o].name) != n) {
            continue;
        }
        Side& old = olds[o];
        created.listed->dest = std::move(old.listed->dest);
        created.listed->destIdentity = std::move(old.listed->destIdentity);
        created.listed->destEntries = std::move(old.listed->destEntries);
        created.listed->destListed = true;
        old.listed.reset();
        // Its level takes both listings; a folder not moved lists itself when its level comes,
        // so no more folders stay open than the moves hold.
        context.listedNew.emplace(created.name, created.listed);
        LevelContext::FolderMove move{old.name, context.index, old.lastWrite};
        if (old.candidate == kNoCandidate) {
            context.movedOld.insert(old.name);
        } else {
            // Its deletion, planned already, is passed over and is no deletion; the entries
            // below it are counted again as its new level lists them.
            FolderCandidates::Candidate& candidate = oldFolders_.At(old.candidate);
            candidate.taken = true;
            move.fromLevel = candidate.level;
            plan.passedOver.emplace(candidate.level, candidate.name);
            plan.actions = Less(plan.actions, 1);
            plan.deletionActions = Less(plan.deletionActions, 1);
            plan.deletions = Less(plan.deletions, 1 + candidate.entries);
            plan.destination = Less(plan.destination, candidate.entries);
            plan.destinationFiles = Less(plan.destinationFiles, candidate.files);
        }
        context.folderMoves.emplace(created.name, std::move(move));
    }
}

void Planner::FindMovesAtCreation(LevelContext& context, RunPlan& plan) {
    if (!context.dest || context.destList.count() == 0 || context.options.skipSubfolders != 0 ||
        (oldFolders_.Full() && newFolders_.Empty())) {
        return;
    }
    struct Old {
        FolderCandidates::Candidate seen;
        DirectoryListing entries;
        std::vector<std::size_t> matches;
    };
    std::vector<Old> olds;
    context.destList.ResetCursor();
    while (const FileEntry* entry = context.destList.NextEntry()) {
        const std::string name(entry->name);
        if (!entry->IsDirectory() || context.movedOld.count(name) != 0) {
            continue;
        }
        const FileHandle folder = fileSystem_.OpenSubdirectory(*context.dest, name);
        Old old;
        if (!folder.IsOpen() || fileSystem_.IsMountPoint(*context.dest, folder) ||
            !fileSystem_.ListDirectoryAt(folder, old.entries).ok()) {
            continue;
        }
        old.seen.level = context.index;
        old.seen.name = name;
        old.seen.digest = FolderCandidates::Digest(old.entries, timeResolution_);
        old.seen.identity = fileSystem_.DirectoryIdentity(folder);
        old.seen.lastWrite = FileTime{entry->lastWrite, entry->lastWriteNanoseconds, true};
        if (old.seen.digest != 0 && !old.seen.identity.empty()) {
            olds.push_back(std::move(old));
        }
    }
    if (olds.empty()) {
        return;
    }
    auto listCreated = [this, &plan](const FolderCandidates::Candidate& created,
                                     DirectoryListing& entries) {
        const std::shared_ptr<FileHandle> parent = OpenPlannedFolder(plan, created.level, true);
        if (!parent) {
            return false;
        }
        const FileHandle folder = fileSystem_.OpenSubdirectory(*parent, created.name);
        return folder.IsOpen() && fileSystem_.ListDirectoryAt(folder, entries).ok();
    };
    // Created folders whose own levels are not planned yet: listed once for their digest.
    for (const std::size_t at : undigested_) {
        const FolderCandidates::Candidate& created = newFolders_.At(at);
        DirectoryListing entries;
        if (created.digest == 0 && !created.taken && listCreated(created, entries)) {
            newFolders_.SetDigest(at, FolderCandidates::Digest(entries, timeResolution_));
        }
    }
    undigested_.clear();
    // The created folders of the same digest, listed again to compare their entries.
    std::unordered_map<std::size_t, std::vector<std::size_t>> matchedBy;
    for (std::size_t o = 0; o < olds.size(); ++o) {
        for (const std::size_t at : newFolders_.Find(olds[o].seen.digest)) {
            // A planned tree that moves something itself is acted as planned: planning it
            // again would leave those moves undone.
            const FolderCandidates::Candidate& created = newFolders_.At(at);
            if (created.planned &&
                (created.movesInside ||
                 newFolders_.AnyTaken(created.foldersFirst, created.foldersEnd) ||
                 newFiles_.AnyTaken(created.filesFirst, created.filesEnd))) {
                continue;
            }
            DirectoryListing entries;
            if (listCreated(created, entries) &&
                SameEntries(entries, olds[o].entries, timeResolution_)) {
                olds[o].matches.push_back(at);
                matchedBy[at].push_back(o);
            }
        }
    }
    std::vector<std::string> oldNames;
    for (const Old& old : olds) {
        oldNames.push_back(old.seen.name);
    }
    for (std::size_t o = 0; o < olds.size(); ++o) {
        Old& old = olds[o];
        std::vector<std::string> newNames;
        std::vector<std::size_t> places;
        for (std::size_t i = 0; i < old.matches.size(); ++i) {
            newNames.push_back(newFolders_.At(old.matches[i]).name);
            places.push_back(i);
        }
        const std::size_t pick = OneMatch(places, newNames, old.seen.name);
        if (pick >= old.matches.size()) {
            context.deletedFolders.emplace(old.seen.name, std::move(old.seen));
            continue;
        }
        const std::size_t at = old.matches[pick];
        FolderCandidates::Candidate& created = newFolders_.At(at);
        if (OneMatch(matchedBy[at], oldNames, created.name) != o) {
            context.deletedFolders.emplace(old.seen.name, std::move(old.seen));
            continue;
        }
        // The creation, planned already with everything below it, becomes the move; the tree
        // below it is planned again once the folder is in place.
        created.taken = true;
        if (created.planned) {
            newFolders_.TakeRange(created.foldersFirst, created.foldersEnd);
            newFiles_.TakeRange(created.filesFirst, created.filesEnd);
        }
        PlannedMove move;
        move.fromLevel = context.index;
        move.toLevel = created.level;
        move.expected.directory = true;
        move.expected.identity = old.seen.identity;
        move.expected.lastWrite = old.seen.lastWrite;
        plan.movesAtCreation.emplace(std::make_pair(created.level, created.name),
                                     std::make_pair(plan.moves.size(), old.seen.name));
        plan.movedAtCreation.emplace(context.index, old.seen.name);
        plan.moves.push_back(std::move(move));
        plan.actions = Less(plan.actions, created.actions);
        plan.bytes = Less(plan.bytes, created.bytes);
        plan.copies = Less(plan.copies, created.copies);
        context.movedAtCreation.insert(old.seen.name);
    }
}

std::size_t Planner::FindFileMove(const MoveCandidates& among, const DirectoryEntry& entry) const {
    return among.Find(entry.name, entry.size,
                      FileTime{entry.lastWrite, entry.lastWriteNanoseconds, true}, timeResolution_);
}

void Planner::PlanTransfers(LevelContext& context, RunPlan& plan) {
    // The destination files the matcher paired, by name: a copy to one of them replaces it.
    // Entries left out before pairing were left out of the source as well.
    std::unordered_set<std::string_view> paired;
    if (context.sourceList.count() > 0) {
        for (const FileEntry& entry : context.destList.listing()) {
            if (entry.IsRemoved() && !entry.IsDirectory()) {
                paired.insert(entry.name);
            }
        }
    }
    // Into a folder the level creates too; not while the destination has held nothing at all
    // (a first run keeps no candidates). The names are only asked for a level that transfers
    // anything: a level of a hundred thousand paired folders would make a set of them for none.
    const bool filesMayMove = plan.destination > 0;
    if (filesMayMove && context.sourceList.count() > 0) {
        if (context.destNames.empty() && context.dest) {
            for (const FileEntry& entry : context.destList.listing()) {
                context.destNames.insert(FoldLetterCase(entry.name));
            }
        }
    }
    context.sourceList.ResetCursor();
    while (const FileEntry* entry = context.sourceList.NextEntry()) {
        PlannedAction action;
        action.listedSeconds = entry->lastWrite;
        action.listedNanoseconds = entry->lastWriteNanoseconds;
        if (const auto folder = context.folderMoves.find(std::string(entry->name));
            entry->IsDirectory() && folder != context.folderMoves.end()) {
            PlannedMove move;
            move.fromLevel = folder->second.fromLevel;
            move.toLevel = context.index;
            move.expected.directory = true;
            move.expected.identity = context.listedNew.at(folder->first)->destIdentity;
            // A folder whose entries changed since it was listed is not the one compared.
            move.expected.lastWrite = folder->second.lastWrite;
            action.kind = static_cast<std::uint8_t>(ActionKind::Move);
            action.amount = plan.moves.size();
            plan.moves.push_back(std::move(move));
            ++plan.actions;
            plan.Add(context.index, action, entry->name, folder->second.oldName);
            continue;
        }
        // Only an entry that no destination entry of the level stands for is new.
        const bool isNew = filesMayMove && MayMove(*entry) && !entry->TargetClashes() &&
                           context.destNames.count(FoldLetterCase(entry->name)) == 0;
        if (isNew && !oldFiles_.Empty() && !Superseded()) {
            const std::size_t found = FindFileMove(oldFiles_, *entry);
            if (found != MoveCandidates::kNone) {
                const MoveCandidates::Candidate& taken = oldFiles_.Take(found);
                PlannedMove move;
                move.fromLevel = taken.level;
                move.toLevel = context.index;
                move.expected.size = taken.size;
                move.expected.lastWrite = taken.lastWrite;
                plan.passedOver.emplace(taken.level, taken.name);
                // Its deletion is passed over, and is no deletion; the move takes its unit.
                --plan.deletions;
                --plan.deletionActions;
                action.kind = static_cast<std::uint8_t>(ActionKind::Move);
                action.amount = plan.moves.size();
                plan.moves.push_back(std::move(move));
                plan.Add(context.index, action, entry->name, taken.name);
                continue;
            }
        }
        if (isNew && !Superseded()) {
            newFiles_.Add(context.index, entry->name, entry->size,
                          FileTime{entry->lastWrite, entry->lastWriteNanoseconds, true});
        }
        action.kind = static_cast<std::uint8_t>(entry->IsDirectory() ? ActionKind::CreateDirectory
                                                                     : ActionKind::Copy);
        action.amount = entry->IsDirectory() ? 0 : entry->size;
        action.sharedTarget = entry->TargetClashes();
        const std::string_view partner = context.sourceList.PartnerName(*entry);
        if (!entry->IsDirectory()) {
            action.replaces = paired.count(partner.empty() ? entry->name : partner) != 0;
            ++plan.copies;
            plan.replacements += action.replaces ? 1 : 0;
        }
        plan.bytes += action.amount;
        ++plan.actions;
        plan.Add(context.index, action, entry->name, partner);
        // A new folder that a folder deleted later in the run may turn out to be.
        if (entry->IsDirectory() && filesMayMove && !entry->TargetClashes() && !Superseded() &&
            context.options.skipSubfolders == 0 && !newFolders_.Full() &&
            context.destNames.count(FoldLetterCase(entry->name)) == 0) {
            FolderCandidates::Candidate created;
            created.level = context.index;
            created.name = entry->name;
            if (newFolders_.Add(std::move(created))) {
                const std::size_t at = newFolders_.Size() - 1;
                newFolderByPlace_.emplace(std::make_pair(context.index, std::string(entry->name)),
                                          at);
                undigested_.push_back(at);
            }
        }
    }
}

Planner::Subfolders Planner::Descend(LevelContext& context) {
    Subfolders children;
    if (context.options.skipSubfolders != 0) {
        return children;
    }
    std::size_t nameBytes = 0;
    for (const FileEntry* entry : context.subfolders) {
        nameBytes += entry->name.size() + context.sourceList.PartnerName(*entry).size();
    }
    children.list.Reserve(context.subfolders.size(), nameBytes);
    for (const FileEntry* entry : context.subfolders) {
        const std::string_view partner = context.sourceList.PartnerName(*entry);
        const std::string sourceName(entry->name);
        bool destCreated = !entry->IsRemoved();
        std::string_view planDestName;
        if (const auto moved = context.folderMoves.find(sourceName);
            moved != context.folderMoves.end()) {
            destCreated = false;
            planDestName = moved->second.oldName;
        }
        if (const auto listed = context.listedNew.find(sourceName);
            listed != context.listedNew.end()) {
            children.aheads.emplace(children.list.size(), listed->second);
        }
        children.list.Add(entry->name, partner, planDestName, destCreated);
    }
    return children;
}

}  // namespace vandrel

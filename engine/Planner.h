#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/FileHandle.h"
#include "engine/ExclusionFilter.h"
#include "engine/FileSystem.h"
#include "engine/FolderCandidates.h"
#include "engine/LevelPaths.h"
#include "engine/MoveCandidates.h"
#include "engine/RunPlan.h"
#include "model/MirrorOptions.h"

namespace vandrel {

class WorkerPool;
struct RunSignal;

// The plan phase of a run: lists both trees level by level, walking down from the two top
// folders through handles that never follow a link, pairs each level and records what the run
// will do, in the order a run in strict order does it. Changes nothing.
class Planner {
  public:
    // Asked for the options once at every level, where a windowed run reads its controls.
    using ReadOptions = std::function<MirrorOptions()>;
    // Called between levels; false stops the planning.
    using Tick = std::function<bool()>;

    // With a pool, the next folders' listings are made ahead on its threads while this one
    // pairs and plans.
    Planner(FileSystem& fileSystem, ReadOptions readOptions, Tick tick, WorkerPool* pool = nullptr);
    ~Planner();

    // The plan of the tree below the two open top folders (`destination` empty or not open
    // when the destination folder does not exist yet and is to be created). The paths are the
    // folders' path texts as the report names them. `timeResolution` is the destination's
    // write-time step in nanoseconds. False when the tick stopped it. The plan notes the
    // identity of every folder it lists or touches on each side; when one folder turns up on
    // both (plan.Overlaps()), planning ends there and the run must not start.
    // Entries the filter matches are left out of the pairing on both sides; destination ones
    // are deleted instead when `excluded` says so. The filter outlives the planner.
    // `relativeTop` is the top folders' path below the run's top ('/' between names, empty
    // for the run's top), where the folders a NAS or system owns are protected.
    void SetExclusions(const ExclusionFilter* filter, ExcludedEntries excluded,
                       std::string relativeTop);
    // The missing destination top is one the run creates: planned as empty, not as a folder
    // that cannot be listed.
    void CreateDestinationTop() { createTop_ = true; }

    bool Plan(std::shared_ptr<FileHandle> source, const std::string& sourcePath,
              std::shared_ptr<FileHandle> destination, const std::string& destPath,
              std::int64_t timeResolution, RunPlan& plan);

  private:
    struct Child;
    struct Subfolders;
    struct Ahead;
    struct Walk;
    // The steps of Plan: the top level; the next subfolders listed ahead; a subfolder's level
    // added to the plan, entered (false when it cannot be: the level holds why) and planned.
    bool PlanTop(Walk& walk, std::shared_ptr<FileHandle> source, const std::string& sourcePath,
                 std::shared_ptr<FileHandle> destination, const std::string& destPath,
                 RunPlan& plan);
    void ListNextAhead(Walk& walk);
    std::size_t AddLevel(const Child& child, std::size_t parent, std::size_t depth, RunPlan& plan);
    bool EnterLevel(Walk& walk, const Child& child, PlannedLevel& level, RunPlan& plan);
    void PlanBelow(Walk& walk, const Child& child, std::size_t index, RunPlan& plan);
    // The level at `index` gives the act phase something to do, and so does each above it.
    static void MarkBusy(std::size_t index, RunPlan& plan);
    // Gives the subfolder at `index` a listing ahead of its folders below the walk's current
    // ones, for PostAheads; false when too many listings hold their folders open already.
    bool ListAhead(Subfolders& subfolders, std::size_t index,
                   const std::shared_ptr<FileHandle>& source,
                   const std::shared_ptr<FileHandle>& dest);
    // The subfolder at `index` to visit, with its listing made ahead if any.
    static Child TakeChild(Subfolders& subfolders, std::size_t index);
    // Which folders of a level a listing ahead lists.
    enum class AheadSides { Both, DestinationOnly };
    // A new Ahead that `work` fills; null without a pool, or when too many listings hold their
    // folders open already.
    std::shared_ptr<Ahead> MakeAhead(std::function<void(Ahead&)> work,
                                     AheadSides sides = AheadSides::Both);
    // Hands the listings to one pool thread, which makes them in turn.
    void PostAheads(std::vector<std::shared_ptr<Ahead>> group);
    // Makes the listing unless another thread took it.
    static void RunAhead(Ahead& ahead, RunSignal& signal, std::atomic<int>& inFlight);
    // Waits until the listing made ahead is there, making it here if no thread started it.
    void WaitFor(Ahead& ahead);
    // The options of the level about to be planned, read from the host once for all its steps.
    MirrorOptions LevelOptions() const;
    // The steps of one level, over its context.
    struct LevelContext;
    Subfolders PlanLevel(LevelContext& context, RunPlan& plan);
    void ListAndPair(LevelContext& context, RunPlan& plan);
    // Takes the destination entries that a source entry gone before its query might have
    // paired with out of the deletions, and marks the level incomplete.
    // Takes excluded and protected entries out of both lists, before they are paired.
    void LeaveOut(LevelContext& context, RunPlan& plan);
    static void KeepPartnersOfVanished(LevelContext& context, bool caseSensitive);
    // Pairs the level's new source folders with folders it deletes, or an earlier level
    // deletes, whose entries are the same, so that the destination folder is moved instead of
    // copied again.
    void FindFolderMoves(LevelContext& context, RunPlan& plan);
    // Pairs the folders the level deletes with folders an earlier level creates whose entries
    // are the same: the creation becomes the move. Lists the folders the level deletes for
    // FolderCandidates on the way.
    void FindMovesAtCreation(LevelContext& context, RunPlan& plan);
    // The folder of a planned level, opened again from the top without following links; null
    // when it cannot be.
    std::shared_ptr<FileHandle> OpenPlannedFolder(const RunPlan& plan, std::size_t level,
                                                  bool source) const;
    // Counts a folder the plan removes, noting every folder it holds; `files` its files.
    std::uint64_t CountRemoved(const FileHandle& parent, const std::string& name, RunPlan& plan,
                               std::uint64_t& files);
    // Counts the removed folders left to the end of the walk that are removed still.
    void CountDeferred(RunPlan& plan);
    // A created folder's tree is planned: what it counts, should its creation become a move.
    void NoteCreatedTree(std::size_t level, RunPlan& plan, std::uint64_t actions,
                         std::uint64_t bytes, std::uint64_t copies);
    void PlanDeletions(LevelContext& context, RunPlan& plan);
    // The candidate of `among` that `entry` is the same file as, or MoveCandidates::kNone.
    std::size_t FindFileMove(const MoveCandidates& among, const DirectoryEntry& entry) const;
    void PlanTransfers(LevelContext& context, RunPlan& plan);
    Subfolders Descend(LevelContext& context);

    FileSystem& fileSystem_;
    ReadOptions readOptions_;
    Tick tick_;
    std::int64_t timeResolution_ = 1;
    WorkerPool* pool_;
    std::shared_ptr<RunSignal> signal_;
    std::shared_ptr<std::atomic<int>> inFlight_;  // listings ahead not yet made
    std::shared_ptr<std::atomic<int>> held_;      // listings ahead whose folders are open
    int maxInFlight_ = 0;
    LevelPaths paths_;  // of the level being planned
    const ExclusionFilter* filter_ = nullptr;
    ExcludedEntries excluded_ = ExcludedEntries::Kept;
    std::string relativeTop_;
    bool createTop_ = false;
    // Destination files the plan deletes and new source files it copies into existing folders,
    // which a file met later on the other side may be moved from or to instead.
    MoveCandidates oldFiles_;
    MoveCandidates newFiles_;
    // Likewise folders, for a folder moved into another parent. The created ones are kept when
    // their creation is planned, by (level, name) until their own level is planned, then by
    // that level until its tree is; those whose digest a deletion needed before their level.
    FolderCandidates oldFolders_;
    FolderCandidates newFolders_;
    std::map<std::pair<std::size_t, std::string>, std::size_t> newFolderByPlace_;
    std::unordered_map<std::size_t, std::size_t> newFolderAt_;
    std::vector<std::size_t> undigested_;
    struct DeferredCount {
        std::size_t level;
        std::string name;
        std::shared_ptr<FileHandle> parent;
        std::size_t candidate;  // in oldFolders_
    };
    std::vector<DeferredCount> deferredCounts_;
    // The level of a created folder that a deletion met before it takes: its tree is planned
    // again at the move, so no move is looked for in it.
    std::size_t superseded_ = static_cast<std::size_t>(-1);
    bool Superseded() const { return superseded_ != static_cast<std::size_t>(-1); }
    std::shared_ptr<FileHandle> sourceTop_;
    std::shared_ptr<FileHandle> destTop_;
};

}  // namespace vandrel

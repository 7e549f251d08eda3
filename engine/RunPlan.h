#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/SpoolFile.h"
#include "engine/ExclusionFilter.h"
#include "engine/FileSystem.h"
#include "engine/FolderIdentities.h"
#include "model/ActionRecord.h"

namespace vandrel {

// One change a run will make at a level, in the order the report shows it. Its names are in its
// batch's `names`, so a plan of a million copies costs a few dozen bytes a copy.
struct PlannedAction {
    std::uint64_t amount = 0;  // a copy's bytes; a folder deletion's entries below the folder
    // A copy's source as listed (with `amount`, its size): a copy that reads it otherwise while
    // its time is still this one is a file being rewritten.
    std::int64_t listedSeconds = 0;
    std::uint32_t listedNanoseconds = 0;
    // Where its name starts in the batch's names; a 0 byte ends it. Deletions: the destination
    // entry's name. Transfers: the source entry's name, followed by the destination name it
    // goes to when that differs (the case-folded partner's). Moves: the source entry's name
    // (the new destination name), followed by the old destination name when that differs;
    // `amount` is the move's place in RunPlan::moves, `listed...` the source's listed time.
    std::uint32_t nameAt = 0;
    std::uint8_t kind = 0;  // an ActionKind
    bool hasTarget = false;
    // A transfer whose target folds to the same name as an earlier transfer's of its level:
    // on a destination that folds letter case it would replace that one, so it fails there.
    bool sharedTarget = false;
    // A deletion of an entry whose name (letter case folded) the source listing did not hold at
    // all: when the source has that name again by the time it is done (a file saved by delete
    // and create, missed by the search), the entry is kept.
    bool sourceAbsent = false;
    // A copy over a file the destination holds (its paired partner): a replacement.
    bool replaces = false;

    ActionKind Kind() const { return static_cast<ActionKind>(kind); }
};
static_assert(sizeof(PlannedAction) == 32, "a plan of a million actions stays small");

// Where a move takes its destination entry from, and what the plan saw of it.
struct PlannedMove {
    std::size_t fromLevel = 0;  // the level whose destination folder holds the old entry
    std::size_t toLevel = 0;    // the level whose destination folder takes it
    ExpectedEntry expected;
};

// Consecutive actions of one level with their names, made readable by RunPlan::Load.
struct ActionBatch {
    std::vector<PlannedAction> actions;
    std::string names;

    std::string_view Name(const PlannedAction& action) const;
    std::string_view Target(const PlannedAction& action) const;
};

// Where a finished batch is kept: its actions, then its names, in the plan's memory or in its
// file. A level of one copy costs this much and no allocation of its own.
struct BatchPlace {
    std::uint64_t offset = 0;
    // A check of what was written to the file, never 0; 0 for a batch kept in memory.
    std::uint64_t check = 0;
    std::uint32_t count = 0;
    std::uint32_t namesSize = 0;

    bool InFile() const { return check != 0; }
};
static_assert(sizeof(BatchPlace) == 24, "a batch of one action costs little more than it");

// Why a level is skipped with everything below it.
enum class LevelFailure : std::uint8_t { None, SourceListing, DestinationListing, Overlap };

// One directory level of the two trees. Its path texts are not kept: a walk over the levels
// puts them together from the names (LevelPaths), so a deep tree costs memory linear in its
// depth.
struct PlannedLevel {
    // Its folders' names below the parent level's folders (empty for the top).
    std::string_view SourceName() const;
    std::string_view DestName() const;
    void SetNames(std::string_view source, std::string_view dest);

    std::size_t parent = 0;  // the level whose subfolder this is
    // The source name, then a 0 byte and the destination name where that differs (a partner of
    // another letter case): a hundred thousand levels keep one text each, not two.
    std::string names;
    FileError error;      // a listing failure's step and native code, when it has one
    int failureCode = 0;  // a listing failure's FileEntryList code
    // 0 for the two top folders; a tree as deep as 2^32 folders needs more than a disk's inodes.
    std::uint32_t depth = 0;
    LevelFailure failure = LevelFailure::None;
    // The parent level creates the destination folder: it was planned as empty.
    bool destCreated = false;
    // Entries of the source folder vanished before they could be queried: their destination
    // partners are kept, and the level is reported as not mirrored completely.
    bool incomplete = false;
    // Set while planning: the level or one below it gives the act phase something to do (an
    // action, a failure to report, a folder's metadata to mend). Once planned, a level without
    // it leaves the plan with everything below it, so the act phase never enters its folders.
    bool busy = false;
    // Its batches: RunPlan::Load reads them, the first at `firstBatch` of the plan's.
    std::uint32_t batchCount = 0;
    std::size_t firstBatch = 0;
};
static_assert(sizeof(PlannedLevel) <= 72, "a plan of a hundred thousand folders stays small");

// What a run will do, level by level in the order a run in strict order visits them; levels
// that need nothing keep only their place. Past a small budget, finished batches of actions go
// to an unnamed temporary file (SpoolFile) and come back one at a time in the act phase; when
// no such file can be made or written, the plan stays in memory.
class RunPlan {
  public:
    static constexpr std::size_t kMemoryBudget = 256u << 10;
    static constexpr std::size_t kBatchActions = 4096;
    // A batch also ends once its names take this much: their size fits a BatchPlace, and a
    // batch read back stays small.
    static constexpr std::size_t kBatchNames = 1u << 20;

    explicit RunPlan(std::size_t memoryBudget = kMemoryBudget,
                     std::size_t batchActions = kBatchActions);

    // Appends an action to the plan of level `level`, with its name and (for a transfer) the
    // destination name it goes to. Names never hold a 0 byte. A level's actions are all added
    // before the next level's.
    void Add(std::size_t level, PlannedAction action, std::string_view name,
             std::string_view target = {});
    // The level's actions are all added: its last batch is finished.
    void Seal(std::size_t level);
    // Makes the level's batch `index` (below its batchCount) readable into `batch`, reading it
    // back from the file if it went there. False when it cannot be read back whole and
    // unchanged; nothing of it may be done.
    bool Load(const PlannedLevel& level, std::size_t index, ActionBatch& batch) const;
    // Frees a batch once its actions are under way.
    static void Release(ActionBatch& batch);

    // Notes a folder the plan lists in the source, or one it enters or removes in the
    // destination, by its identity (DirectoryIdentity; empty ones are passed over). A folder
    // noted on both sides is one folder reached through both trees (a bind mount, another
    // drive letter): Overlaps() turns true, and the run must change nothing.
    void NoteSourceFolder(const std::string& identity);
    void NoteDestinationFolder(const std::string& identity);
    bool Overlaps() const { return overlaps_; }
    // True when a folder noted on one side of this plan is noted on the other side of `outer`.
    bool OverlapsWith(const RunPlan& outer) const;

    std::vector<PlannedLevel> levels;
    std::string sourceTop;  // the top folders' path texts, each ending in a separator
    std::string destTop;
    std::uint64_t actions = 0;
    std::uint64_t bytes = 0;
    std::uint64_t deletions = 0;    // entries deleted, counting what removed folders hold
    std::uint64_t destination = 0;  // entries the destination holds
    bool sourceEmpty = false;
    // What the replacement guard and the preview count: deletions as the plan lists them (a
    // folder once), files copied, copies over an existing destination file, and the files
    // (not folders) the destination holds, those inside removed folders included.
    std::uint64_t deletionActions = 0;
    std::uint64_t copies = 0;
    std::uint64_t replacements = 0;
    std::uint64_t destinationFiles = 0;
    // The moves of the plan, and the deletions and copies (level, name) a move does instead,
    // which the act phase passes over.
    std::vector<PlannedMove> moves;
    std::set<std::pair<std::size_t, std::string>> passedOver;
    // Folders moved into another parent whose creation (level, name) the plan met before the
    // deletion: the creation is the move, of the old folder of that name at the move's
    // `fromLevel`. Their deletions (level, name) are done only when the move could not reach
    // the old folder.
    std::map<std::pair<std::size_t, std::string>, std::pair<std::size_t, std::string>>
        movesAtCreation;
    std::set<std::pair<std::size_t, std::string>> movedAtCreation;
    // Folder deletions (level, name) whose entries were counted after the walk, and how many:
    // their actions' `amount` is 0.
    std::map<std::pair<std::size_t, std::string>, std::uint64_t> removedContents;
    // The source's top holds an entry of the destination's own folder name, left out.
    bool ownFolderInSource = false;
    // Entries each exclusion pattern left out, in the patterns' order.
    std::vector<ExclusionCount> excluded;
    // The top folders' path relative to the run's top folders ('/' between names): a part of
    // the tree planned again during the act phase.
    std::string relativeTop;

  private:
    // Puts the batch being added to in its place, in memory or in the file.
    void Finish();
    bool Spool(BatchPlace& place);

    ActionBatch adding_;  // the last level's batch, still growing
    std::size_t addingLevel_ = 0;
    std::vector<BatchPlace> places_;
    std::string kept_;  // the batches kept in memory, as the file would hold them

    std::size_t memoryBudget_;
    std::size_t batchActions_;
    SpoolFile spool_;
    bool spoolUnusable_ = false;
    FolderIdentities folders_;
    bool overlaps_ = false;
};

}  // namespace vandrel

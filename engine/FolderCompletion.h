#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/FileHandle.h"
#include "engine/FileSystem.h"

namespace vandrel {

class WorkerPool;

// The destination folders of an act phase's walk, each given its source folder's metadata
// (FileSystem::CopyFolderMetadata) once its contents and everything below it are done: the
// folders of a level when the walk leaves it, and the folders a level created that the walk
// never entered (subfolders skipped, a level that could not be entered, a run stopped before
// it) when the walk leaves that level. A run that stops unwinds its walk, so every folder it
// created or entered gets its metadata. The walk's top folder keeps its own.
class FolderCompletion {
  public:
    // `maxWaiting`: how many levels' folders may wait, each holding its two handles open.
    FolderCompletion(FileSystem& fileSystem, std::size_t maxWaiting)
        : fileSystem_(fileSystem), maxWaiting_(maxWaiting < 1 ? 1 : maxWaiting) {}

    // The walk entered a level's two folders (its top first); `created` is the destination
    // name when the level above created the folder.
    void Enter(std::string_view created);
    // Something is done in the current level's destination folder (an entry copied, created or
    // deleted): with a flush, Apply flushes it. A folder the run created counts as changed.
    void Changed();
    // The current level created the destination folder `target` for the source folder `name`.
    void Created(std::string name, std::string target);
    // The walk leaves the current level, whose folders these are (null when they cannot be
    // opened any more); `own` is false for the top, whose folder is not touched.
    void Leave(const std::shared_ptr<FileHandle>& source,
               const std::shared_ptr<FileHandle>& destination, bool own = true);
    // True when so many folders wait that they should be done now, holding handles open.
    bool ManyWaiting() const { return waiting_.size() >= maxWaiting_; }
    // Gives every waiting folder its metadata, on `pool`'s threads at once when there is one.
    // The caller has finished every copy into them first: a folder may become read-only here.
    // With `flush`, each changed folder is then put on the disk (FileSystem::FlushFolder) with
    // its entries, likewise: what the run did there needs no flush of the whole file system.
    void Apply(bool flush = false, WorkerPool* pool = nullptr);
    // The same for the folders waiting now, as a task to run later (on another thread, once
    // every copy into them is done); none wait here any more. The task uses this object.
    std::function<void()> TakeApply(bool flush, WorkerPool* pool);
    // True once a folder's flush failed.
    bool FlushFailed() const { return flushFailed_.load(); }

  private:
    struct Waiting {
        std::shared_ptr<FileHandle> source;
        std::shared_ptr<FileHandle> destination;
        // Set for a created folder never entered: it lies below the two handles.
        std::string sourceName;
        std::string destName;
        bool changed = false;  // flushed by a flushing Apply
    };

    void ApplyTo(const std::vector<Waiting>& folders, bool flush, WorkerPool* pool);

    // The folders a level created that the walk has not entered. A level may create a hundred
    // thousand before it enters the first, so their names share one text rather than a node
    // each; the walk enters them mostly in the order they were made, and is looked up by name
    // only once it does not.
    struct CreatedFolders {
        std::string names;            // each: destination name, 0, source name (none when alike), 0
        std::vector<std::size_t> at;  // where each starts in `names`; kEntered once entered
        std::size_t next = 0;         // before it every folder is entered
        // The hash of a destination name: its place in `at`.
        std::unordered_multimap<std::size_t, std::size_t> byName;
        bool indexed = false;

        static constexpr std::size_t kEntered = static_cast<std::size_t>(-1);
        void Add(std::string_view target, std::string_view name);
        void Enter(std::string_view target);
        std::string_view Target(std::size_t i) const;
        std::string_view Name(std::size_t i) const;
    };

    FileSystem& fileSystem_;
    std::size_t maxWaiting_;
    // Per level on the walk's path: the folders it created and the walk has not entered.
    std::vector<CreatedFolders> created_;
    std::vector<bool> changed_;  // per level on the path: see Changed
    std::vector<Waiting> waiting_;
    std::atomic<bool> flushFailed_{false};
};

}  // namespace vandrel

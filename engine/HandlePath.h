#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {

// The open folders from a top folder down to the current one, each reached from its parent's
// handle without following links, so the current folder is the one the walk descended into
// even when a folder on the path is swapped for a link meanwhile. Only a window of the deepest
// handles (and the top) is kept open; a folder that fell out of the window is opened again
// when the walk returns to it: through ".." of its child when that leads to the same folder by
// identity, else down from the nearest open ancestor. So any depth needs a bounded number of
// descriptors, and memory linear in the depth.
class HandlePath {
  public:
    using Handle = std::shared_ptr<FileHandle>;

    HandlePath(FileSystem& fileSystem, std::size_t window);

    // Starts at an open top folder (its path text is the handle's).
    void Start(Handle top);
    // Descends into `name` below the current folder; false (and nothing changes) when it is
    // not a folder that can be opened without following a link.
    bool Enter(const std::string& name);
    // Descends into `name` through a handle already opened below the current folder (by a
    // thread that looked ahead), with its identity; false when it is not open.
    bool EnterWith(const std::string& name, Handle handle, std::string identity);
    // Descends into a folder that does not exist (a dry run's, or one a run will create): its
    // handle is empty and everything below it is too.
    void EnterMissing(const std::string& name);
    // Why the last Enter or EnterWith failed: the open's step and native code.
    const FileError& EnterError() const { return enterError_; }
    // Back to the parent folder.
    void Leave();
    // Closes every handle (Windows removes no folder that is held open).
    void Clear() { levels_.clear(); }

    // The current folder's handle, opened again if it fell out of the window; null when it
    // cannot be (gone, replaced, or a missing folder).
    Handle Current();
    // The parent of the current folder, likewise; null at the top.
    Handle Parent();
    std::size_t Depth() const { return levels_.empty() ? 0 : levels_.size() - 1; }
    bool Empty() const { return levels_.empty(); }
    // True when a folder on the path has this identity (never for an empty one).
    bool Holds(const std::string& identity) const {
        return !identity.empty() && identities_.count(identity) != 0;
    }
    const std::string& CurrentIdentity() const { return levels_.back().identity; }

  private:
    struct Level {
        std::string name;
        std::string identity;
        Handle handle;
        bool missing = false;
    };
    void Push(Level level);
    void Trim();
    Handle Reopen(std::size_t index);

    FileSystem& fileSystem_;
    std::size_t window_;
    std::vector<Level> levels_;
    std::unordered_multiset<std::string> identities_;
    FileError enterError_;
};

// How many folder handles a walk may keep open, from the process's descriptor limit.
std::size_t HandleWindow();
// How many finished folders a walk may keep open while their copies wait for one flush, so
// that a commit covers many small folders.
std::size_t WaitingFolderWindow();

}  // namespace vandrel

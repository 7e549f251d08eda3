#include "engine/HandlePath.h"

#include <utility>

#include "engine/PlatformLimits.h"

namespace vandrel {

std::size_t HandleWindow() {
    // Two walks (source and destination) and the copies in flight share the descriptors.
    const std::size_t limit = OpenFileLimit();
    const std::size_t usable = limit > 48 ? (limit - 32) / 8 : 2;
    return usable < 2 ? 2 : (usable > 64 ? 64 : usable);
}

std::size_t WaitingFolderWindow() {
    // Each waiting folder holds its two handles, and the folders of the window before may still
    // wait for their copies meanwhile; the walks, a removal and the copies in flight keep
    // about half of the descriptors.
    const std::size_t limit = OpenFileLimit();
    const std::size_t usable = limit > 48 ? (limit - 32) / 8 : 2;
    // At most 2,048: a batch of copies spans that many small folders at most. The table of
    // descriptors is made large enough before the run's threads start (PrepareOpenFileTable):
    // growing it later in a threaded process waits for an RCU grace period each time.
    return usable < 2 ? 2 : (usable > 2048 ? 2048 : usable);
}

HandlePath::HandlePath(FileSystem& fileSystem, std::size_t window)
    : fileSystem_(fileSystem), window_(window < 2 ? 2 : window) {}

void HandlePath::Start(Handle top) {
    levels_.clear();
    identities_.clear();
    Level level;
    level.identity = top && top->IsOpen() ? fileSystem_.DirectoryIdentity(*top) : std::string();
    level.missing = !top || !top->IsOpen();
    level.handle = std::move(top);
    Push(std::move(level));
}

void HandlePath::Push(Level level) {
    if (!level.identity.empty()) {
        identities_.insert(level.identity);
    }
    levels_.push_back(std::move(level));
    Trim();
}

bool HandlePath::EnterWith(const std::string& name, Handle handle, std::string identity) {
    if (!handle || !handle->IsOpen()) {
        enterError_ = handle ? handle->Error() : FileError(FileStep::Open, 0);
        return false;
    }
    Level level;
    level.name = name;
    level.identity = std::move(identity);
    level.handle = std::move(handle);
    Push(std::move(level));
    return true;
}

bool HandlePath::Enter(const std::string& name) {
    Handle parent = Current();
    if (!parent) {
        enterError_ = FileError(FileStep::Open, 0);
        return false;
    }
    auto handle = std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(*parent, name));
    if (!handle->IsOpen()) {
        enterError_ = handle->Error();
        return false;
    }
    Level level;
    level.name = name;
    level.identity = fileSystem_.DirectoryIdentity(*handle);
    level.handle = std::move(handle);
    Push(std::move(level));
    return true;
}

void HandlePath::EnterMissing(const std::string& name) {
    Level level;
    level.name = name;
    level.missing = true;
    Push(std::move(level));
}

void HandlePath::Leave() {
    if (levels_.empty()) {
        return;
    }
    Level child = std::move(levels_.back());
    levels_.pop_back();
    if (!child.identity.empty()) {
        identities_.erase(identities_.find(child.identity));
    }
    if (levels_.empty()) {
        return;
    }
    Level& parent = levels_.back();
    if (parent.handle || parent.missing || !child.handle || parent.identity.empty()) {
        return;
    }
    // Up through "..", accepted only when it is the very folder the walk came down from.
    auto up = std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(*child.handle, ".."));
    if (up->IsOpen() && fileSystem_.DirectoryIdentity(*up) == parent.identity) {
        parent.handle = std::move(up);
    }
}

HandlePath::Handle HandlePath::Current() {
    if (levels_.empty()) {
        return nullptr;
    }
    return Reopen(levels_.size() - 1);
}

HandlePath::Handle HandlePath::Parent() {
    if (levels_.size() < 2) {
        return nullptr;
    }
    return Reopen(levels_.size() - 2);
}

void HandlePath::Trim() {
    // Keeps the top and the deepest `window_` folders open.
    if (levels_.size() <= window_ + 1) {
        return;
    }
    const std::size_t index = levels_.size() - window_ - 1;
    if (index > 0) {
        levels_[index].handle.reset();
    }
}

HandlePath::Handle HandlePath::Reopen(std::size_t index) {
    Level& wanted = levels_[index];
    if (wanted.handle || wanted.missing) {
        return wanted.handle;
    }
    std::size_t from = index;
    while (from > 0 && !levels_[from].handle) {
        if (levels_[from].missing) {
            return nullptr;
        }
        --from;
    }
    Handle at = levels_[from].handle;
    for (std::size_t i = from + 1; at && i <= index; ++i) {
        auto next =
            std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(*at, levels_[i].name));
        // A folder replaced since the walk came down is not the one it left.
        if (!next->IsOpen() || (!levels_[i].identity.empty() &&
                                fileSystem_.DirectoryIdentity(*next) != levels_[i].identity)) {
            return nullptr;
        }
        at = std::move(next);
    }
    wanted.handle = at;
    return at;
}

}  // namespace vandrel

#include "engine/TreeRemoval.h"

#include <memory>
#include <vector>

#include "engine/HandlePath.h"

namespace vandrel {
namespace {

// One folder of the walk: the subfolders still to visit.
struct Frame {
    std::vector<std::string> subdirectories;
    std::size_t next = 0;
};

Frame FrameOf(FileSystem& fileSystem, const FileHandle& directory, std::uint64_t* count) {
    Frame frame;
    DirectoryListing entries;
    if (fileSystem.ListDirectoryAt(directory, entries)) {
        for (const DirectoryEntry& entry : entries) {
            if (entry.IsDirectory()) {
                frame.subdirectories.emplace_back(entry.name);
            }
        }
        if (count != nullptr) {
            *count += entries.size();
        }
    }
    return frame;
}

// What a walk that only counts gives back.
FileError Counted() {
    return FileError(FileStep::Refused, 0);
}

// Walks the tree below `parent`/`name` depth first. Removing: each subfolder is removed right
// after its own contents, then the folder's files; counting: only the entries are counted.
FileError Walk(FileSystem& fileSystem, const FileHandle& parent, const std::string& name,
               std::uint64_t* count, const FolderVisitor& visit = {}) {
    const bool remove = count == nullptr;
    HandlePath path(fileSystem, HandleWindow());
    {
        auto top = std::make_shared<FileHandle>(fileSystem.OpenSubdirectory(parent, name));
        if (!top->IsOpen()) {
            return remove ? fileSystem.RemoveDirectoryAt(parent, name) : Counted();
        }
        if (fileSystem.IsMountPoint(parent, *top)) {
            return FileError(FileStep::Refused, 0);
        }
        // A folder a run left read-only, as its source was, can be emptied all the same.
        if (remove) {
            fileSystem.MakeFolderWritable(*top);
        }
        if (visit) {
            visit(*top);
        }
        path.Start(std::move(top));
    }
    std::vector<Frame> frames;
    frames.push_back(FrameOf(fileSystem, *path.Current(), count));
    // Handles are held only as long as needed: Windows removes no folder that is held open.
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next < frame.subdirectories.size()) {
            const std::string child = frame.subdirectories[frame.next++];
            if (path.Enter(child)) {
                bool mountPoint = false;
                {
                    const auto parentHandle = path.Parent();
                    const auto opened = path.Current();
                    mountPoint =
                        !parentHandle || !opened || fileSystem.IsMountPoint(*parentHandle, *opened);
                    if (!mountPoint) {
                        if (remove) {
                            fileSystem.MakeFolderWritable(*opened);
                        }
                        if (visit) {
                            visit(*opened);
                        }
                        frames.push_back(FrameOf(fileSystem, *opened, count));
                    }
                }
                if (!mountPoint) {
                    continue;
                }
                path.Leave();
            }
            // Not entered (a link swapped in, a mount point): its removal fails on its own.
            if (remove) {
                if (const auto current = path.Current()) {
                    fileSystem.RemoveDirectoryAt(*current, child);
                }
            }
            continue;
        }
        if (remove) {
            if (const auto current = path.Current()) {
                DeleteFilesIn(fileSystem, *current);
            }
        }
        frames.pop_back();
        if (frames.empty()) {
            break;
        }
        const std::string done = frames.back().subdirectories[frames.back().next - 1];
        path.Leave();
        if (remove) {
            if (const auto above = path.Current()) {
                fileSystem.RemoveDirectoryAt(*above, done);
            }
        }
    }
    path.Clear();
    return remove ? fileSystem.RemoveDirectoryAt(parent, name) : Counted();
}

}  // namespace

void DeleteFilesIn(FileSystem& fileSystem, const FileHandle& directory) {
    DirectoryListing entries;
    if (!fileSystem.ListDirectoryAt(directory, entries)) {
        return;
    }
    for (const DirectoryEntry& entry : entries) {
        // A directory carrying the archive bit would only receive a file deletion that fails.
        if ((entry.attributes & kAttributeDirectory) != 0) {
            continue;
        }
        if ((entry.attributes & (kAttributeNormal | kAttributeArchive)) != 0) {
            fileSystem.DeleteFileAt(directory, std::string(entry.name));
        }
    }
}

FileError RemoveTreeAt(FileSystem& fileSystem, const FileHandle& parent, const std::string& name) {
    return Walk(fileSystem, parent, name, nullptr);
}

std::uint64_t CountTreeAt(FileSystem& fileSystem, const FileHandle& parent, const std::string& name,
                          const FolderVisitor& visit) {
    std::uint64_t count = 0;
    Walk(fileSystem, parent, name, &count, visit);
    return count;
}

}  // namespace vandrel

#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/FileSystem.h"

namespace vandrel {

// Removes the folder `name` below the open folder `parent` with everything below it, depth
// first, working relative to open folder handles so that a link inside the tree is unlinked and
// never followed. It never crosses a mount point: a folder that is the root of another mount
// (a bind mount of the source, say) is left untouched with everything below it, and the folders
// above it then cannot be removed. Only files that carry the archive or normal attribute are
// deleted (on POSIX every file does); a file with neither keeps its folder and every folder
// above it. Any depth works with a bounded number of open handles and no recursion. Ok when
// the folder itself was removed, else the failure of its own removal (or Refused at a mount
// point); whatever could be deleted before a failure stays deleted.
FileError RemoveTreeAt(FileSystem& fileSystem, const FileHandle& parent, const std::string& name);

// Told each folder a removal would enter, the top one first.
using FolderVisitor = std::function<void(const FileHandle& folder)>;

// The number of entries below the folder `name` (files and folders, at every depth, not
// crossing a mount point): what removing it deletes. `visit` (may be empty) sees every folder
// that removing it would enter.
std::uint64_t CountTreeAt(FileSystem& fileSystem, const FileHandle& parent, const std::string& name,
                          const FolderVisitor& visit = {});

// Deletes as a file every entry of an open directory whose attributes include normal or
// archive; failures are passed over.
void DeleteFilesIn(FileSystem& fileSystem, const FileHandle& directory);

}  // namespace vandrel

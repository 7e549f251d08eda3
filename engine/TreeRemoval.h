#pragma once

#include <string>

#include "engine/FileSystem.h"

namespace vandrel {

// Removes a directory with everything below it, depth first, working relative to open
// directory handles so that a link inside the tree is unlinked and never followed. Only files
// that carry the archive or normal attribute are deleted (on POSIX every file does); a file
// with neither keeps its folder and every folder above it. True when `dirPath` itself was
// removed; whatever could be deleted before a failure stays deleted.
bool RemoveTree(FileSystem& fileSystem, const std::string& dirPath);

// Deletes as a file every entry of an open directory whose attributes include normal or
// archive; failures are passed over.
void DeleteFilesIn(FileSystem& fileSystem, const FileHandle& directory);

}  // namespace vandrel

#include "engine/TreeRemoval.h"

#include <vector>

namespace vandrel {
namespace {

void RemoveContents(FileSystem& fileSystem, const FileHandle& directory) {
    std::vector<DirectoryEntry> entries;
    if (!fileSystem.ListDirectoryAt(directory, entries)) {
        return;
    }
    for (const DirectoryEntry& entry : entries) {
        if ((entry.attributes & kAttributeDirectory) == 0) {
            continue;
        }
        FileHandle subdirectory = fileSystem.OpenSubdirectory(directory, entry.name);
        if (subdirectory.IsOpen()) {
            RemoveContents(fileSystem, subdirectory);
            subdirectory.Close();
        }
        fileSystem.RemoveDirectoryAt(directory, entry.name);
    }
    DeleteFilesIn(fileSystem, directory);
}

}  // namespace

void DeleteFilesIn(FileSystem& fileSystem, const FileHandle& directory) {
    std::vector<DirectoryEntry> entries;
    if (!fileSystem.ListDirectoryAt(directory, entries)) {
        return;
    }
    for (const DirectoryEntry& entry : entries) {
        // A directory carrying the archive bit would only receive a file deletion that fails.
        if ((entry.attributes & kAttributeDirectory) != 0) {
            continue;
        }
        if ((entry.attributes & (kAttributeNormal | kAttributeArchive)) != 0) {
            fileSystem.DeleteFileAt(directory, entry.name);
        }
    }
}

bool RemoveTree(FileSystem& fileSystem, const std::string& dirPath) {
    {
        FileHandle directory = fileSystem.OpenDirectory(dirPath);
        if (directory.IsOpen()) {
            RemoveContents(fileSystem, directory);
        }
    }
    return fileSystem.RemoveDirectory(dirPath);
}

}  // namespace vandrel

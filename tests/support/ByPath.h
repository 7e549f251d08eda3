#pragma once

#include <string>
#include <utility>

#include "base/PathText.h"
#include "engine/FileEntryList.h"
#include "engine/FileSystem.h"
#include "engine/TreeRemoval.h"

namespace vandrel::testing {

// The file system's calls relative to open folders, reached from a full path, for tests that
// name an entry by its path: the folder is opened, then the call is made below it.
inline std::pair<std::string, std::string> SplitFolderAndName(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return {".", path};
    }
    // A drive's root keeps its separator.
    const std::size_t keep = separator == 2 && path[1] == ':' ? 3 : separator;
    return {path.substr(0, keep), path.substr(separator + 1)};
}

inline bool ListByPath(FileSystem& fileSystem, const std::string& folder,
                       DirectoryListing& entries) {
    return fileSystem.ListDirectoryAt(fileSystem.OpenDirectory(folder), entries).ok();
}

inline bool DeleteByPath(FileSystem& fileSystem, const std::string& path) {
    const auto [folder, name] = SplitFolderAndName(path);
    return fileSystem.DeleteFileAt(fileSystem.OpenDirectory(folder), name).ok();
}

inline bool CopyByPath(FileSystem& fileSystem, const std::string& from, const std::string& to) {
    const auto [fromFolder, fromName] = SplitFolderAndName(from);
    const auto [toFolder, toName] = SplitFolderAndName(to);
    return fileSystem
               .CopyFileAt(fileSystem.OpenDirectory(fromFolder), fromName,
                           fileSystem.OpenDirectory(toFolder), toName, ListedFile(), CopyProgress())
               .status == CopyStatus::Copied;
}

inline bool TimesByPath(FileSystem& fileSystem, const std::string& path, FileTimes& times) {
    const auto [folder, name] = SplitFolderAndName(path);
    return fileSystem.GetFileTimesAt(fileSystem.OpenDirectory(folder), name, times).ok();
}

inline bool SetTimesByPath(FileSystem& fileSystem, const std::string& path,
                           const FileTimes& times) {
    const auto [folder, name] = SplitFolderAndName(path);
    return fileSystem.SetFileTimesAt(fileSystem.OpenDirectory(folder), name, times).ok();
}

// Lists the folder at `path` into an empty list.
inline int ScanByPath(FileEntryList& list, FileSystem& fileSystem, const std::string& path) {
    return list.ScanDirectoryAt(fileSystem, fileSystem.OpenDirectory(WithSeparator(path)), path);
}

// Removes the folder at `path` (no final separator) with everything below it.
inline bool RemoveTreeByPath(FileSystem& fileSystem, const std::string& path) {
    const auto [folder, name] = SplitFolderAndName(path);
    return RemoveTreeAt(fileSystem, fileSystem.OpenDirectory(folder), name).ok();
}

}  // namespace vandrel::testing

#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {

// One listed entry of a directory level.
struct FileEntry {
    std::int64_t lastWrite = 0;    // whole seconds
    std::uint32_t attributes = 0;  // bit 0x10 marks a directory
    std::uint64_t size = 0;        // 0 for directories
    std::string name;              // without folder part
    // The destination entry the matcher paired this source entry with, when their names differ
    // only in letter case; the copy replaces that entry under its own name.
    std::string partnerName;
    // Set by the matcher on a source entry that has no partner and whose destination name
    // folds equal to another source entry's: on a destination that folds letter case the two
    // would write one entry, and this one must fail instead.
    bool targetClashes = false;

    bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
};

// The entries of one directory level in the order the file system listed them, walked through
// a single cursor. RemoveCurrent and CurrentPath work at the cursor in constant time, so a
// walk that removes as it goes costs O(n).
class FileEntryList {
  public:
    enum ScanResult { kListed = 0, kNotEmpty = 1, kSearchFailed = 2 };

    FileEntryList() = default;
    FileEntryList(const FileEntryList&) = delete;
    FileEntryList& operator=(const FileEntryList&) = delete;
    virtual ~FileEntryList() = default;

    // Lists `path` into an empty list; basePath ends in exactly one separator afterwards.
    int ScanDirectory(FileSystem& fileSystem, const std::string& path);
    // The same for an open folder; `path` is its path text, for CurrentPath.
    int ScanDirectoryAt(FileSystem& fileSystem, const FileHandle& directory,
                        const std::string& path);
    // Takes a listing made elsewhere (`ok` false: it failed) as ScanDirectory would.
    int Fill(std::vector<DirectoryEntry>&& listed, bool ok, const std::string& path);
    // Appends an entry at the end, as a scan does; the cursor rests on it.
    void Append(FileEntry entry);

    void ResetCursor();
    // The new current entry, or nullptr past the end.
    FileEntry* NextEntry();
    // Removes the entry under the cursor; the next NextEntry yields the one after it.
    void RemoveCurrent();
    // basePath + the current entry's name, or empty when there is none.
    std::string CurrentPath() const;

    int count() const { return count_; }
    int cursorIndex() const { return cursorIndex_; }
    const std::string& basePath() const { return basePath_; }

  private:
    using Entries = std::list<FileEntry>;

    bool OnEntry() const {
        return cursorIndex_ >= 0 && cursorIndex_ < count_ && cursor_ != entries_.end();
    }

    Entries entries_;
    // The current entry, or end() when there is none. After removing the first entry the
    // cursor stands before the head: cursor_ is end() and cursorIndex_ is -1.
    Entries::iterator cursor_ = entries_.end();
    int cursorIndex_ = 0;
    int count_ = 0;
    std::string basePath_;
};

}  // namespace vandrel

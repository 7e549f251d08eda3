#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/DirectoryListing.h"
#include "engine/FileSystem.h"

namespace vandrel {

// One listed entry of a directory level.
using FileEntry = DirectoryEntry;

// The entries of one directory level in the order the file system listed them, walked through
// a single cursor. The list takes its listing over as it is: a removed entry stays in place,
// marked, and walks step over it. RemoveCurrent and CurrentPath work at the cursor in constant
// time, so a walk that removes as it goes costs O(n).
class FileEntryList {
  public:
    enum ScanResult { kListed = 0, kNotEmpty = 1, kSearchFailed = 2 };

    FileEntryList() = default;
    FileEntryList(const FileEntryList&) = delete;
    FileEntryList& operator=(const FileEntryList&) = delete;
    virtual ~FileEntryList() = default;

    // Lists an open folder into an empty list; `path` is its path text, for CurrentPath, and
    // basePath ends in exactly one separator afterwards.
    int ScanDirectoryAt(FileSystem& fileSystem, const FileHandle& directory,
                        const std::string& path);
    // Why the last ScanDirectoryAt failed to list; ok when it listed.
    const FileError& ListingError() const { return listingError_; }
    // Takes a listing made elsewhere (`ok` false: it failed) as ScanDirectoryAt would.
    int Fill(DirectoryListing&& listed, bool ok, const std::string& path);
    // Appends a copy of `entry` (its marks clear) at the end, as a scan does; the cursor rests
    // on it.
    void Append(const FileEntry& entry);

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

    // Every entry the list was filled with in listing order, the removed ones marked
    // kMarkRemoved, for a pass that works by position.
    DirectoryListing& listing() { return entries_; }
    const DirectoryListing& listing() const { return entries_; }
    // Removes the entry at `position` of listing(), if it is still there; the cursor goes back
    // to the start.
    void RemoveAt(std::size_t position);

    // The name of the destination entry the matcher paired `entry` with, when the two differ
    // only in letter case (the copy replaces that entry under its own name); else empty. Kept
    // also for an entry removed since.
    std::string_view PartnerName(const FileEntry& entry) const;
    void SetPartnerName(FileEntry& entry, std::string_view name);

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The first entry not removed from `position` on, or kNone.
    std::size_t NextLive(std::size_t position) const;
    // The last entry not removed before `position`, or kNone.
    std::size_t PreviousLive(std::size_t position) const;

    DirectoryListing entries_;
    FileError listingError_;
    // The current entry, or kNone. After removing the first entry the cursor stands before the
    // head: current_ is kNone and cursorIndex_ is -1.
    std::size_t current_ = kNone;
    // Where the walk goes on from: the position after which NextEntry looks, or kNone for the
    // start. After a removal it is the removed entry's, so the walk never steps over it again.
    std::size_t walked_ = kNone;
    // The entry not removed before current_, kNone when there is none, kUnknown when not known
    // (then found by looking back).
    std::size_t previous_ = kNone;
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-2);
    int cursorIndex_ = 0;
    int count_ = 0;
    std::string basePath_;
    // Keyed by the entry's address, which never changes.
    std::unordered_map<const FileEntry*, std::string> partners_;
};

}  // namespace vandrel

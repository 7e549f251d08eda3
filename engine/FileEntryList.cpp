/*
 * Keeps one directory level's listing and walks it with a cursor that survives removals. Removal
 * only marks an entry, so positions and addresses stay valid while count_ tracks the live ones. A
 * walk starts with ResetCursor, because filling or appending leaves the cursor on the last entry,
 * and then calls NextEntry until it returns null. Partner names sit in a side table keyed by entry
 * address.
 */
#include "engine/FileEntryList.h"

#include <utility>

#include "base/PathText.h"

namespace vandrel {

int FileEntryList::ScanDirectoryAt(FileSystem& fileSystem, const FileHandle& directory,
                                   const std::string& path) {
    if (count_ != 0) {
        return kNotEmpty;
    }
    DirectoryListing listed;
    listingError_ = fileSystem.ListDirectoryAt(directory, listed);
    return Fill(std::move(listed), listingError_.ok(), path);
}

int FileEntryList::Fill(DirectoryListing&& listed, bool ok, const std::string& path) {
    // count_ holds live entries only, so a list whose entries were all removed may be filled
    // again.
    if (count_ != 0) {
        return kNotEmpty;
    }
    basePath_ = WithSeparator(path);
    // The listing is taken over: its storage goes with this list, not with whoever held it.
    DirectoryListing taken = std::move(listed);
    // A failed listing leaves the old entries and cursor alone, but the base path has already
    // changed.
    if (!ok) {
        return kSearchFailed;
    }
    entries_ = std::move(taken);
    // The keys are addresses of the entries just replaced.
    partners_.clear();
    count_ = 0;
    for (const FileEntry& entry : entries_) {
        count_ += entry.IsRemoved() ? 0 : 1;
    }
    // As after appending each: the cursor rests on the last entry.
    current_ = count_ == 0 ? kNone : PreviousLive(entries_.size());
    walked_ = current_;
    previous_ = kUnknown;
    cursorIndex_ = count_ - 1;
    if (count_ == 0) {
        ResetCursor();
    }
    return kListed;
}

void FileEntryList::Append(const FileEntry& entry) {
    entries_.Add(entry);
    current_ = entries_.size() - 1;
    walked_ = current_;
    previous_ = kUnknown;
    ++count_;
    cursorIndex_ = count_ - 1;
}

void FileEntryList::ResetCursor() {
    current_ = kNone;
    walked_ = kNone;
    previous_ = kNone;
    cursorIndex_ = 0;
}

std::size_t FileEntryList::NextLive(std::size_t position) const {
    for (; position < entries_.size(); ++position) {
        if (!entries_[position].IsRemoved()) {
            return position;
        }
    }
    return kNone;
}

std::size_t FileEntryList::PreviousLive(std::size_t position) const {
    while (position > 0) {
        --position;
        if (!entries_[position].IsRemoved()) {
            return position;
        }
    }
    return kNone;
}

FileEntry* FileEntryList::NextEntry() {
    if (current_ == kNone) {
        // No current entry: at the start of a walk, or just after the first one was removed.
        cursorIndex_ = 0;
    } else {
        ++cursorIndex_;
    }
    // The search starts from walked_, not current_, because after a removal current_ has stepped
    // back. With A, B, C and B removed, current_ is 0 and walked_ is 1, so the search begins at 2
    // and finds C.
    const std::size_t next = NextLive(walked_ == kNone ? 0 : walked_ + 1);
    previous_ = current_;
    current_ = next;
    // Past the end the walk starts over, as from a reset cursor.
    walked_ = next;
    if (next == kNone) {
        previous_ = kNone;
        return nullptr;
    }
    return &entries_[next];
}

void FileEntryList::RemoveCurrent() {
    if (current_ == kNone) {
        return;
    }
    entries_[current_].marks |= kMarkRemoved;
    // Unknown after a fill, an append or a previous removal; only then is a backward search
    // needed.
    if (previous_ == kUnknown) {
        previous_ = PreviousLive(current_);
    }
    walked_ = current_;
    current_ = previous_;
    previous_ = kUnknown;
    // Removing the first entry gives -1, and NextEntry then sets 0 for its successor.
    --cursorIndex_;
    --count_;
}

void FileEntryList::RemoveAt(std::size_t position) {
    if (position < entries_.size() && !entries_[position].IsRemoved()) {
        entries_[position].marks |= kMarkRemoved;
        --count_;
    }
    // The cursor's saved positions might name the removed entry, so they are dropped, even when
    // nothing was removed.
    ResetCursor();
}

std::string FileEntryList::CurrentPath() const {
    if (current_ == kNone) {
        return {};
    }
    std::string path = basePath_;
    path += entries_[current_].name;
    return path;
}

std::string_view FileEntryList::PartnerName(const FileEntry& entry) const {
    // The mark spares entries without a partner the table lookup. The returned view points into
    // the table and lasts until that name is changed or the list refilled.
    if ((entry.marks & kMarkPartnerName) == 0) {
        return {};
    }
    const auto found = partners_.find(&entry);
    return found == partners_.end() ? std::string_view() : std::string_view(found->second);
}

void FileEntryList::SetPartnerName(FileEntry& entry, std::string_view name) {
    if (name.empty()) {
        entry.marks &= ~kMarkPartnerName;
        partners_.erase(&entry);
        return;
    }
    entry.marks |= kMarkPartnerName;
    partners_.insert_or_assign(&entry, std::string(name));
}

}  // namespace vandrel

#include "engine/FileEntryList.h"

#include <utility>
#include <vector>

#include "base/PathText.h"

namespace vandrel {

int FileEntryList::ScanDirectory(FileSystem& fileSystem, const std::string& path) {
    if (count_ != 0) {
        return kNotEmpty;
    }
    const FileHandle directory = fileSystem.OpenDirectory(WithSeparator(path));
    if (!directory.IsOpen()) {
        return kSearchFailed;
    }
    return ScanDirectoryAt(fileSystem, directory, path);
}

int FileEntryList::ScanDirectoryAt(FileSystem& fileSystem, const FileHandle& directory,
                                   const std::string& path) {
    if (count_ != 0) {
        return kNotEmpty;
    }
    std::vector<DirectoryEntry> listed;
    const bool ok = fileSystem.ListDirectoryAt(directory, listed);
    return Fill(std::move(listed), ok, path);
}

int FileEntryList::Fill(std::vector<DirectoryEntry>&& listed, bool ok, const std::string& path) {
    if (count_ != 0) {
        return kNotEmpty;
    }
    basePath_ = WithSeparator(path);
    if (!ok) {
        return kSearchFailed;
    }
    for (DirectoryEntry& found : listed) {
        FileEntry entry;
        entry.name = std::move(found.name);
        entry.size = found.size;
        entry.attributes = found.attributes;
        entry.lastWrite = found.lastWrite;
        Append(std::move(entry));
    }
    // The listing is taken over: its storage goes now, not with whoever held it.
    std::vector<DirectoryEntry>().swap(listed);
    return kListed;
}

void FileEntryList::Append(FileEntry entry) {
    entries_.push_back(std::move(entry));
    cursor_ = std::prev(entries_.end());
    ++count_;
    cursorIndex_ = count_ - 1;
}

void FileEntryList::ResetCursor() {
    cursor_ = entries_.end();
    cursorIndex_ = 0;
}

FileEntry* FileEntryList::NextEntry() {
    if (cursor_ == entries_.end()) {
        // No current entry: at the start of a walk, or just after the first one was removed.
        cursor_ = entries_.begin();
        cursorIndex_ = 0;
    } else {
        ++cursor_;
        ++cursorIndex_;
    }
    return cursor_ == entries_.end() ? nullptr : &*cursor_;
}

void FileEntryList::RemoveCurrent() {
    if (!OnEntry()) {
        return;
    }
    auto removed = cursor_;
    if (removed == entries_.begin()) {
        cursor_ = entries_.end();
    } else {
        cursor_ = std::prev(removed);
    }
    entries_.erase(removed);
    --cursorIndex_;
    --count_;
}

std::string FileEntryList::CurrentPath() const {
    if (!OnEntry()) {
        return {};
    }
    return basePath_ + cursor_->name;
}

}  // namespace vandrel

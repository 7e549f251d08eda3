/*
 * Answers folder queries from two records of pretended changes and passes the rest to the real
 * file system. created_ holds the folders a run claims to have made, moved_ the folders it claims
 * to have renamed. The creating and renaming calls only write these records; the opening calls
 * read them and hand out pretended handles, which the later calls recognize and answer themselves.
 */
#include "engine/DryRunFileSystem.h"

#include "base/PathText.h"

namespace vandrel {

// Tests each leading part of the path that ends in a separator, the folder itself included. With
// "/dst/new/" created, "/dst/new/sub" tries "/", "/dst/" and then "/dst/new/", which matches;
// "/dst/newer" does not match.
bool DryRunFileSystem::BelowCreated(const std::string& folder) const {
    if (created_.empty()) {
        return false;
    }
    const std::string path = WithSeparator(folder);
    for (std::size_t at = path.find(kPathSeparator); at != std::string::npos;
         at = path.find(kPathSeparator, at + 1)) {
        if (created_.count(path.substr(0, at + 1)) != 0) {
            return true;
        }
    }
    return false;
}

std::uint32_t DryRunFileSystem::GetAttributes(const std::string& path) {
    // Must come before BelowCreated, which is also true for the created folder itself and would
    // report it as absent.
    if (created_.count(WithSeparator(path)) != 0) {
        return kAttributeDirectory;
    }
    return BelowCreated(path) ? kAttributesInvalid : real().GetAttributes(path);
}

FileError DryRunFileSystem::CreateDirectory(const std::string& path) {
    created_.insert(WithSeparator(path));
    return {};
}

FileHandle DryRunFileSystem::OpenDirectory(const std::string& path) {
    if (BelowCreated(path)) {
        return FileHandle::Pretend(path);
    }
    return real().OpenDirectory(path);
}

FileHandle DryRunFileSystem::OpenSubdirectory(const FileHandle& directory,
                                              const std::string& name) {
    const std::string path = JoinPath(directory.Path(), name);
    // Also into a folder it pretended to create.
    if (const auto moved = moved_.find(path); moved != moved_.end()) {
        return real().OpenDirectory(moved->second);
    }
    if (Pretended(directory) || created_.count(WithSeparator(path)) != 0) {
        return FileHandle::Pretend(path);
    }
    return real().OpenSubdirectory(directory, name);
}

FileError DryRunFileSystem::ListDirectoryAt(const FileHandle& directory,
                                            DirectoryListing& entries) {
    if (Pretended(directory)) {
        // Empties the caller's listing so that entries from an earlier folder do not remain in it.
        entries.Clear();
        return {};
    }
    return real().ListDirectoryAt(directory, entries);
}

FileError DryRunFileSystem::CreateDirectoryAt(const FileHandle& directory,
                                              const std::string& name) {
    // Goes into the same set as CreateDirectory, so lookups by path and by handle agree.
    created_.insert(WithSeparator(JoinPath(directory.Path(), name)));
    return {};
}

FileError DryRunFileSystem::RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                                     const FileHandle& toDirectory, const std::string& toName,
                                     const ExpectedEntry& expected) {
    if (expected.directory) {
        // The key is joined as in OpenSubdirectory, which must find it again. Only folders are
        // recorded, as only they are opened through this map.
        moved_[JoinPath(toDirectory.Path(), toName)] = JoinPath(fromDirectory.Path(), fromName);
    }
    return {};
}

std::string DryRunFileSystem::DirectoryIdentity(const FileHandle& directory) {
    return Pretended(directory) ? std::string() : real().DirectoryIdentity(directory);
}

bool DryRunFileSystem::IsMountPoint(const FileHandle& parent, const FileHandle& child) {
    // Both handles must be real ones before the real file system may compare them.
    return !Pretended(parent) && !Pretended(child) && real().IsMountPoint(parent, child);
}

std::int64_t DryRunFileSystem::WriteTimeStep(const FileHandle& directory) {
    // A pretended folder has no volume to ask, so it gets a step of one second.
    return Pretended(directory) ? kNanosecondsPerSecond : real().WriteTimeStep(directory);
}

bool DryRunFileSystem::FoldsLetterCase(const FileHandle& directory) {
    return !Pretended(directory) && real().FoldsLetterCase(directory);
}

}  // namespace vandrel

/*
 * Passes each call with its arguments unchanged to the file system given at construction and hands
 * back its result. Nothing is checked, cached or translated here, so the rules on call order and
 * on failures are those of the real one. Handles and staged copies obtained through this class are
 * the real one's own and go back to it in later calls. Overriding one method leaves the others
 * forwarding, and calls the real file system makes on itself do not come back up through a
 * decorator.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {

// Forwards every call to another file system (every virtual of FileSystem: add each new one
// here). Decorators (a dry run, the tests' failing layer)
// derive from it and override only what they change; whatever they do not override still
// reaches the real file system, never a default of the interface.
class ForwardingFileSystem : public FileSystem {
  public:
    // The reference is kept, not owned: `real` must outlive this object and every decorator
    // derived from it.
    explicit ForwardingFileSystem(FileSystem& real) : real_(real) {}

    std::uint32_t GetAttributes(const std::string& path) override {
        return real_.GetAttributes(path);
    }
    // CreateDirectoryAt forwards on its own, so a decorator that has to stop or count new folders
    // overrides both forms.
    FileError CreateDirectory(const std::string& path) override {
        return real_.CreateDirectory(path);
    }
    FileHandle OpenDirectory(const std::string& path) override { return real_.OpenDirectory(path); }
    // HandlePath also passes ".." here to climb back to a parent, so an override must not assume
    // that `name` is an entry from a listing. A failed open comes back as a handle that is not
    // open and carries the error.
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override {
        return real_.OpenSubdirectory(directory, name);
    }
    // The real file system fills the caller's `entries` directly; an override that hides or adds
    // entries edits them after this call.
    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override {
        return real_.ListDirectoryAt(directory, entries);
    }
    FileError DeleteFileAt(const FileHandle& directory, const std::string& name) override {
        return real_.DeleteFileAt(directory, name);
    }
    FileError RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override {
        return real_.RemoveDirectoryAt(directory, name);
    }
    // MoveEntryAt, RenameAt and MoveOwnFolderAt are forwarded separately and none is built on
    // another here, so a decorator that cares about moves has to override all three.
    FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName) override {
        return real_.MoveEntryAt(fromDirectory, fromName, toDirectory, toName);
    }
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override {
        return real_.RenameAt(fromDirectory, fromName, toDirectory, toName, expected);
    }
    FileError MoveOwnFolderAt(const FileHandle& fromDirectory, const std::string& fromName,
                              const FileHandle& toDirectory, const std::string& toName) override {
        return real_.MoveOwnFolderAt(fromDirectory, fromName, toDirectory, toName);
    }
    FileHandle CreateFileAt(const FileHandle& directory, const std::string& name) override {
        return real_.CreateFileAt(directory, name);
    }
    // `bytes` is only a view, so an override that defers the write has to copy the text first.
    FileError AppendFile(const FileHandle& file, std::string_view bytes) override {
        return real_.AppendFile(file, bytes);
    }
    FileError FlushFile(const FileHandle& file) override { return real_.FlushFile(file); }
    bool FreeSpace(const FileHandle& directory, std::uint64_t& bytes) override {
        return real_.FreeSpace(directory, bytes);
    }
    void HideFolder(const FileHandle& folder) override { real_.HideFolder(folder); }
    FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name) override {
        return real_.CreateDirectoryAt(directory, name);
    }
    // `progress` goes through as it is, so the caller hears from the real copy directly; an
    // override that wants to watch or stop a copy midway passes its own in its place.
    CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName,
                          const ListedFile& listed, const CopyProgress& progress) override {
        return real_.CopyFileAt(fromDirectory, fromName, toDirectory, toName, listed, progress);
    }
    // What the real file system records in `staged` is what CommitStagedCopies, PlaceStagedCopies
    // and FlushStagedCopy receive later. A decorator that fakes this step must therefore handle
    // those three as well, or the real one is given a copy it never staged.
    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override {
        return real_.StageCopyAt(fromDirectory, fromName, toDirectory, toName, listed, progress,
                                 staged);
    }
    // There is no return value, so any outcome for a single copy can reach the caller only through
    // the `staged` vector, which is passed on by reference.
    void CommitStagedCopies(const FileHandle& toDirectory,
                            std::vector<StagedCopy>& staged) override {
        real_.CommitStagedCopies(toDirectory, staged);
    }
    void PlaceStagedCopies(const FileHandle& toDirectory,
                           std::vector<StagedCopy>& staged) override {
        real_.PlaceStagedCopies(toDirectory, staged);
    }
    void CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) override {
        real_.CopyFolderMetadata(source, destination);
    }
    void MakeFolderWritable(const FileHandle& folder) override { real_.MakeFolderWritable(folder); }
    bool FolderMetadataMatches(const FileHandle& source, const FileHandle& destination) override {
        return real_.FolderMetadataMatches(source, destination);
    }
    // HandlePath compares these texts to tell whether a reopened folder is the one it left, so an
    // override must give the same folder the same identity each time.
    std::string DirectoryIdentity(const FileHandle& directory) override {
        return real_.DirectoryIdentity(directory);
    }
    bool IsMountPoint(const FileHandle& parent, const FileHandle& child) override {
        return real_.IsMountPoint(parent, child);
    }
    std::int64_t WriteTimeStep(const FileHandle& directory) override {
        return real_.WriteTimeStep(directory);
    }
    FileError GetFileTimesAt(const FileHandle& directory, const std::string& name,
                             FileTimes& times) override {
        return real_.GetFileTimesAt(directory, name, times);
    }
    FileError SetFileTimesAt(const FileHandle& directory, const std::string& name,
                             const FileTimes& times) override {
        return real_.SetFileTimesAt(directory, name, times);
    }
    bool FoldsLetterCase(const FileHandle& directory) override {
        return real_.FoldsLetterCase(directory);
    }
    // Sets the mode on the real object itself, so it also holds for anyone else using that object.
    void SetProbing(Probing probing) override { real_.SetProbing(probing); }
    FileError FlushFileSystem(const FileHandle& directory) override {
        return real_.FlushFileSystem(directory);
    }
    FileError FlushStagedCopy(const FileHandle& toDirectory, const StagedCopy& staged) override {
        return real_.FlushStagedCopy(toDirectory, staged);
    }
    FileError FlushFolder(const FileHandle& directory) override {
        return real_.FlushFolder(directory);
    }
    std::string VolumeIdentity(const FileHandle& directory) override {
        return real_.VolumeIdentity(directory);
    }
    std::uint64_t UnwrittenBytes(const FileHandle& directory) override {
        return real_.UnwrittenBytes(directory);
    }
    bool MayStopAnswering(const FileHandle& directory) override {
        return real_.MayStopAnswering(directory);
    }
    std::string ResolvePath(const std::string& path) override { return real_.ResolvePath(path); }
    // Answers for the real file system alone. A decorator that keeps state of its own must guard
    // it when this is true, or override this to return false.
    bool AllowsConcurrentCalls() const override { return real_.AllowsConcurrentCalls(); }
    // FoldersOverlap looks up paths it got from ResolvePath here, so a decorator that changes one
    // of the two should keep the other in step.
    std::string EntryIdentity(const std::string& path) override {
        return real_.EntryIdentity(path);
    }

  protected:
    // Lets a derived class reach the real file system without passing through its own overrides.
    FileSystem& real() { return real_; }

  private:
    FileSystem& real_;
};

}  // namespace vandrel

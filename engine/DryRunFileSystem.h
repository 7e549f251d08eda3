#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/ForwardingFileSystem.h"

namespace vandrel {

// Reads through to the real file system and pretends every change succeeded, so a run over it
// prints the lines a fully successful run would print and changes nothing. A folder it
// pretended to create opens as a handle without a native one and lists as empty, with
// everything below it.
class DryRunFileSystem final : public ForwardingFileSystem {
  public:
    // Not even to learn what the destination keeps does it write a file there.
    explicit DryRunFileSystem(FileSystem& real) : ForwardingFileSystem(real) {
        real.SetProbing(Probing::Never);
    }

    // A folder it pretended to create reads as a folder, whatever stood there before.
    std::uint32_t GetAttributes(const std::string& path) override;
    FileError CreateDirectory(const std::string& path) override;

    FileHandle OpenDirectory(const std::string& path) override;
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override;
    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override;
    FileError DeleteFileAt(const FileHandle&, const std::string&) override { return {}; }
    FileError RemoveDirectoryAt(const FileHandle&, const std::string&) override { return {}; }
    FileError MoveEntryAt(const FileHandle&, const std::string&, const FileHandle&,
                          const std::string&) override {
        return {};
    }
    FileError MoveOwnFolderAt(const FileHandle&, const std::string&, const FileHandle&,
                              const std::string&) override {
        return {};
    }
    FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name) override;
    // A folder it pretended to move opens under its new name as the real folder of the old one.
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override;
    FileHandle CreateFileAt(const FileHandle& directory, const std::string& name) override {
        return FileHandle::Pretend(JoinPath(directory.Path(), name));
    }
    FileError AppendFile(const FileHandle&, std::string_view) override { return {}; }
    FileError FlushFile(const FileHandle&) override { return {}; }
    void HideFolder(const FileHandle&) override {}
    CopyResult CopyFileAt(const FileHandle&, const std::string&, const FileHandle&,
                          const std::string&, const ListedFile&, const CopyProgress&) override {
        return CopyResult{CopyStatus::Copied, TimeStampResult::Set, {}, {}};
    }
    CopyResult StageCopyAt(const FileHandle&, const std::string&, const FileHandle&,
                           const std::string& toName, const ListedFile&, const CopyProgress&,
                           StagedCopy& staged) override {
        staged = StagedCopy{
            {}, toName, CopyResult{CopyStatus::Copied, TimeStampResult::Set, {}, {}}, {}, false};
        return staged.result;
    }
    void CommitStagedCopies(const FileHandle&, std::vector<StagedCopy>&) override {}
    void PlaceStagedCopies(const FileHandle&, std::vector<StagedCopy>&) override {}
    void CopyFolderMetadata(const FileHandle&, const FileHandle&) override {}
    void MakeFolderWritable(const FileHandle&) override {}
    bool FolderMetadataMatches(const FileHandle&, const FileHandle&) override { return true; }
    std::string DirectoryIdentity(const FileHandle& directory) override;
    bool IsMountPoint(const FileHandle& parent, const FileHandle& child) override;
    std::int64_t WriteTimeStep(const FileHandle& directory) override;
    bool FoldsLetterCase(const FileHandle& directory) override;
    // A folder the dry run only pretends to make is never asked anything.
    bool MayStopAnswering(const FileHandle& directory) override {
        return !Pretended(directory) && real().MayStopAnswering(directory);
    }
    FileError FlushFileSystem(const FileHandle&) override { return {}; }
    FileError FlushStagedCopy(const FileHandle&, const StagedCopy&) override { return {}; }
    FileError FlushFolder(const FileHandle&) override { return {}; }

  private:
    static bool Pretended(const FileHandle& handle) {
        return handle.IsOpen() && handle.Native() == FileHandle::kNoNative;
    }
    bool BelowCreated(const std::string& folder) const;

    std::set<std::string> created_;             // each with a final separator
    std::map<std::string, std::string> moved_;  // new path, old path
};

}  // namespace vandrel

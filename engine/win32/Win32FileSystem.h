#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "engine/FileSystem.h"

namespace vandrel {

// The file system on Windows through the wide-character API and the native calls of ntdll:
// paths converted at the boundary and handed over in the `\\?\` form (names taken as they are:
// no trailing dot or space stripped, no device name mapped; long paths work), attribute bits
// as Windows reports them, copies through a temporary file beside the target, and reparse
// points (junctions, symbolic links) never followed by tree removal: one is removed as itself.
// Directory handles are held without delete sharing, so a folder cannot be renamed or replaced
// while a handle on it is open; the operations relative to a handle open, create, delete and
// rename the entry below that very handle (NtCreateFile with a root directory, deletion and
// renaming by handle), whatever happened to the folder's path. Only the folder search goes by
// the path, and its result counts only while the path still leads to the handle's folder.
class Win32FileSystem final : public FileSystem {
  public:
    std::uint32_t GetAttributes(const std::string& path) override;
    FileError CreateDirectory(const std::string& path) override;
    FileHandle OpenDirectory(const std::string& path) override;
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override;
    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override;
    FileError DeleteFileAt(const FileHandle& directory, const std::string& name) override;
    FileError RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override;
    void CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) override;
    bool FolderMetadataMatches(const FileHandle& source, const FileHandle& destination) override;
    FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name) override;
    FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName) override;
    CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName,
                          const ListedFile& listed, const CopyProgress& progress) override;
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override;
    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override;
    FileHandle CreateFileAt(const FileHandle& directory, const std::string& name) override;
    FileError AppendFile(const FileHandle& file, std::string_view bytes) override;
    FileError FlushFile(const FileHandle& file) override;
    bool FreeSpace(const FileHandle& directory, std::uint64_t& bytes) override;
    void HideFolder(const FileHandle& folder) override;
    std::string DirectoryIdentity(const FileHandle& directory) override;
    bool IsMountPoint(const FileHandle& parent, const FileHandle& child) override;
    // From the file system's name; on a network share, whose server's disk decides, learnt
    // once per volume from a probe file (2 s while probing is not allowed).
    std::int64_t WriteTimeStep(const FileHandle& directory) override;
    void SetProbing(Probing probing) override { probing_.store(probing); }
    FileError GetFileTimesAt(const FileHandle& directory, const std::string& name,
                             FileTimes& times) override;
    FileError SetFileTimesAt(const FileHandle& directory, const std::string& name,
                             const FileTimes& times) override;
    bool FoldsLetterCase(const FileHandle& directory) override;
    FileError FlushFileSystem(const FileHandle& directory) override;
    // On a network share (RemoteVolume.h): a run then watches its calls.
    bool MayStopAnswering(const FileHandle& directory) override;
    std::string ResolvePath(const std::string& path) override;
    std::string EntryIdentity(const std::string& path) override;
    // Every call stands alone (the temporary names draw on an atomic counter).
    bool AllowsConcurrentCalls() const override { return true; }

  private:
    std::atomic<Probing> probing_{Probing::Allowed};
    // Write-time steps by volume (serial number and file system name).
    std::mutex stepsMutex_;
    std::map<std::wstring, std::int64_t> steps_;
};

}  // namespace vandrel

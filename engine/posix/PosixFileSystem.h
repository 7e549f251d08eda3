#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "engine/FileSystem.h"
#include "engine/posix/FileSystemType.h"

namespace vandrel {

// The file system on POSIX (Linux): openat/fstatat relative to directory descriptors, links
// never followed, copies through a temporary file (FICLONE, copy_file_range, read/write) that
// is flushed to the disk before it is renamed over the target.
class PosixFileSystem final : public FileSystem {
  public:
    std::uint32_t GetAttributes(const std::string& path) override;
    FileError CreateDirectory(const std::string& path) override;
    FileHandle OpenDirectory(const std::string& path) override;
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override;
    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override;
    FileError DeleteFileAt(const FileHandle& directory, const std::string& name) override;
    FileError RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override;
    FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName) override;
    FileError MoveOwnFolderAt(const FileHandle& fromDirectory, const std::string& fromName,
                              const FileHandle& toDirectory, const std::string& toName) override;
    FileHandle CreateFileAt(const FileHandle& directory, const std::string& name) override;
    FileError AppendFile(const FileHandle& file, std::string_view bytes) override;
    FileError FlushFile(const FileHandle& file) override;
    bool FreeSpace(const FileHandle& directory, std::uint64_t& bytes) override;
    FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name) override;
    CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName,
                          const ListedFile& listed, const CopyProgress& progress) override;
    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override;
    FileError GetFileTimesAt(const FileHandle& directory, const std::string& name,
                             FileTimes& times) override;
    FileError SetFileTimesAt(const FileHandle& directory, const std::string& name,
                             const FileTimes& times) override;
    void CommitStagedCopies(const FileHandle& toDirectory,
                            std::vector<StagedCopy>& staged) override;
    void PlaceStagedCopies(const FileHandle& toDirectory, std::vector<StagedCopy>& staged) override;
    void CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) override;
    void MakeFolderWritable(const FileHandle& folder) override;
    bool FolderMetadataMatches(const FileHandle& source, const FileHandle& destination) override;
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override;
    std::string DirectoryIdentity(const FileHandle& directory) override;
    bool IsMountPoint(const FileHandle& parent, const FileHandle& child) override;
    std::int64_t WriteTimeStep(const FileHandle& directory) override;
    bool FoldsLetterCase(const FileHandle& directory) override;
    FileError FlushFileSystem(const FileHandle& directory) override;
    FileError FlushStagedCopy(const FileHandle& toDirectory, const StagedCopy& staged) override;
    FileError FlushFolder(const FileHandle& directory) override;
    std::string VolumeIdentity(const FileHandle& directory) override;
    std::uint64_t UnwrittenBytes(const FileHandle& directory) override;
    bool MayStopAnswering(const FileHandle& directory) override;
    std::string ResolvePath(const std::string& path) override;
    // Every call works on its own descriptors; the one shared state, what was learnt about
    // each device, is guarded.
    bool AllowsConcurrentCalls() const override { return true; }
    std::string EntryIdentity(const std::string& path) override;

    void SetProbing(Probing probing) override { probing_.store(probing); }

  private:
    // What a file system keeps, learnt once per device: from its type, else from what a run
    // remembered in the folder's `.vandrel/`, else by asking it to keep an odd second with
    // nanoseconds and to find a name in another letter case.
    FileSystemTraits TraitsOf(int directoryFd);
    static std::optional<FileSystemTraits> ProbeTraits(int directoryFd);
    // A folder's time as the destination holds it: the source's, cut to the destination's step
    // (an SFTP share keeps whole seconds, so a time with nanoseconds never comes back).
    bool FolderTimeHeld(dev_t destinationDevice, const timespec& held, const timespec& source);
    // What a copy needs to know of the file system it lands on, learnt once per device.
    struct Destination {
        bool remote = true;      // FileSystemType::IsRemote; unknown counts as remote
        bool timesKept = false;  // FileSystemType::KeepsTimesOnRename
        bool mayClone = true;    // FICLONE not refused yet
        dev_t device = 0;
        bool known = false;
    };
    Destination DestinationOf(int directoryFd);
    // After a copy into `destination` found that its file system cannot share blocks at all.
    void NoteCloneRefused(const Destination& destination);
    // True on a network share or a FUSE program (FileSystemType::IsRemote), learnt once per
    // device.
    bool IsRemote(int directoryFd) { return DestinationOf(directoryFd).remote; }
    // The write-time step of `device` when it is known already, else 1 (every nanosecond
    // counts): never learnt here, since learning it may write a probe file.
    std::int64_t KnownTimeStepOf(dev_t device);

    // Whom the process runs as, asked once rather than for every copy and folder.
    const uid_t euid_ = geteuid();
    const bool root_ = euid_ == 0;
    std::atomic<Probing> probing_{Probing::Allowed};
    std::mutex traitsMutex_;
    std::map<dev_t, FileSystemTraits> traits_;
    std::map<dev_t, Destination> destinations_;
};

}  // namespace vandrel

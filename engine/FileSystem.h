#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "base/FileHandle.h"
#include "engine/DirectoryListing.h"

namespace vandrel {

// Whether the file system may write a temporary file to learn what a destination keeps.
enum class Probing { Allowed, Never };

// A time stamp at full precision. `present` is false for a time the platform does not keep
// (the creation time on Linux), which setting then leaves alone.
inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool present = false;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileTimes {
    FileTime creation;
    FileTime lastAccess;
    FileTime lastWrite;
};

// How carrying a copy's time stamps over ended, in the order the steps are taken.
enum class TimeStampResult { Set, SourceNotOpened, NotRead, TargetNotOpened, NotSet };

enum class CopyStatus {
    Copied,   // the target holds the source's content
    Failed,   // the old target is intact and no temporary file is left
    Stopped,  // the progress callback asked to stop: as Failed, and the run ends
};

// Told the bytes copied so far of the file in progress (from whichever thread copies it);
// returning false abandons the copy. A copy made again because its source changed counts
// from zero again.
using CopyProgress = std::function<bool(std::uint64_t bytesDone)>;

struct CopyResult {
    CopyStatus status = CopyStatus::Failed;
    // Only meaningful when copied.
    TimeStampResult timeStamps = TimeStampResult::Set;
    // The times given to the copy (the source's as read when it was opened), for checking them
    // where the copy lands.
    FileTimes times;
    // Failed: the step that failed and its native code.
    FileError error;
    // The destination keeps the times a file was given when it is renamed (a kernel's own disk
    // file system): they need no reading back where the copy lands.
    bool timesKept = false;
};

// What the listing showed of a copy's source. A file being rewritten can show its listed time
// with another size (ext4 shows a file truncated by a rewrite as empty with its old times for
// tens of milliseconds), which a comparison of its state before and after the copy misses.
struct ListedFile {
    std::uint64_t size = 0;
    FileTime lastWrite;  // not present: nothing is known, nothing is compared
};

// What one reading of a copy's source showed: its size and write time at the open and at the
// end, and the bytes the copy holds.
struct SourceReading {
    std::uint64_t sizeAtOpen = 0;
    std::uint64_t sizeAtEnd = 0;
    std::uint64_t bytesCopied = 0;
    FileTime timeAtOpen;
    FileTime timeAtEnd;
    // Size 0 while it still holds data blocks: ext4 shows a large file so, with its old times,
    // for the tens of milliseconds it takes to truncate it, a state the listing can catch too.
    bool emptyButAllocated = false;
};

// True when a reading must not be committed: the source is being truncated, the copy holds
// nothing of a source listed non-empty, an empty source was written within the last few
// clock ticks (a save between its create and its first write), or a size differs from the
// listed one while the write time is still the listed one. Such a source is read once more after
// WaitForChangingSource, then the copy fails.
bool ReadWhileChanging(const ListedFile& listed, const SourceReading& reading);
// Waits a moment (a fifth of a second) for a source being rewritten to settle.
void WaitForChangingSource();

// What the plan saw of an entry that a run renames into the place of another: the rename is
// refused when the entry is no longer this one.
struct ExpectedEntry {
    bool directory = false;
    std::uint64_t size = 0;  // a file's
    FileTime lastWrite;      // a file's; not present: not compared
    std::string identity;    // a folder's DirectoryIdentity as planned; empty: not compared
};
// The folder that keeps what a run replaces or deletes in one destination folder (its version
// folder), made when first asked for; null when old entries are not kept or it cannot be made.
using VersionFolder = std::function<std::shared_ptr<FileHandle>()>;

// A copy written to its temporary file and waiting for CommitStagedCopies (see StageCopyAt).
struct StagedCopy {
    std::string temporaryName;  // empty when nothing waits: the copy is already final
    std::string targetName;
    CopyResult result;
    // Set by the caller before StageCopyAt and kept by it: when present, a target the copy
    // replaces goes into this folder under its own name in the same step as the copy takes its
    // place, so at every moment the old file is at its place or there. When the folder cannot
    // be had, or the old file cannot be moved (nor, across volumes, copied there), the copy
    // fails and the old target stays.
    VersionFolder keepOld;
    bool replaced = false;  // an old target was moved into the version folder
};

// The file-system operations the engine needs. Paths are UTF-8; the Windows layer converts
// them to UTF-16 at its boundary. No operation ever follows a symbolic link or a junction:
// a link is an entry of its own that is listed, copied as a link and deleted as a link.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Attribute bits of an entry without following a link, or kAttributesInvalid.
    virtual std::uint32_t GetAttributes(const std::string& path) = 0;
    // Creates a directory; fails when the path exists or its parent is missing. Ok, or the
    // CreateFolder step with its native code.
    virtual FileError CreateDirectory(const std::string& path) = 0;

    // Tree removal works relative to open directory handles so that it never leaves the tree,
    // even when an entry is swapped for a link while it runs. OpenDirectory and
    // OpenSubdirectory fail on a link or junction. A handle that is not open carries the Open
    // step and its native code (Refused, code 0, for a link in a folder's place).
    virtual FileHandle OpenDirectory(const std::string& path) = 0;
    virtual FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) = 0;
    // Lists the folder, dot entries skipped, in the order the file system returns them. False
    // when the search cannot start, and also when reading the folder fails on the way: a source
    // listing cut short would have the pass delete every destination entry the rest of it
    // holds. An entry that vanishes between listing and query is left out, its name kept in
    // `entries.Vanished()`; one whose attributes cannot be read for another reason fails the
    // listing, since it would read as a folder. `entries` is emptied first and left empty on
    // failure. It reads through the handle itself (its read position on POSIX), so a handle is
    // listed by one thread at a time. Ok, or the List step with its native code.
    virtual FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) = 0;
    // Deletes a file or a link (never its target). POSIX: allowed by the folder's permission
    // alone; Windows: fails on a read-only file. Ok, or the step that failed with its native code.
    virtual FileError DeleteFileAt(const FileHandle& directory, const std::string& name) = 0;
    // Removes an empty directory.
    virtual FileError RemoveDirectoryAt(const FileHandle& directory, const std::string& name) = 0;
    // Moves the entry `fromName` of `fromDirectory` (a file, a link as itself, or a folder with
    // everything below it, in one rename) to `toName` in `toDirectory`, never replacing an entry
    // there. Across volumes (EXDEV, ERROR_NOT_SAME_DEVICE) a file is copied there, put on the
    // disk and then deleted; a folder fails with Rename and the native code, as on a mount
    // point.
    virtual FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                                  const FileHandle& toDirectory, const std::string& toName) {
        (void)fromDirectory;
        (void)fromName;
        (void)toDirectory;
        (void)toName;
        return FileError(FileStep::Refused, 0);
    }
    // Moves the entry `fromName` of `fromDirectory` to `toName` of `toDirectory` with one
    // rename: a link as itself, never replacing an entry that exists, never across a mount
    // point (a folder that is the root of a mount is refused; a rename between two mounts the
    // native call refuses). Refused, with nothing changed, when the entry is not what `expected`
    // says any more (another kind, size, write time or identity). Ok, or the Rename step with
    // its native code; the default refuses.
    virtual FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                               const FileHandle& toDirectory, const std::string& toName,
                               const ExpectedEntry& expected) {
        (void)fromDirectory;
        (void)fromName;
        (void)toDirectory;
        (void)toName;
        (void)expected;
        return FileError(FileStep::Refused, 0);
    }
    // Moves a folder the run has just made and holds alone to `toName` of `toDirectory` with one
    // rename that asks nothing first: an empty folder of that name would be replaced, so only
    // for names that only the run makes. The default moves it as MoveEntryAt does.
    virtual FileError MoveOwnFolderAt(const FileHandle& fromDirectory, const std::string& fromName,
                                      const FileHandle& toDirectory, const std::string& toName) {
        return MoveEntryAt(fromDirectory, fromName, toDirectory, toName);
    }
    // A small file the program writes for itself (a run's journal): created new as `name` in
    // `directory` (failing when it exists), appended to, its content put on the disk by
    // FlushFile (fdatasync, FlushFileBuffers).
    virtual FileHandle CreateFileAt(const FileHandle& directory, const std::string& name) {
        (void)directory;
        (void)name;
        return {};
    }
    virtual FileError AppendFile(const FileHandle& file, std::string_view bytes) {
        (void)file;
        (void)bytes;
        return FileError(FileStep::Refused, 0);
    }
    virtual FileError FlushFile(const FileHandle& file) {
        (void)file;
        return FileError(FileStep::Refused, 0);
    }
    // The bytes the current user may still write to the file system holding `directory`
    // (statvfs, GetDiskFreeSpaceExW); false when it cannot say.
    virtual bool FreeSpace(const FileHandle& directory, std::uint64_t& bytes) {
        (void)directory;
        bytes = 0;
        return false;
    }
    // Marks an open folder hidden where the platform has the attribute (Windows); elsewhere
    // its leading dot hides it.
    virtual void HideFolder(const FileHandle& folder) { (void)folder; }

    // Operations relative to an open directory handle. A level of a run works only through
    // these, on handles reached by descending from the top folders without following links, so
    // a folder swapped for a link while the run works is never entered. The handle's Path() is
    // the folder's full path text, for messages and decorators.
    virtual FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name);
    // The whole copy of one entry: content, attributes, and the source's times as read when it
    // was opened, into a temporary file in `toDirectory` that is flushed and then renamed over
    // `toName`: when it returns Copied the content is on the disk and in place. A source that
    // changes while it is read, or that ReadWhileChanging finds being rewritten against
    // `listed`, is copied again once after WaitForChangingSource, then fails. Reports the bytes
    // done through `progress` (may be empty), from the calling thread, in steps during a long copy
    // and once after the last byte, before the source's state is compared; returning false
    // gives Stopped. Metadata the destination cannot hold (permission bits, owner, extended
    // attributes on FAT, exFAT, network shares) never fails a copy; times that cannot be set
    // give Copied with NotSet.
    virtual CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                                  const FileHandle& toDirectory, const std::string& toName,
                                  const ListedFile& listed, const CopyProgress& progress) = 0;
    // Flushing each copy costs a journal commit per file (50,000 small files: 4 s against 1 s
    // staged, bench/README.md), so a run may stage the copies of a folder and commit them
    // together. StageCopyAt does everything CopyFileAt does but the flush and the rename:
    // Copied here means the temporary file holds the content and the times, not yet the target.
    // CommitStagedCopies then puts every staged copy of `toDirectory` on the disk with one
    // flush of its file system and renames each over its target; each entry's result says how
    // its copy ended (Failed: the temporary file is removed, the old target intact). A staged
    // copy never committed leaves its temporary file behind, which the next run deletes. The
    // defaults copy at once through CopyFileAt and have nothing to commit.
    virtual CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                                   const FileHandle& toDirectory, const std::string& toName,
                                   const ListedFile& listed, const CopyProgress& progress,
                                   StagedCopy& staged);
    virtual void CommitStagedCopies(const FileHandle& toDirectory, std::vector<StagedCopy>& staged);
    // The renames of CommitStagedCopies alone, for a caller that has just put the copies on the
    // disk: with one flush of the file system of `toDirectory` (FlushFileSystem) for the copies
    // of several folders, or with FlushStagedCopy of each.
    virtual void PlaceStagedCopies(const FileHandle& toDirectory, std::vector<StagedCopy>& staged) {
        CommitStagedCopies(toDirectory, staged);
    }
    // A folder's metadata in two steps around its contents. CreateDirectoryAt makes a folder
    // that only its owner can enter (POSIX 0700), so a private source folder's copy is never
    // open to others while it fills, and CopyFolderMetadata gives it, once everything below it
    // is done, the permission bits of `source` (setuid, setgid and sticky included) and, as
    // root, its owner and group, and its modification time (on Windows also its creation time),
    // changing only what differs; on a paired folder it mends a mode or time that differs.
    // MakeFolderWritable lets the owner write into a folder an earlier run left read-only (as its
    // source is) before its entries change. Both are best effort: metadata the destination cannot
    // hold (FAT, exFAT, network shares, a FAT root's times) is never a failure. The defaults keep
    // no folder metadata; Windows keeps the times only.
    virtual void CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) {
        (void)source;
        (void)destination;
    }
    virtual void MakeFolderWritable(const FileHandle& folder) { (void)folder; }
    // True when CopyFolderMetadata from `source` would change nothing on `destination`, so a
    // paired folder in which a run does nothing need not be entered again to mend it. False
    // when it cannot tell. The default keeps no folder metadata.
    virtual bool FolderMetadataMatches(const FileHandle& source, const FileHandle& destination) {
        (void)source;
        (void)destination;
        return true;
    }
    // An identity of the open directory that two handles share exactly when they are the same
    // folder (device and inode; the file id on Windows). Empty when the platform cannot say.
    virtual std::string DirectoryIdentity(const FileHandle& directory) {
        return EntryIdentity(directory.Path());
    }
    // True when `child`, opened below `parent`, is the root of another mount (a bind mount
    // included): tree removal never crosses one.
    virtual bool IsMountPoint(const FileHandle& parent, const FileHandle& child) {
        (void)parent;
        (void)child;
        return false;
    }
    // The step in nanoseconds in which the file system holding `directory` keeps write times
    // (1 on ext4, 100 on NTFS, 2 s on FAT), so that times are compared at the destination's
    // own step. POSIX takes it from the file system's type; only for a type that does not
    // fix it (a network share, an unknown FUSE program) it learns it once per device from a
    // temporary file created and removed in `directory`, and keeps what it learnt in the
    // folder's `.vandrel/` when that exists. FoldsLetterCase likewise.
    virtual std::int64_t WriteTimeStep(const FileHandle& directory) {
        (void)directory;
        return kNanosecondsPerSecond;
    }
    // Never: WriteTimeStep and FoldsLetterCase write nothing to find out (a dry run), and a
    // file system whose type does not say is taken at 2 s, the coarsest step of the disks
    // people use, keeping letter case.
    virtual void SetProbing(Probing probing) { (void)probing; }
    // The times of the entry `name` of `directory`, and setting them, without following a link:
    // a copy's time is read back where it landed, since some file systems (fusefat) reset it
    // when the copy is renamed into place.
    // Ok, or the GetTimes or SetTimes step with its native code.
    virtual FileError GetFileTimesAt(const FileHandle& directory, const std::string& name,
                                     FileTimes& times) = 0;
    virtual FileError SetFileTimesAt(const FileHandle& directory, const std::string& name,
                                     const FileTimes& times) = 0;
    // True when the file system holding `directory` takes names that differ only in letter case
    // for one entry (Windows, FAT), so two source entries meeting there cannot both be kept.
    virtual bool FoldsLetterCase(const FileHandle& directory) {
        (void)directory;
        return false;
    }
    // Puts everything written to the file system of `directory` on the disk (syncfs; on
    // Windows the volume or the files written). A run calls it before it reports its end.
    virtual FileError FlushFileSystem(const FileHandle& directory) {
        (void)directory;
        return {};
    }
    // Puts one staged copy's content on the disk (fdatasync of its temporary file), for a
    // caller that commits it with PlaceStagedCopies: cheaper than FlushFileSystem when the file
    // system holds much data that is not the run's, since a flush of the file system waits for
    // all of it. Calls for several copies may come at once; the journal groups them. The
    // default flushes the whole file system.
    virtual FileError FlushStagedCopy(const FileHandle& toDirectory, const StagedCopy& staged) {
        (void)staged;
        return FlushFileSystem(toDirectory);
    }
    // Puts a folder's own entries and metadata on the disk (fsync of the folder): the renames,
    // deletions and creations made in it. The default flushes the whole file system.
    virtual FileError FlushFolder(const FileHandle& directory) {
        return FlushFileSystem(directory);
    }
    // An identity that two folders share exactly when one flush of the file system covers both
    // (the device on POSIX). The default is the folder's own identity: each flushed alone.
    virtual std::string VolumeIdentity(const FileHandle& directory) {
        return DirectoryIdentity(directory);
    }
    // Bytes written but not yet on the disk, of the file system holding `directory` or more
    // (on Linux the system's dirty and writeback pages): what a flush of the file system would
    // wait for. 0 when the platform cannot say.
    virtual std::uint64_t UnwrittenBytes(const FileHandle& directory) {
        (void)directory;
        return 0;
    }

    // True when the folder is on a network share or a FUSE program, whose calls can block
    // without end when the server stops answering: a run then watches its calls.
    virtual bool MayStopAnswering(const FileHandle& directory) {
        (void)directory;
        return false;
    }

    // An absolute path with `.`, `..` and links resolved (and, on Windows, a canonical letter
    // case) for comparing two folders. The missing tail of a path that does not exist yet is
    // appended to its deepest existing ancestor. Empty when nothing can be resolved.
    virtual std::string ResolvePath(const std::string& path) = 0;

    // True when calls may come from several threads at once (on distinct targets), which lets
    // a run overlap its listings and copies. A layer that keeps state between calls, such as
    // a decorator, leaves it false and sees every call from one thread in order.
    virtual bool AllowsConcurrentCalls() const { return false; }

    // An identity of the existing entry at `path` (links followed) that two paths share exactly
    // when they name the same entry, however it is reached: through a bind mount, or in another
    // letter case on a file system that folds it, where resolving the path text cannot tell.
    // Empty when the entry does not exist or the platform cannot say.
    virtual std::string EntryIdentity(const std::string& path) {
        (void)path;
        return {};
    }
};

// After a copy landed as `name` in `directory`: reads its write time back and, when it is not
// the one given (`wanted`) within the destination's step `step` (nanoseconds), sets the times
// again on that name. NotSet when they cannot be made to hold.
TimeStampResult CheckLandedTimes(FileSystem& fileSystem, const FileHandle& directory,
                                 const std::string& name, const FileTimes& wanted,
                                 std::int64_t step);

// Joins a folder's path text and an entry name with one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The file system of the platform this program was built for.
std::unique_ptr<FileSystem> MakeNativeFileSystem();

}  // namespace vandrel

#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/PathText.h"
#include "engine/ForwardingFileSystem.h"

namespace vandrel::testing {

// The real file system with chosen operations made to fail, for the failure paths a real disk
// does not produce on demand, and a hook called before each operation, for the exact moment of
// a race. An operation fails when it is in `failing` and its path (the folder's path joined with
// the entry's name) contains `pathFilter`, or one of its parts separated by '|' (every path when
// the filter is empty). The time-stamp
// steps of a copy (OpenRead, GetTimes, OpenWrite, SetTimes) fail by turning a copy's time-stamp
// outcome into that step's failure, as a disk whose times cannot be read or set would. A failing
// Query is a listed entry gone before its attributes were read: it leaves the listing for its
// Vanished() names. The hook sees each entry's Query after the folder was read, the moment a
// program saving by delete and create can take it away; an entry it took away is gone too.
// Calls may come from several threads: the settings must not change during a run, and the hook
// is called under a lock.
class FailingFileSystem final : public ForwardingFileSystem {
  public:
    enum class Op {
        List,
        Delete,
        RemoveDir,
        CreateDir,
        Copy,
        OpenRead,
        OpenWrite,
        GetTimes,
        SetTimes,
        DeleteAt,
        OpenSub,
        Query,
        SetTimesAt,  // setting the times of a copy again where it landed
        Move,        // moving an entry into a version folder
    };

    explicit FailingFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}
    std::set<Op> failing;
    std::string pathFilter;
    // Called before an operation with its kind and path.
    std::function<void(Op, const std::string&)> before;
    // Keeps every call on one thread in order, as a layer with state between calls needs.
    bool serial = false;
    // Taken for a share: the run watches its calls and acts as on one.
    bool share = false;

    bool MayStopAnswering(const FileHandle& directory) override {
        return share || ForwardingFileSystem::MayStopAnswering(directory);
    }

    bool AllowsConcurrentCalls() const override {
        return !serial && ForwardingFileSystem::AllowsConcurrentCalls();
    }
    FileError CreateDirectory(const std::string& path) override {
        return Fails(Op::CreateDir, path) ? FileError(FileStep::CreateFolder, 0)
                                          : ForwardingFileSystem::CreateDirectory(path);
    }
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override {
        return Fails(Op::OpenSub, JoinPath(directory.Path(), name))
                   ? FileHandle::Failed(FileError(FileStep::Open, 0))
                   : ForwardingFileSystem::OpenSubdirectory(directory, name);
    }
    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override {
        if (Fails(Op::List, WithSeparator(directory.Path()))) {
            entries.Clear();
            return FileError(FileStep::List, 0);
        }
        const FileError listed = ForwardingFileSystem::ListDirectoryAt(directory, entries);
        if (!listed) {
            return listed;
        }
        return Query(directory.Path(), entries) ? FileError() : FileError(FileStep::List, 0);
    }
    FileError DeleteFileAt(const FileHandle& directory, const std::string& name) override {
        const std::string path = JoinPath(directory.Path(), name);
        if (Fails(Op::DeleteAt, path) || Fails(Op::Delete, path)) {
            return FileError(FileStep::Delete, 0);
        }
        return ForwardingFileSystem::DeleteFileAt(directory, name);
    }
    FileError RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override {
        if (Fails(Op::RemoveDir, JoinPath(directory.Path(), name))) {
            return FileError(FileStep::RemoveFolder, 0);
        }
        return ForwardingFileSystem::RemoveDirectoryAt(directory, name);
    }
    // What cannot be deleted or removed cannot be moved away either.
    FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName) override {
        const std::string path = JoinPath(fromDirectory.Path(), fromName);
        if (Fails(Op::Move, path) || Fails(Op::DeleteAt, path) || Fails(Op::Delete, path) ||
            Fails(Op::RemoveDir, path)) {
            return FileError(FileStep::Rename, 0);
        }
        return ForwardingFileSystem::MoveEntryAt(fromDirectory, fromName, toDirectory, toName);
    }
    FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name) override {
        if (Fails(Op::CreateDir, JoinPath(directory.Path(), name))) {
            return FileError(FileStep::CreateFolder, 0);
        }
        return ForwardingFileSystem::CreateDirectoryAt(directory, name);
    }
    CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName,
                          const ListedFile& listed, const CopyProgress& progress) override {
        if (Fails(Op::Copy, JoinPath(fromDirectory.Path(), fromName))) {
            return CopyResult{};
        }
        CopyResult result = ForwardingFileSystem::CopyFileAt(fromDirectory, fromName, toDirectory,
                                                             toName, listed, progress);
        FailTimeStamps(fromDirectory, fromName, toDirectory, toName, result);
        return result;
    }
    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override {
        if (Fails(Op::Copy, JoinPath(fromDirectory.Path(), fromName))) {
            staged = StagedCopy{{}, toName, CopyResult{}, {}, false};
            return staged.result;
        }
        ForwardingFileSystem::StageCopyAt(fromDirectory, fromName, toDirectory, toName, listed,
                                          progress, staged);
        FailTimeStamps(fromDirectory, fromName, toDirectory, toName, staged.result);
        return staged.result;
    }

    FileError SetFileTimesAt(const FileHandle& directory, const std::string& name,
                             const FileTimes& times) override {
        return Fails(Op::SetTimesAt, JoinPath(directory.Path(), name))
                   ? FileError(FileStep::SetTimes, 0)
                   : ForwardingFileSystem::SetFileTimesAt(directory, name, times);
    }

  private:
    // Takes the entries whose query fails out of a listing, as vanished ones.
    bool Query(const std::string& folder, DirectoryListing& entries) {
        if (failing.count(Op::Query) == 0 && !before) {
            return true;
        }
        DirectoryListing queried;
        for (const std::string& name : entries.Vanished()) {
            queried.AddVanished(name);
        }
        for (const DirectoryEntry& entry : entries) {
            const std::string path = JoinPath(folder, std::string(entry.name));
            // Taken away by the hook, or made to fail: gone before its query.
            if (Fails(Op::Query, path) ||
                (before && real().GetAttributes(path) == kAttributesInvalid)) {
                queried.AddVanished(entry.name);
            } else {
                queried.Add(entry);
            }
        }
        entries = std::move(queried);
        return true;
    }
    void FailTimeStamps(const FileHandle& fromDirectory, const std::string& fromName,
                        const FileHandle& toDirectory, const std::string& toName,
                        CopyResult& result) {
        if (result.status != CopyStatus::Copied) {
            return;
        }
        const std::string from = JoinPath(fromDirectory.Path(), fromName);
        const std::string to = JoinPath(toDirectory.Path(), toName);
        if (Fails(Op::OpenRead, from)) {
            result.timeStamps = TimeStampResult::SourceNotOpened;
        } else if (Fails(Op::GetTimes, from)) {
            result.timeStamps = TimeStampResult::NotRead;
        } else if (Fails(Op::OpenWrite, to)) {
            result.timeStamps = TimeStampResult::TargetNotOpened;
        } else if (Fails(Op::SetTimes, to)) {
            result.timeStamps = TimeStampResult::NotSet;
        }
    }
    bool Fails(Op op, const std::string& path) {
        if (before) {
            std::lock_guard lock(mutex_);
            before(op, path);
        }
        if (failing.count(op) == 0) {
            return false;
        }
        if (pathFilter.empty()) {
            return true;
        }
        for (std::size_t from = 0;;) {
            const std::size_t bar = pathFilter.find('|', from);
            const std::string part = pathFilter.substr(from, bar - from);
            if (!part.empty() && path.find(part) != std::string::npos) {
                return true;
            }
            if (bar == std::string::npos) {
                return false;
            }
            from = bar + 1;
        }
    }

    std::mutex mutex_;
};

}  // namespace vandrel::testing

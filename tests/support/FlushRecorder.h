#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ForwardingFileSystem.h"

namespace vandrel::testing {

// Records, in the order they happen and from whichever thread, every copy staged, every flush
// and every staged copy renamed into place, so a test can count the flushes of a run and check
// that each copy was on the disk before its rename. `unwritten`, when set, is what the file
// system says waits to be written (another program's data).
class FlushRecorder final : public ForwardingFileSystem {
  public:
    enum class Kind { Staged, FileSystemFlush, CopyFlush, FolderFlush, Placed };
    struct Event {
        Kind kind;
        std::string name;    // the temporary file's name; empty for a file system or folder
        std::string folder;  // the folder placed in or flushed; empty for a file system
    };

    explicit FlushRecorder(FileSystem& real) : ForwardingFileSystem(real) {}

    std::optional<std::uint64_t> unwritten;
    // A staged copy of this target name whose own flush fails (EIO).
    std::string failCopyFlushOf;

    std::vector<Event> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t Count(Kind kind) {
        std::size_t count = 0;
        for (const Event& event : Events()) {
            count += event.kind == kind ? 1 : 0;
        }
        return count;
    }

    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override {
        const CopyResult result = ForwardingFileSystem::StageCopyAt(
            fromDirectory, fromName, toDirectory, toName, listed, progress, staged);
        Add(Kind::Staged, staged.temporaryName);
        return result;
    }
    FileError FlushFileSystem(const FileHandle& directory) override {
        const FileError error = ForwardingFileSystem::FlushFileSystem(directory);
        Add(Kind::FileSystemFlush, {});
        return error;
    }
    FileError FlushStagedCopy(const FileHandle& toDirectory, const StagedCopy& staged) override {
        const FileError error = staged.targetName == failCopyFlushOf
                                    ? FileError(FileStep::Flush, 5)
                                    : ForwardingFileSystem::FlushStagedCopy(toDirectory, staged);
        Add(Kind::CopyFlush, staged.temporaryName);
        return error;
    }
    FileError FlushFolder(const FileHandle& directory) override {
        const FileError error = ForwardingFileSystem::FlushFolder(directory);
        Add(Kind::FolderFlush, {}, directory.Path());
        return error;
    }
    void PlaceStagedCopies(const FileHandle& toDirectory,
                           std::vector<StagedCopy>& staged) override {
        // Noted before the renames: a flush recorded after this point comes too late.
        for (const StagedCopy& copy : staged) {
            if (!copy.temporaryName.empty()) {
                Add(Kind::Placed, copy.temporaryName, toDirectory.Path());
            }
        }
        ForwardingFileSystem::PlaceStagedCopies(toDirectory, staged);
    }
    void CommitStagedCopies(const FileHandle& toDirectory,
                            std::vector<StagedCopy>& staged) override {
        // Flushes and renames in one: recorded as both, in that order.
        Add(Kind::FileSystemFlush, {});
        for (const StagedCopy& copy : staged) {
            if (!copy.temporaryName.empty()) {
                Add(Kind::Placed, copy.temporaryName, toDirectory.Path());
            }
        }
        ForwardingFileSystem::CommitStagedCopies(toDirectory, staged);
    }
    std::uint64_t UnwrittenBytes(const FileHandle& directory) override {
        return unwritten ? *unwritten : ForwardingFileSystem::UnwrittenBytes(directory);
    }

  private:
    void Add(Kind kind, std::string name, std::string folder = {}) {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{kind, std::move(name), std::move(folder)});
    }

    std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace vandrel::testing

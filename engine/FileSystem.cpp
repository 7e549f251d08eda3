#include "engine/FileSystem.h"

#include <chrono>
#include <thread>

#include "base/PathText.h"
#include "engine/TimeStep.h"

namespace vandrel {

std::string JoinPath(const std::string& folder, const std::string& name) {
    return WithSeparator(folder) + name;
}

namespace {

// A file saved by delete and create is empty for a moment after its create, and its first
// write may keep the create's time (the file system's clock moves in ticks of a few
// milliseconds): an empty copy of a file that young could carry the time of content it lacks
// and never be copied again. Such a source is read once more after the wait.
bool JustWritten(const FileTime& time) {
    if (!time.present) {
        return false;
    }
    constexpr std::int64_t kTickWindow = 50'000'000;  // nanoseconds
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t written = time.seconds * 1'000'000'000 + time.nanoseconds;
    return now - written < kTickWindow && written - now < kTickWindow;
}

}  // namespace

bool ReadWhileChanging(const ListedFile& listed, const SourceReading& reading) {
    if (reading.emptyButAllocated) {
        return true;
    }
    if (reading.bytesCopied == 0 && reading.sizeAtEnd == 0 && JustWritten(reading.timeAtEnd)) {
        return true;
    }
    if (!listed.lastWrite.present) {
        return false;
    }
    // An empty copy of a file listed with content is the rewrite's truncation, whatever time
    // the file shows by then.
    if (listed.size > 0 && reading.bytesCopied == 0) {
        return true;
    }
    const bool listedTime = (reading.timeAtOpen.seconds == listed.lastWrite.seconds &&
                             reading.timeAtOpen.nanoseconds == listed.lastWrite.nanoseconds) ||
                            (reading.timeAtEnd.seconds == listed.lastWrite.seconds &&
                             reading.timeAtEnd.nanoseconds == listed.lastWrite.nanoseconds);
    return listedTime && (reading.sizeAtOpen != listed.size || reading.sizeAtEnd != listed.size ||
                          reading.bytesCopied != listed.size);
}

void WaitForChangingSource() {
    // Long enough for a truncation to be done and a save to go on (ext4 shows a truncated
    // file's old time for about 33 ms), short beside a copy worth waiting for.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TimeStampResult CheckLandedTimes(FileSystem& fileSystem, const FileHandle& directory,
                                 const std::string& name, const FileTimes& wanted,
                                 std::int64_t step) {
    if (!wanted.lastWrite.present) {
        return TimeStampResult::Set;
    }
    FileTimes landed;
    if (fileSystem.GetFileTimesAt(directory, name, landed) &&
        WithinOneStep(landed.lastWrite, wanted.lastWrite, step)) {
        return TimeStampResult::Set;
    }
    if (!fileSystem.SetFileTimesAt(directory, name, wanted)) {
        return TimeStampResult::NotSet;
    }
    if (fileSystem.GetFileTimesAt(directory, name, landed) &&
        !WithinOneStep(landed.lastWrite, wanted.lastWrite, step)) {
        return TimeStampResult::NotSet;
    }
    return TimeStampResult::Set;
}

FileError FileSystem::CreateDirectoryAt(const FileHandle& directory, const std::string& name) {
    return CreateDirectory(JoinPath(directory.Path(), name));
}

CopyResult FileSystem::StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                                   const FileHandle& toDirectory, const std::string& toName,
                                   const ListedFile& listed, const CopyProgress& progress,
                                   StagedCopy& staged) {
    VersionFolder keepOld = std::move(staged.keepOld);
    staged = StagedCopy{};
    staged.targetName = toName;
    // Without a commit of its own the old target goes into its version folder before the copy
    // and comes back when the copy fails: at every moment it is at its place or there.
    std::shared_ptr<FileHandle> versions;
    FileTimes times;
    if (keepOld && GetFileTimesAt(toDirectory, toName, times)) {
        versions = keepOld();
        const FileError moved = versions && versions->IsOpen()
                                    ? MoveEntryAt(toDirectory, toName, *versions, toName)
                                    : FileError(FileStep::Refused, 0);
        if (!moved.ok()) {
            staged.result.error = moved;
            return staged.result;
        }
        staged.replaced = true;
    }
    staged.result = CopyFileAt(fromDirectory, fromName, toDirectory, toName, listed, progress);
    if (staged.replaced && staged.result.status != CopyStatus::Copied &&
        MoveEntryAt(*versions, toName, toDirectory, toName).ok()) {
        staged.replaced = false;
    }
    return staged.result;
}

void FileSystem::CommitStagedCopies(const FileHandle& toDirectory,
                                    std::vector<StagedCopy>& staged) {
    (void)toDirectory;
    (void)staged;
}

}  // namespace vandrel

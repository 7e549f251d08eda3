#include "engine/FileSystem.h"

#include <chrono>
#include <thread>

#include "base/PathText.h"
#include "engine/TimeStep.h"

namespace vandrel {

std::string JoinPath(const std::string& folder, const std::string& name) {
    return WithSeparator(folder) + name;
}

bool ReadWhileChanging(const ListedFile& listed, const SourceReading& reading) {
    if (reading.emptyButAllocated) {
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
    return CreateDirectory(JoinPath(directory.Path(), name))
               ? FileError()
               : FileError::Last(FileStep::CreateFolder);
}

CopyResult FileSystem::StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                                   const FileHandle& toDirectory, const std::string& toName,
                                   const ListedFile& listed, const CopyProgress& progress,
                                   StagedCopy& staged) {
    staged = StagedCopy{};
    staged.targetName = toName;
    staged.result = CopyFileAt(fromDirectory, fromName, toDirectory, toName, listed, progress);
    return staged.result;
}

void FileSystem::CommitStagedCopies(const FileHandle& toDirectory,
                                    std::vector<StagedCopy>& staged) {
    (void)toDirectory;
    (void)staged;
}

}  // namespace vandrel

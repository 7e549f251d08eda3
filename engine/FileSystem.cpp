#include "engine/FileSystem.h"

#include <chrono>
#include <thread>

#include "base/PathText.h"
#include "engine/TimeStep.h"

namespace vandrel {

std::string JoinPath(const std::string& folder, const std::string& name) {
    return WithSeparator(folder) + name;
}

TimeStampResult CarryTimeStamps(FileSystem& fileSystem, const std::string& sourceFile,
                                const std::string& target) {
    FileTimes times;
    {
        FileHandle source = fileSystem.OpenForReading(sourceFile);
        if (!source.IsOpen()) {
            return TimeStampResult::SourceNotOpened;
        }
        const bool read = fileSystem.GetFileTimes(source, times);
        source.Close();
        if (!read) {
            return TimeStampResult::NotRead;
        }
    }
    FileHandle destination = fileSystem.OpenForWriting(target);
    if (!destination.IsOpen()) {
        return TimeStampResult::TargetNotOpened;
    }
    const bool set = fileSystem.SetFileTimes(destination, times);
    destination.Close();
    return set ? TimeStampResult::Set : TimeStampResult::NotSet;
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

bool FileSystem::GetFileTimesAt(const FileHandle& directory, const std::string& name,
                                FileTimes& times) {
    const FileHandle file = OpenForReading(JoinPath(directory.Path(), name));
    return file.IsOpen() && GetFileTimes(file, times);
}

bool FileSystem::SetFileTimesAt(const FileHandle& directory, const std::string& name,
                                const FileTimes& times) {
    const FileHandle file = OpenForWriting(JoinPath(directory.Path(), name));
    return file.IsOpen() && SetFileTimes(file, times);
}

FileError FileSystem::CreateDirectoryAt(const FileHandle& directory, const std::string& name) {
    return CreateDirectory(JoinPath(directory.Path(), name))
               ? FileError()
               : FileError::Last(FileStep::CreateFolder);
}

CopyResult FileSystem::CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                                  const FileHandle& toDirectory, const std::string& toName,
                                  const ListedFile& listed, const CopyProgress& progress) {
    (void)listed;
    (void)progress;
    CopyResult result;
    const std::string from = JoinPath(fromDirectory.Path(), fromName);
    const std::string to = JoinPath(toDirectory.Path(), toName);
    if (!CopyFile(from, to)) {
        return result;
    }
    result.status = CopyStatus::Copied;
    result.timeStamps = CarryTimeStamps(*this, from, to);
    return result;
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

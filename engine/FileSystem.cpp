#include "engine/FileSystem.h"

#include "base/PathText.h"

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

bool FileSystem::CreateDirectoryAt(const FileHandle& directory, const std::string& name) {
    return CreateDirectory(JoinPath(directory.Path(), name));
}

CopyResult FileSystem::CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                                  const FileHandle& toDirectory, const std::string& toName,
                                  const CopyProgress& progress) {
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
                                   const CopyProgress& progress, StagedCopy& staged) {
    staged = StagedCopy{};
    staged.targetName = toName;
    staged.result = CopyFileAt(fromDirectory, fromName, toDirectory, toName, progress);
    return staged.result;
}

void FileSystem::CommitStagedCopies(const FileHandle& toDirectory,
                                    std::vector<StagedCopy>& staged) {
    (void)toDirectory;
    (void)staged;
}

}  // namespace vandrel

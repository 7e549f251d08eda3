#pragma once

#include "engine/FileSystem.h"

namespace vandrel {

// The file system on POSIX (Linux): openat/fstatat relative to directory descriptors, links
// never followed, copies through a temporary file (FICLONE, copy_file_range, read/write).
class PosixFileSystem final : public FileSystem {
  public:
    bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) override;
    std::uint32_t GetAttributes(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    bool CreateDirectory(const std::string& path) override;
    bool CopyFile(const std::string& from, const std::string& to) override;
    FileHandle OpenForReading(const std::string& path) override;
    FileHandle OpenForWriting(const std::string& path) override;
    bool GetFileTimes(const FileHandle& file, FileTimes& times) override;
    bool SetFileTimes(const FileHandle& file, const FileTimes& times) override;
    FileHandle OpenDirectory(const std::string& path) override;
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override;
    bool ListDirectoryAt(const FileHandle& directory,
                         std::vector<DirectoryEntry>& entries) override;
    bool DeleteFileAt(const FileHandle& directory, const std::string& name) override;
    bool RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override;
    std::string ResolvePath(const std::string& path) override;
    // Every call works on its own descriptors and keeps no state.
    bool AllowsConcurrentCalls() const override { return true; }
    std::string EntryIdentity(const std::string& path) override;
};

}  // namespace vandrel

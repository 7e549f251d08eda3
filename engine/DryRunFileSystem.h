#pragma once

#include <set>
#include <string>

#include "engine/FileSystem.h"

namespace vandrel {

// Reads through to the real file system and pretends every change succeeded, so a run over it
// prints the lines a fully successful run would print and changes nothing. A directory it
// pretended to create lists as empty, with everything below it.
class DryRunFileSystem final : public FileSystem {
  public:
    explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

    bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) override;
    // A folder it pretended to create reads as a folder, whatever stood there before.
    std::uint32_t GetAttributes(const std::string& path) override;
    bool DeleteFile(const std::string&) override { return true; }
    bool RemoveDirectory(const std::string&) override { return true; }
    bool CreateDirectory(const std::string& path) override;
    bool CopyFile(const std::string&, const std::string&) override { return true; }
    FileHandle OpenForReading(const std::string& path) override {
        return real_.OpenForReading(path);
    }
    FileHandle OpenForWriting(const std::string& path) override {
        return FileHandle::Pretend(path);
    }
    bool GetFileTimes(const FileHandle& file, FileTimes& times) override {
        return real_.GetFileTimes(file, times);
    }
    bool SetFileTimes(const FileHandle&, const FileTimes&) override { return true; }
    FileHandle OpenDirectory(const std::string& path) override { return real_.OpenDirectory(path); }
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override {
        return real_.OpenSubdirectory(directory, name);
    }
    bool ListDirectoryAt(const FileHandle& directory,
                         std::vector<DirectoryEntry>& entries) override {
        return real_.ListDirectoryAt(directory, entries);
    }
    bool DeleteFileAt(const FileHandle&, const std::string&) override { return true; }
    bool RemoveDirectoryAt(const FileHandle&, const std::string&) override { return true; }
    std::string ResolvePath(const std::string& path) override { return real_.ResolvePath(path); }
    std::string EntryIdentity(const std::string& path) override {
        return real_.EntryIdentity(path);
    }

  private:
    bool BelowCreated(const std::string& folder) const;

    FileSystem& real_;
    std::set<std::string> created_;  // each with a final separator
};

}  // namespace vandrel

#pragma once

#include <set>
#include <string>

#include "engine/FileSystem.h"

namespace vandrel::testing {

// The real file system with chosen operations made to fail, for the failure paths a real disk
// does not produce on demand. An operation fails when it is in `failing` and its path contains
// `pathFilter` (every path when the filter is empty).
class FailingFileSystem final : public FileSystem {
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
        DeleteAt
    };

    explicit FailingFileSystem(FileSystem& real) : real_(real) {}
    std::set<Op> failing;
    std::string pathFilter;

    bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) override {
        return !Fails(Op::List, folder) && real_.ListDirectory(folder, entries);
    }
    std::uint32_t GetAttributes(const std::string& path) override {
        return real_.GetAttributes(path);
    }
    bool DeleteFile(const std::string& path) override {
        return !Fails(Op::Delete, path) && real_.DeleteFile(path);
    }
    bool RemoveDirectory(const std::string& path) override {
        return !Fails(Op::RemoveDir, path) && real_.RemoveDirectory(path);
    }
    bool CreateDirectory(const std::string& path) override {
        return !Fails(Op::CreateDir, path) && real_.CreateDirectory(path);
    }
    bool CopyFile(const std::string& from, const std::string& to) override {
        return !Fails(Op::Copy, from) && real_.CopyFile(from, to);
    }
    FileHandle OpenForReading(const std::string& path) override {
        return Fails(Op::OpenRead, path) ? FileHandle() : real_.OpenForReading(path);
    }
    FileHandle OpenForWriting(const std::string& path) override {
        return Fails(Op::OpenWrite, path) ? FileHandle() : real_.OpenForWriting(path);
    }
    bool GetFileTimes(const FileHandle& file, FileTimes& times) override {
        return !Fails(Op::GetTimes, file.Path()) && real_.GetFileTimes(file, times);
    }
    bool SetFileTimes(const FileHandle& file, const FileTimes& times) override {
        return !Fails(Op::SetTimes, file.Path()) && real_.SetFileTimes(file, times);
    }
    FileHandle OpenDirectory(const std::string& path) override { return real_.OpenDirectory(path); }
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override {
        return real_.OpenSubdirectory(directory, name);
    }
    bool ListDirectoryAt(const FileHandle& directory,
                         std::vector<DirectoryEntry>& entries) override {
        return real_.ListDirectoryAt(directory, entries);
    }
    bool DeleteFileAt(const FileHandle& directory, const std::string& name) override {
        return !Fails(Op::DeleteAt, name) && real_.DeleteFileAt(directory, name);
    }
    bool RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override {
        return real_.RemoveDirectoryAt(directory, name);
    }
    std::string ResolvePath(const std::string& path) override { return real_.ResolvePath(path); }
    std::string EntryIdentity(const std::string& path) override {
        return real_.EntryIdentity(path);
    }

  private:
    bool Fails(Op op, const std::string& path) const {
        return failing.count(op) != 0 &&
               (pathFilter.empty() || path.find(pathFilter) != std::string::npos);
    }

    FileSystem& real_;
};

}  // namespace vandrel::testing

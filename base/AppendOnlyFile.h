#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "base/FileHandle.h"

namespace vandrel {

// A file that only grows, each piece on the disk before the call returns (a run's journal of
// undo: its lines must hold what was done however the process ends). Bytes are written as
// given, on every platform.
class AppendOnlyFile {
  public:
    // Creates the file `name` in the open folder `folder`; fails when anything is there
    // already, a link included, which is never followed. POSIX creates it relative to the
    // folder's descriptor; Windows by the folder's path, which its open handle keeps in place.
    FileError CreateAt(const FileHandle& folder, const std::string& name);
    bool IsOpen() const { return file_.IsOpen(); }
    // Appends all of `bytes` and flushes them to the disk. On failure the file is cut back to
    // what it held before, so it never ends in part of a piece.
    FileError Append(std::string_view bytes);
    bool Close() { return file_.Close(); }

  private:
    // Writes and flushes; the platform's part.
    FileError Write(std::string_view bytes);
    // Cuts the file back to `size` bytes.
    void CutBack(std::uint64_t size);

    FileHandle file_;
    std::uint64_t size_ = 0;
};

}  // namespace vandrel

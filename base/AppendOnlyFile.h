#pragma once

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
    // Creates `path`; fails when anything is there already, a link included, which is never
    // followed.
    FileError Create(const std::string& path);
    bool IsOpen() const { return file_.IsOpen(); }
    // Appends all of `bytes` and flushes them to the disk.
    FileError Append(std::string_view bytes);
    bool Close() { return file_.Close(); }

  private:
    FileHandle file_;
};

}  // namespace vandrel

#pragma once

#include <string>
#include <string_view>

#include "base/FileError.h"
#include "base/FileHandle.h"

namespace vandrel {

// A log written line by line as it happens (the JSON log of a run): bytes as given, each write
// handed to the system at once, so a reader sees every line as soon as it is written and a
// process that ends any way keeps them. A regular file is emptied when opened; a FIFO (a
// reader's pipe, as `>(jq ...)` gives) is written as it is. Anything else, and a FIFO without a
// reader, is refused without waiting on it.
class LogFile {
  public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Refused (code 0) for a folder, a device or a FIFO without a reader.
    FileError Open(const std::string& path);
    bool IsOpen() const { return handle_.IsOpen(); }
    // Writes all of `bytes`.
    FileError Write(std::string_view bytes);
    FileError Close();

  private:
    FileHandle handle_;
};

}  // namespace vandrel

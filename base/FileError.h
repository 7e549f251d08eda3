#pragma once

#include <cstdint>

namespace vandrel {

// The step of a file operation that failed.
enum class FileStep {
    None,  // nothing failed
    Open,
    Read,
    Write,
    Copy,  // the content of a copy, read from its source and written to its temporary file
    Flush,
    Close,
    Rename,
    Delete,
    CreateFolder,
    RemoveFolder,
    GetTimes,
    SetTimes,
    List,
    Refused,  // the program itself declined; no native code
    Stopped,  // the run was stopped while the operation was under way; no native code
};

// The outcome of a file operation as a value: ok, or the step that failed with the platform's
// own code (errno on POSIX; on Windows the Win32 error, an NTSTATUS mapped to its Win32 error).
// Code 0 with a failed step: the step failed without a native code (the program refused it).
class FileError {
  public:
    FileError() = default;
    FileError(FileStep step, std::uint32_t code) : step_(step), code_(code) {}

    // The step that failed with the calling thread's last native error (errno, GetLastError).
    static FileError Last(FileStep step);

    bool ok() const { return step_ == FileStep::None; }
    // True when the operation succeeded, so that `if (!fs.DeleteFileAt(...))` reads as before.
    explicit operator bool() const { return ok(); }
    FileStep step() const { return step_; }
    std::uint32_t code() const { return code_; }

    bool operator==(const FileError&) const = default;

  private:
    FileStep step_ = FileStep::None;
    std::uint32_t code_ = 0;
};

}  // namespace vandrel

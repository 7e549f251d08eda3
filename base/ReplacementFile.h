#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ByteSink.h"
#include "base/FileError.h"
#include "base/FileHandle.h"

namespace vandrel {

// A new file that takes the place of `target` only once it is whole: written under a temporary
// name (NewTemporaryFileName) in the target's folder, flushed to the disk, then renamed over
// the target. Until Commit the target is untouched; one that goes uncommitted removes its
// temporary file, so a failure at any step leaves the old file exactly as it was. When the
// target is a symbolic link the file it leads to is replaced, so the link stays. The new file
// keeps the old one's permission bits (POSIX) or its hidden and system bits (Windows).
class ReplacementFile final : public ByteSink {
  public:
    // What Commit does with the new file's handle: closes it, or keeps it open for writing on
    // (the report goes on in the file that replaced it).
    enum class AfterCommit { Close, KeepOpen };

    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() override;

    // Creates the temporary file. Refused (code 0) when the target exists and is no regular
    // file; Open with the native code when the temporary file cannot be made.
    FileError Create(const std::string& target);
    // Appends to the temporary file.
    FileError Append(std::string_view bytes);
    // ByteSink: Append, with the English reason in `error`.
    bool Write(std::string_view bytes, std::string& error) override;
    // Puts what was written on the disk; Commit does it when it has not been done.
    FileError Flush();
    // Renames the flushed file over the target.
    FileError Commit(AfterCommit after = AfterCommit::Close);
    // After Commit with KeepOpen: the open handle of the file now at the target's path.
    FileHandle TakeHandle() { return std::move(file_); }

    // The file that is replaced: the target with its links resolved.
    const std::string& Target() const { return target_; }
    // The failing step and native code of the last Write; ok while none failed.
    const FileError& WriteFailure() const { return writeFailure_; }

  private:
    // The platform's parts (base/posix, base/win32), with Create.
    FileError AppendNative(std::string_view bytes);
    FileError FlushNative();
    FileError RenameOverTarget();
    void RemoveTemporary();

    FileHandle file_;
    std::string target_;
    std::string temporary_;
    // What the old file had that the new one keeps: its mode (POSIX) or attributes (Windows).
    bool targetExists_ = false;
    std::uint32_t targetBits_ = 0;
    bool flushed_ = false;
    bool committed_ = false;
    FileError writeFailure_;
};

}  // namespace vandrel

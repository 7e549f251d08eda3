/*
 * Keeps the steps of a replacement in order: bytes are appended to a temporary file, flushed, and
 * only then renamed over the target. committed_ is set after the rename; until then the destructor
 * removes the temporary file. flushed_ spares Commit a second flush when nothing was appended
 * since the last.
 */
#include "base/ReplacementFile.h"

#include "base/NativeError.h"

// Creating, writing, flushing and renaming are the platform's; the order of the steps is not.
namespace vandrel {

ReplacementFile::~ReplacementFile() {
    if (!committed_ && !temporary_.empty()) {
        RemoveTemporary();
    }
}

FileError ReplacementFile::Append(std::string_view bytes) {
    if (!file_.IsOpen() || committed_) {
        return FileError(FileStep::Write, 0);
    }
    // Cleared before the write, so that even a partial one is flushed again.
    flushed_ = false;
    const FileError error = bytes.empty() ? FileError() : AppendNative(bytes);
    if (!error) {
        // Kept with its native code, since Write gives its caller only a bool and a message.
        writeFailure_ = error;
    }
    return error;
}

bool ReplacementFile::Write(std::string_view bytes, std::string& error) {
    const FileError failure = Append(bytes);
    if (!failure) {
        error = "cannot write " + target_ + ": " + NativeErrorMessage(failure.code());
        return false;
    }
    return true;
}

FileError ReplacementFile::Flush() {
    if (!file_.IsOpen()) {
        return FileError(FileStep::Flush, 0);
    }
    if (flushed_) {
        return {};
    }
    const FileError error = FlushNative();
    flushed_ = error.ok();
    return error;
}

FileError ReplacementFile::Commit(AfterCommit after) {
    // Flushed before the rename, so the target's name does not come to stand for content not yet
    // on the disk.
    if (const FileError error = Flush(); !error) {
        return error;
    }
    if (after == AfterCommit::Close && !file_.Close()) {
        return FileError::Last(FileStep::Close);
    }
    if (const FileError error = RenameOverTarget(); !error) {
        return error;
    }
    committed_ = true;
    return {};
}

}  // namespace vandrel

#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/FileError.h"

namespace vandrel {

// An open file or directory of the platform (a descriptor on POSIX, a HANDLE on Windows),
// closed when the object goes. A handle may be open without a native handle: a layer that
// only pretends (a dry run) hands out such handles, and a layer that works by path keeps
// the path here. A handle that could not be opened carries why (Failed).
class FileHandle {
  public:
    static constexpr std::intptr_t kNoNative = -1;

    FileHandle() = default;
    FileHandle(std::intptr_t native, std::string path)
        : native_(native), path_(std::move(path)), open_(true) {}
    static FileHandle Pretend(std::string path) {
        FileHandle handle;
        handle.path_ = std::move(path);
        handle.open_ = true;
        return handle;
    }
    // A handle that is not open, with the step that failed and its native code.
    static FileHandle Failed(FileError error) {
        FileHandle handle;
        handle.error_ = error;
        return handle;
    }
    FileHandle(FileHandle&& other) noexcept { *this = std::move(other); }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    bool IsOpen() const { return open_; }
    std::intptr_t Native() const { return native_; }
    const std::string& Path() const { return path_; }
    // Why opening failed; ok for a handle that opened (or was never asked to).
    const FileError& Error() const { return error_; }
    // Closes the native handle; true when there was none or it closed cleanly.
    bool Close();
    // Gives the native handle up to a new owner (a C stream), which then closes it.
    std::intptr_t Release() {
        const std::intptr_t native = native_;
        native_ = kNoNative;
        open_ = false;
        return native;
    }

  private:
    std::intptr_t native_ = kNoNative;
    std::string path_;
    bool open_ = false;
    FileError error_;
};

// Closes a native handle of this platform.
bool CloseNativeHandle(std::intptr_t native);
// A second native handle of the same open file or folder, or FileHandle::kNoNative.
std::intptr_t DuplicateNativeHandle(std::intptr_t native);

inline FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = other.native_;
        path_ = std::move(other.path_);
        open_ = other.open_;
        error_ = other.error_;
        other.native_ = kNoNative;
        other.open_ = false;
    }
    return *this;
}

inline bool FileHandle::Close() {
    bool ok = true;
    if (native_ != kNoNative) {
        ok = CloseNativeHandle(native_);
        native_ = kNoNative;
    }
    open_ = false;
    return ok;
}

}  // namespace vandrel

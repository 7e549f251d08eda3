/*
 * Owns one Windows handle and closes it on destruction or replacement; copying is deleted so that
 * no two objects close the same handle.
 */
#pragma once

#include "base/win32/Windows.h"

namespace vandrel::win32 {

// Closes a handle when it goes.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { Reset(); }

    HANDLE Get() const { return handle_; }
    // INVALID_HANDLE_VALUE is the one empty state; a null handle counts as valid here.
    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The caller must close the returned handle; the destructor then finds nothing to close.
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    HANDLE handle_;
};

}  // namespace vandrel::win32

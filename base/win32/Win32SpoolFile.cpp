/*
 * Creates a temporary file that vanishes with its handle, and moves blocks of bytes between such a
 * file and memory. Open leaves the new handle in file_ and size_ at zero. TransferAt sets the
 * handle's file pointer and then reads or writes on from there, so two transfers on one handle
 * must not overlap in time.
 */
#include <string>

#include "base/SpoolFile.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

bool AtOffset(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool SpoolFile::Open() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A result above MAX_PATH is the length needed, with no path in the buffer.
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    wchar_t name[MAX_PATH + 1];
    // A unique name, created by the call; the file is reopened below without sharing.
    if (GetTempFileNameW(folder, L"vdr", 0, name) == 0) {
        return false;
    }
    // Nobody else may open it, and it goes when its last handle closes, crash or not.
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return false;
    }
    file_ = FileHandle(reinterpret_cast<std::intptr_t>(file), std::string());
    size_ = 0;
    return true;
}

bool SpoolFile::TransferAt(const FileHandle& file, bool write, char* data, std::size_t size,
                           std::uint64_t offset) {
    HANDLE native = reinterpret_cast<HANDLE>(file.Native());
    if (!AtOffset(native, offset)) {
        return false;
    }
    for (std::size_t done = 0; done < size;) {
        const std::size_t left = size - done;
        // A DWORD has 32 bits, so 2.5 GiB goes as 1, 1 and 0.5 GiB.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        const BOOL ok = write ? WriteFile(native, data + done, chunk, &n, nullptr)
                              : ReadFile(native, data + done, chunk, &n, nullptr);
        // A read at the end of the file succeeds with zero bytes; without this test the loop would
        // not end.
        if (!ok || n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace vandrel

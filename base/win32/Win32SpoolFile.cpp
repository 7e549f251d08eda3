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

bool SpoolFile::Append(const void* data, std::size_t size, std::uint64_t& offset) {
    if (!file_.IsOpen()) {
        return false;
    }
    HANDLE file = reinterpret_cast<HANDLE>(file_.Native());
    if (!AtOffset(file, size_)) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const std::size_t left = size - written;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(file, bytes + written, chunk, &n, nullptr) || n == 0) {
            return false;
        }
        written += n;
    }
    offset = size_;
    size_ += size;
    return true;
}

bool SpoolFile::Read(std::uint64_t offset, void* data, std::size_t size) const {
    if (!file_.IsOpen()) {
        return false;
    }
    HANDLE file = reinterpret_cast<HANDLE>(file_.Native());
    if (!AtOffset(file, offset)) {
        return false;
    }
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(file, bytes + done, chunk, &n, nullptr) || n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace vandrel

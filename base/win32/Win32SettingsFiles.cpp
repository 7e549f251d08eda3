// The whole-file services of the settings file on Windows: where it lives, reading it, and
// replacing it atomically (a temporary file beside it, flushed, then renamed over it).
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/FileHandle.h"
#include "base/FileIo.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

using win32::Narrow;
using win32::NativePath;
using win32::Widen;

std::string Reason(const std::string& what, const std::string& path, DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = length != 0 ? Narrow(std::wstring_view(text, length)) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return what + " " + path + ": " +
           (message.empty() ? "error " + std::to_string(error) : message);
}

// The file layer's handle owns what CreateFileW returned; INVALID_HANDLE_VALUE is its "none".
FileHandle Owned(HANDLE handle) {
    return FileHandle(reinterpret_cast<std::intptr_t>(handle), {});
}

HANDLE Raw(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(file.Native());
}

bool Valid(const FileHandle& file) {
    return Raw(file) != INVALID_HANDLE_VALUE;
}

class HandleSink final : public ByteSink {
  public:
    HandleSink(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    // The native error of the last failed write; ok while none failed.
    const FileError& Failure() const { return failure_; }
    bool Write(std::string_view bytes, std::string& error) override {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) {
                failure_ = FileError::Last(FileStep::Write);
                error = Reason("cannot write", path_, failure_.code());
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }

  private:
    HANDLE handle_;
    std::string path_;
    FileError failure_;
};

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

// The file a write to `path` replaces: the final target when `path` is a symbolic link, so
// that the link stays a link.
std::string ReplacementTarget(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    FileHandle file =
        Owned(CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!Valid(file)) {
        return path;  // a dangling link: replace the link itself
    }
    std::vector<wchar_t> final(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(Raw(file), final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= final.size()) {
        return path;
    }
    std::wstring target(final.data(), length);
    if (target.starts_with(L"\\\\?\\UNC\\")) {
        target = L"\\\\" + target.substr(8);
    } else if (target.starts_with(L"\\\\?\\")) {
        target = target.substr(4);
    }
    return Narrow(target);
}

std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::size_t separator = target.find_last_of("\\/");
    const std::string leaf = separator == std::string::npos ? target : target.substr(separator + 1);
    return FolderOf(target) + "\\." + leaf + "." + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64() % 1000000) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace

std::string UserSettingsFolder() {
    wchar_t* folder = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder) != S_OK) {
        CoTaskMemFree(folder);
        return {};
    }
    std::string path = Narrow(folder);
    CoTaskMemFree(folder);
    if (path.empty()) {
        return {};
    }
    if (path.back() != '\\') {
        path += '\\';
    }
    return path + "Vandrel\\";
}

bool IsFolderWritable(const std::string& folder) {
    const DWORD attributes = GetFileAttributesW(NativePath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    // Access rights on Windows come from ACLs, virtualisation and policies: the one reliable
    // answer is to try. The probe file vanishes when its handle closes.
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) {
        base.pop_back();
    }
    const FileHandle probe = Owned(CreateFileW(
        NativePath(TemporaryName(base + "\\Vandrel.ini")).c_str(), GENERIC_WRITE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return Valid(probe);
}

bool CreateFolders(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '\\' || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            if (prefix.size() <= 2 || prefix.back() == ':') {
                continue;  // a drive or the start of a share
            }
            if (!CreateDirectoryW(NativePath(prefix).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_ACCESS_DENIED) {
                return false;
            }
        }
    }
    const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                         FileError& cause) {
    bytes.clear();
    cause = FileError();
    FileHandle file = Owned(CreateFileW(NativePath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!Valid(file)) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return ReadStatus::Missing;
        }
        const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            cause = FileError(FileStep::Refused, 0);
            error = "cannot read " + path + ": not a regular file";
            return ReadStatus::Failed;
        }
        cause = FileError(FileStep::Open, code);
        error = Reason("cannot open", path, code);
        return ReadStatus::Failed;
    }
    // A pipe or a device (CON, NUL, \\.\pipe\...) is no settings file, and reading one
    // could wait for ever.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(Raw(file)) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(Raw(file), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        cause = FileError(FileStep::Refused, 0);
        error = "cannot read " + path + ": not a regular file";
        return ReadStatus::Failed;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(Raw(file), buffer, sizeof buffer, &got, nullptr)) {
            cause = FileError::Last(FileStep::Read);
            error = Reason("cannot read", path, cause.code());
            bytes.clear();
            return ReadStatus::Failed;
        }
        if (got == 0) {
            return ReadStatus::Ok;
        }
        bytes.append(buffer, got);
    }
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& error,
                         FileError& cause, const SinkFilter& filter) {
    cause = FileError();
    const std::string target = ReplacementTarget(path);
    const DWORD old = GetFileAttributesW(NativePath(target).c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        cause = FileError(FileStep::Refused, 0);
        error = "cannot replace " + target + ": not a regular file";
        return false;
    }
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    for (int attempt = 0; attempt < 8 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = NativePath(TemporaryName(target));
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        code = GetLastError();
        if (created == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS) {
            break;
        }
    }
    FileHandle file = Owned(created);
    if (!Valid(file)) {
        cause = FileError(FileStep::Open, code);
        error = Reason("cannot create a temporary file for", target, code);
        return false;
    }
    // Until the rename the temporary file is ours to remove; the old file is never touched.
    struct Cleanup {
        const std::wstring& name;
        FileHandle& file;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                file.Close();  // an open file cannot be deleted
                DeleteFileW(name.c_str());
            }
        }
    } cleanup{temporary, file};

    HandleSink sink(Raw(file), target);
    std::unique_ptr<ByteSink> filtered = filter ? filter(sink) : nullptr;
    ByteSink& writer = filtered ? *filtered : static_cast<ByteSink&>(sink);
    if (!writer.Write(bytes, error)) {
        // A test's sink fails without a native code.
        cause = sink.Failure().ok() ? FileError(FileStep::Write, 0) : sink.Failure();
        return false;
    }
    if (!FlushFileBuffers(Raw(file))) {
        cause = FileError::Last(FileStep::Flush);
        error = Reason("cannot flush", target, cause.code());
        return false;
    }
    if (!file.Close()) {
        cause = FileError::Last(FileStep::Close);
        error = Reason("cannot write", target, cause.code());
        return false;
    }
    // The old file keeps its hidden or system bit across the replacement.
    if (old != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(temporary.c_str(),
                           old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    if (!MoveFileExW(temporary.c_str(), NativePath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        cause = FileError::Last(FileStep::Rename);
        error = Reason("cannot replace", target, cause.code());
        return false;
    }
    cleanup.keep = true;
    return true;
}

}  // namespace vandrel

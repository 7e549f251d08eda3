// The whole-file services of the settings file on Windows: where it lives and reading it
// (ReplacementFile replaces it).
#include <shlobj.h>

#include "base/FileHandle.h"
#include "base/FileIo.h"
#include "base/NativeError.h"
#include "base/PathText.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

using win32::Narrow;
using win32::NativePath;

// Reason("cannot open", "a.ini", 5) gives "cannot open a.ini: Access is denied" on an English
// system.
std::string Reason(const std::string& what, const std::string& path, DWORD error) {
    return what + " " + path + ": " + NativeErrorMessage(error);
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

}  // namespace

// The result ends in a backslash, or is empty when the folder cannot be found. Nothing is created
// here; that is left to CreateFolders.
std::string UserSettingsFolder() {
    wchar_t* folder = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder) != S_OK) {
        // The buffer has to be freed after a failure too; freeing null does nothing.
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
    // Cutting the separators and adding one back turns `C:\` into `C:\name`, never `C:name`, which
    // would mean the drive's current folder.
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) {
        base.pop_back();
    }
    // CREATE_NEW keeps the probe from opening an existing file, which FILE_FLAG_DELETE_ON_CLOSE
    // would then remove.
    const FileHandle probe = Owned(CreateFileW(
        NativePath(base + "\\" + NewTemporaryFileName()).c_str(), GENERIC_WRITE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return Valid(probe);
}

// CreateDirectoryW makes only the last part of a path, so the levels are created from the top
// down. The answer comes from looking at the finished path.
bool CreateFolders(const std::string& folder) {
    std::string path = folder;
    // At least three characters stay, so `C:\` is not cut to `C:`.
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    // For `C:\a\b` the stops are 2, 4 and 6: `C:` is skipped, then `C:\a` and `C:\a\b` are
    // created. Starting at 1 avoids an empty prefix.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '\\' || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            if (prefix.size() <= 2 || prefix.back() == ':') {
                continue;  // a drive or the start of a share
            }
            // Existing levels are expected. An upper folder may deny creation although the ones
            // below it exist, so that error does not end the walk either.
            if (!CreateDirectoryW(NativePath(prefix).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_ACCESS_DENIED) {
                return false;
            }
        }
    }
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, hence the check for a
    // folder.
    const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads the raw bytes without decoding them. `error` is written only with Failed; Missing leaves
// it untouched and `cause` without an error. `bytes` is empty unless the result is Ok.
ReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                         FileError& cause) {
    bytes.clear();
    cause = FileError();
    FileHandle file = Owned(CreateFileW(NativePath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!Valid(file)) {
        // Kept at once, because GetFileAttributesW below may overwrite it.
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return ReadStatus::Missing;
        }
        // Opening a folder this way fails as if access were denied; its attributes tell it from a
        // file that really is closed to the user.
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
    // Checked before the first ReadFile, the call that could block.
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
            // What was read so far is dropped, so part of a file is not taken for the whole.
            bytes.clear();
            return ReadStatus::Failed;
        }
        // A successful read of no bytes marks the end of the file, so an empty file is Ok and not
        // Missing.
        if (got == 0) {
            return ReadStatus::Ok;
        }
        bytes.append(buffer, got);
    }
}

}  // namespace vandrel

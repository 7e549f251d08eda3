#include "engine/win32/Win32FileSystem.h"

#include <atomic>
#include <random>
#include <vector>

#include "base/PathText.h"
#include "engine/win32/FileTimeConversion.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

using win32::Narrow;
using win32::NativePath;
using win32::Widen;

HANDLE Native(const FileHandle& handle) {
    return reinterpret_cast<HANDLE>(handle.Native());
}

FileHandle MakeHandle(HANDLE native, const std::string& path) {
    if (native == INVALID_HANDLE_VALUE) {
        return FileHandle();
    }
    return FileHandle(reinterpret_cast<std::intptr_t>(native), path);
}

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

std::string Join(const std::string& folder, const std::string& name) {
    return WithSeparator(folder) + name;
}

// Opens an entry itself, never what a reparse point leads to.
HANDLE OpenEntry(const std::string& path, DWORD access) {
    return CreateFileW(
        NativePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// True when `path` itself is a junction or a symbolic link (a name-surrogate reparse point),
// which is never entered. Other reparse points, such as cloud-file placeholders, are ordinary
// folders. Wine reports a link to a folder with the reparse bit and no tag.
bool IsLinkEntry(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 3 && (trimmed.back() == '\\' || trimmed.back() == '/')) {
        trimmed.pop_back();
    }
    const std::wstring native = NativePath(trimmed);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(native.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               (found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0));
    }
    // A drive root cannot be searched for; it is no link.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && trimmed.size() > 3;
}

// A directory handle for tree removal. It does not share delete access, so while it is open
// nobody can rename the directory or put a junction in its place: the paths below it that
// removal works with stay inside the tree.
FileHandle OpenRealDirectory(const std::string& path) {
    if (IsLinkEntry(path)) {
        return FileHandle();
    }
    const HANDLE native =
        CreateFileW(NativePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (native == INVALID_HANDLE_VALUE) {
        return FileHandle();
    }
    // Checked again on the handle itself: the entry cannot have been swapped for a link
    // between the look above and the open.
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(native, FileAttributeTagInfo, &information,
                                      sizeof information) ||
        (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(information.ReparseTag))) {
        CloseHandle(native);
        return FileHandle();
    }
    return MakeHandle(native, path);
}

std::string ParentOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return ".";
    }
    return path.substr(0, separator);
}

// A fresh name for a temporary file beside the target. A crash leaves at most this file
// behind, which the next run deletes as an entry the source does not have.
std::string TemporaryName() {
    static std::atomic<std::uint64_t> counter{0};
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    std::mt19937_64 generator(static_cast<std::uint64_t>(ticks.QuadPart) ^
                              (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                              (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL));
    return TemporaryFileName(generator());
}

// Deletes a temporary copy, also one that took over the source's read-only bit.
void DiscardTemporary(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

}  // namespace

bool Win32FileSystem::ListDirectory(const std::string& folder,
                                    std::vector<DirectoryEntry>& entries) {
    const std::wstring pattern = NativePath(WithSeparator(folder) + "*");
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool more = true;
    for (; more; more = FindNextFileW(search, &found) != 0) {
        if (IsDotEntry(found.cFileName)) {
            continue;
        }
        DirectoryEntry entry;
        entry.name = Narrow(found.cFileName);
        entry.attributes = found.dwFileAttributes;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            entry.size =
                (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
        entry.lastWrite = win32::ToFileTime(found.ftLastWriteTime).seconds;
        entries.push_back(std::move(entry));
    }
    // A listing cut short by an error would have the pass delete what the rest held.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        SetLastError(error);
        return false;
    }
    return true;
}

std::uint32_t Win32FileSystem::GetAttributes(const std::string& path) {
    return GetFileAttributesW(NativePath(path).c_str());
}

bool Win32FileSystem::DeleteFile(const std::string& path) {
    return DeleteFileW(NativePath(path).c_str()) != 0;
}

bool Win32FileSystem::RemoveDirectory(const std::string& path) {
    // On a junction or a folder link this removes the link itself.
    return RemoveDirectoryW(NativePath(path).c_str()) != 0;
}

bool Win32FileSystem::CreateDirectory(const std::string& path) {
    return CreateDirectoryW(NativePath(path).c_str(), nullptr) != 0;
}

bool Win32FileSystem::CopyFile(const std::string& from, const std::string& to) {
    const std::wstring source = NativePath(from);
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    // A symbolic link is copied as a link, never as the file it leads to.
    DWORD flags = COPY_FILE_FAIL_IF_EXISTS;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        flags |= COPY_FILE_COPY_SYMLINK;
    }
    // A read-only target is never replaced, as Windows refuses it; checked here as well
    // because Wine run as root would rename over it.
    const std::wstring target = NativePath(to);
    const DWORD targetAttributes = GetFileAttributesW(target.c_str());
    if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
        (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const std::string folder = ParentOf(to);
    std::wstring temporary;
    bool copied = false;
    for (int attempt = 0; attempt < 8 && !copied; ++attempt) {
        temporary = NativePath(Join(folder, TemporaryName()));
        copied =
            CopyFileExW(source.c_str(), temporary.c_str(), nullptr, nullptr, nullptr, flags) != 0;
        if (!copied) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                // A copy that broke off may have left part of the file.
                DiscardTemporary(temporary);
                return false;
            }
        }
    }
    if (!copied) {
        return false;
    }
    // Renaming over the target fails, as Windows does, when the target is read-only.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DiscardTemporary(temporary);
        SetLastError(error);
        return false;
    }
    return true;
}

FileHandle Win32FileSystem::OpenForReading(const std::string& path) {
    return MakeHandle(OpenEntry(path, FILE_READ_ATTRIBUTES), path);
}

FileHandle Win32FileSystem::OpenForWriting(const std::string& path) {
    // Setting the times needs attribute access only, which a read-only file grants: a copy of
    // a read-only file still receives its source's time stamps, as on POSIX.
    return MakeHandle(OpenEntry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES), path);
}

bool Win32FileSystem::GetFileTimes(const FileHandle& file, FileTimes& times) {
    if (file.Native() == FileHandle::kNoNative) {
        return false;
    }
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    if (!GetFileTime(Native(file), &creation, &access, &write)) {
        return false;
    }
    times.creation = win32::ToFileTime(creation);
    times.lastAccess = win32::ToFileTime(access);
    times.lastWrite = win32::ToFileTime(write);
    return true;
}

bool Win32FileSystem::SetFileTimes(const FileHandle& file, const FileTimes& times) {
    if (file.Native() == FileHandle::kNoNative) {
        return false;
    }
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    const bool hasCreation = times.creation.present;
    const bool hasAccess = times.lastAccess.present;
    const bool hasWrite = times.lastWrite.present;
    if ((hasCreation && !win32::FromFileTime(times.creation, creation)) ||
        (hasAccess && !win32::FromFileTime(times.lastAccess, access)) ||
        (hasWrite && !win32::FromFileTime(times.lastWrite, write))) {
        return false;
    }
    return SetFileTime(Native(file), hasCreation ? &creation : nullptr,
                       hasAccess ? &access : nullptr, hasWrite ? &write : nullptr) != 0;
}

FileHandle Win32FileSystem::OpenDirectory(const std::string& path) {
    return OpenRealDirectory(path);
}

FileHandle Win32FileSystem::OpenSubdirectory(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen()) {
        return FileHandle();
    }
    return OpenRealDirectory(Join(directory.Path(), name));
}

bool Win32FileSystem::ListDirectoryAt(const FileHandle& directory,
                                      std::vector<DirectoryEntry>& entries) {
    if (!directory.IsOpen()) {
        return false;
    }
    return ListDirectory(directory.Path(), entries);
}

bool Win32FileSystem::DeleteFileAt(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen()) {
        return false;
    }
    return DeleteFile(Join(directory.Path(), name));
}

bool Win32FileSystem::RemoveDirectoryAt(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen()) {
        return false;
    }
    // On a junction or a directory link this removes the link itself.
    return RemoveDirectory(Join(directory.Path(), name));
}

std::string Win32FileSystem::ResolvePath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    const std::wstring wide = Widen(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) {
        return {};
    }
    std::wstring absolute(buffer.data(), length);
    while (absolute.size() > 3 && absolute.back() == L'\\') {
        absolute.pop_back();
    }
    // The deepest existing ancestor is resolved through its links and given the letter case
    // stored on disk; the missing tail is appended as written.
    std::wstring existing = absolute;
    std::wstring tail;
    for (;;) {
        const HANDLE handle =
            CreateFileW(NativePath(Narrow(existing)).c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            std::vector<wchar_t> final(MAX_PATH);
            DWORD got =
                GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (got >= final.size()) {
                final.resize(got + 1);
                got = GetFinalPathNameByHandleW(handle, final.data(),
                                                static_cast<DWORD>(final.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            }
            CloseHandle(handle);
            if (got != 0 && got < final.size()) {
                existing.assign(final.data(), got);
                if (existing.starts_with(L"\\\\?\\UNC\\")) {
                    existing = L"\\\\" + existing.substr(8);
                } else if (existing.starts_with(L"\\\\?\\")) {
                    existing = existing.substr(4);
                }
            }
            break;
        }
        const std::size_t separator = existing.find_last_of(L'\\');
        if (separator == std::wstring::npos || separator + 1 >= existing.size() ||
            existing.size() <= 3) {
            break;
        }
        tail = existing.substr(separator) + tail;
        existing.resize(separator == 2 ? 3 : separator);
    }
    while (existing.size() > 3 && existing.back() == L'\\') {
        existing.pop_back();
    }
    if (!tail.empty() && existing.back() == L'\\') {
        tail.erase(0, 1);
    }
    // Names on Windows compare without regard to letter case, so the comparison does too.
    return FoldLetterCase(Narrow(existing + tail));
}

std::string Win32FileSystem::EntryIdentity(const std::string& path) {
    const HANDLE handle = CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    // The volume and the file's number on it; FileIdInfo holds the 128-bit numbers of ReFS.
    std::string identity;
    FILE_ID_INFO id{};
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        identity = std::to_string(id.VolumeSerialNumber) + ":";
        for (const BYTE byte : id.FileId.Identifier) {
            identity += "0123456789abcdef"[byte >> 4];
            identity += "0123456789abcdef"[byte & 0xF];
        }
    } else if (GetFileInformationByHandle(handle, &information)) {
        identity = std::to_string(information.dwVolumeSerialNumber) + ":" +
                   std::to_string((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                                  information.nFileIndexLow);
    }
    CloseHandle(handle);
    return identity;
}

bool Win32FileSystem::IsLink(const std::string& path) {
    return IsLinkEntry(path);
}

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
    return std::make_unique<Win32FileSystem>();
}

}  // namespace vandrel

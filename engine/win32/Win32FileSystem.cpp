#include "engine/win32/Win32FileSystem.h"

#include <atomic>
#include <random>
#include <vector>

#include "base/PathText.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "engine/win32/FileTimeConversion.h"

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
    // between the look above and the open. Wine opens a unix link as its target and shows no
    // reparse bit on the handle, so there the path is looked at once more after the open.
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(native, FileAttributeTagInfo, &information,
                                      sizeof information) ||
        (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (information.ReparseTag == 0 || IsReparseTagNameSurrogate(information.ReparseTag))) ||
        IsLinkEntry(path)) {
        CloseHandle(native);
        return FileHandle();
    }
    return MakeHandle(native, path);
}

// The volume and the entry's number on it, for an open handle; FileIdInfo holds the 128-bit
// numbers of ReFS. Empty when neither query answers.
std::string IdentityOf(HANDLE handle) {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::string identity = std::to_string(id.VolumeSerialNumber) + ":";
        for (const BYTE byte : id.FileId.Identifier) {
            identity += "0123456789abcdef"[byte >> 4];
            identity += "0123456789abcdef"[byte & 0xF];
        }
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information)) {
        return std::to_string(information.dwVolumeSerialNumber) + ":" +
               std::to_string((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                              information.nFileIndexLow);
    }
    return {};
}

// True when an existing folder is known to be a directory: a drive root's search finds no
// entry at all, not even the dot entries, and reports "file not found".
bool IsExistingFolder(const std::string& folder, HANDLE pinned) {
    if (pinned != INVALID_HANDLE_VALUE) {
        FILE_ATTRIBUTE_TAG_INFO information{};
        return GetFileInformationByHandleEx(pinned, FileAttributeTagInfo, &information,
                                            sizeof information) &&
               (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const DWORD attributes = GetFileAttributesW(NativePath(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Lists `folder`; `pinned` is its open handle, or INVALID_HANDLE_VALUE.
bool ListFolder(const std::string& folder, HANDLE pinned, DirectoryListing& entries) {
    entries.Clear();
    const std::wstring pattern = NativePath(WithSeparator(folder) + "*");
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND && IsExistingFolder(folder, pinned)) {
            return true;
        }
        SetLastError(error);
        return false;
    }
    bool more = true;
    for (; more; more = FindNextFileW(search, &found) != 0) {
        if (IsDotEntry(found.cFileName)) {
            continue;
        }
        const std::uint64_t size =
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? 0
                : (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entries.Add(Narrow(found.cFileName), size, win32::ToFileTime(found.ftLastWriteTime).seconds,
                    found.dwFileAttributes);
    }
    // A listing cut short by an error would have the pass delete what the rest held.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        entries.Clear();
        SetLastError(error);
        return false;
    }
    return true;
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

// What the copy needs to know of its source to tell whether it changed while it was read.
struct SourceState {
    std::uint64_t size = 0;
    FILETIME lastWrite{};
    bool operator==(const SourceState& other) const {
        return size == other.size && lastWrite.dwLowDateTime == other.lastWrite.dwLowDateTime &&
               lastWrite.dwHighDateTime == other.lastWrite.dwHighDateTime;
    }
};

bool ReadSourceState(HANDLE source, SourceState& state) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(source, &information)) {
        return false;
    }
    state.size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    state.lastWrite = information.ftLastWriteTime;
    return true;
}

// The three times as read from the source when it was opened; a zero time is one the file
// system does not keep, which setting leaves alone.
struct SourceTimes {
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
    bool read = false;
};

const FILETIME* Kept(const FILETIME& time) {
    return time.dwLowDateTime == 0 && time.dwHighDateTime == 0 ? nullptr : &time;
}

// Handed to CopyFileExW's progress routine.
struct CopyWatch {
    const CopyProgress* progress = nullptr;
    bool called = false;
    bool stopped = false;
};

DWORD CALLBACK ReportCopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER,
                                  LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
    CopyWatch& watch = *static_cast<CopyWatch*>(data);
    watch.called = true;
    if (*watch.progress && !(*watch.progress)(static_cast<std::uint64_t>(transferred.QuadPart))) {
        watch.stopped = true;
        return PROGRESS_CANCEL;
    }
    return PROGRESS_CONTINUE;
}

enum class Attempt { Done, Changed, Failed, Stopped };

// Gives the temporary copy the source's times and puts its content on the disk, before it
// becomes visible under the target's name. The times are set before a read-only bit is put
// back, so a read-only copy receives them as well.
bool SealTemporary(const std::wstring& temporary, const SourceTimes& times, bool isLink,
                   TimeStampResult& timeStamps) {
    const DWORD attributes = GetFileAttributesW(temporary.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (!SetFileAttributesW(temporary.c_str(),
                                writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
            return false;
        }
    }
    const HANDLE file = CreateFileW(
        temporary.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!times.read) {
        timeStamps = TimeStampResult::NotRead;
    } else if (!SetFileTime(file, Kept(times.creation), Kept(times.lastAccess),
                            Kept(times.lastWrite))) {
        timeStamps = TimeStampResult::NotSet;
    } else {
        timeStamps = TimeStampResult::Set;
    }
    // A link holds no content of its own to flush.
    const bool flushed = FlushFileBuffers(file) != 0 || isLink;
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) {
        SetLastError(error);
        return false;
    }
    return !readOnly || SetFileAttributesW(temporary.c_str(), attributes);
}

// One copy of the source into a fresh temporary file beside the target, renamed over the
// target only when the source stayed as it was while it was read.
Attempt CopyOnce(const std::wstring& source, const std::string& toFolder,
                 const std::wstring& target, DWORD flags, bool isLink, const CopyProgress& progress,
                 TimeStampResult& timeStamps) {
    const HANDLE opened =
        CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return Attempt::Failed;
    }
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{opened};
    SourceState before;
    if (!ReadSourceState(opened, before)) {
        return Attempt::Failed;
    }
    SourceTimes times;
    times.read = GetFileTime(opened, &times.creation, &times.lastAccess, &times.lastWrite) != 0;

    CopyWatch watch;
    watch.progress = &progress;
    std::wstring temporary;
    bool copied = false;
    for (int name = 0; name < 8 && !copied; ++name) {
        temporary = NativePath(Join(toFolder, TemporaryName()));
        copied = CopyFileExW(source.c_str(), temporary.c_str(), ReportCopyProgress, &watch, nullptr,
                             flags) != 0;
        if (!copied) {
            const DWORD error = GetLastError();
            if (watch.stopped) {
                DiscardTemporary(temporary);
                return Attempt::Stopped;
            }
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                // A copy that broke off may have left part of the file.
                DiscardTemporary(temporary);
                SetLastError(error);
                return Attempt::Failed;
            }
        }
    }
    if (!copied) {
        return Attempt::Failed;
    }
    // Wine never calls the progress routine: the end of the copy is told once, so that the
    // caller always hears of it and may still stop before the target is replaced.
    if (!watch.called && progress && !progress(before.size)) {
        DiscardTemporary(temporary);
        return Attempt::Stopped;
    }
    SourceState after;
    if (!ReadSourceState(opened, after) || !(after == before)) {
        DiscardTemporary(temporary);
        return Attempt::Changed;
    }
    if (!SealTemporary(temporary, times, isLink, timeStamps)) {
        const DWORD error = GetLastError();
        DiscardTemporary(temporary);
        SetLastError(error);
        return Attempt::Failed;
    }
    // Renaming over the target fails, as Windows does, when the target is read-only.
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DiscardTemporary(temporary);
        SetLastError(error);
        return Attempt::Failed;
    }
    return Attempt::Done;
}

// The whole copy of one file into a temporary file in `toFolder` renamed over `to`.
CopyResult CopyPath(const std::string& from, const std::string& to, const std::string& toFolder,
                    const CopyProgress& progress) {
    CopyResult result;
    const std::wstring source = NativePath(from);
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return result;
    }
    // A symbolic link is copied as a link, never as the file it leads to.
    const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    DWORD flags = COPY_FILE_FAIL_IF_EXISTS;
    if (isLink) {
        flags |= COPY_FILE_COPY_SYMLINK;
    }
    // A read-only target is never replaced, as Windows refuses it; checked here as well
    // because Wine run as root would rename over it.
    const std::wstring target = NativePath(to);
    const DWORD targetAttributes = GetFileAttributesW(target.c_str());
    if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
        (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return result;
    }
    // A source that changed while it was read is copied once more, then given up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (CopyOnce(source, toFolder, target, flags, isLink, progress, result.timeStamps)) {
            case Attempt::Done:
                result.status = CopyStatus::Copied;
                return result;
            case Attempt::Stopped:
                result.status = CopyStatus::Stopped;
                return result;
            case Attempt::Failed:
                return result;
            case Attempt::Changed:
                break;
        }
    }
    SetLastError(ERROR_LOCK_VIOLATION);
    return result;
}

// The device path of the volume holding `path`, for flushing it as a whole.
std::wstring VolumeDevice(const std::string& path) {
    const std::wstring native = NativePath(path);
    std::vector<wchar_t> mount(native.size() + MAX_PATH);
    if (!GetVolumePathNameW(native.c_str(), mount.data(), static_cast<DWORD>(mount.size()))) {
        return {};
    }
    std::wstring root = mount.data();
    wchar_t volume[MAX_PATH + 1]{};
    if (GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH + 1)) {
        std::wstring name = volume;
        if (!name.empty() && name.back() == L'\\') {
            name.pop_back();
        }
        return name;
    }
    if (root.starts_with(L"\\\\?\\")) {
        root.erase(0, 4);
    }
    if (root.size() >= 2 && root[1] == L':') {
        return L"\\\\.\\" + root.substr(0, 2);
    }
    return {};
}
}  // namespace

bool Win32FileSystem::ListDirectory(const std::string& folder, DirectoryListing& entries) {
    return ListFolder(folder, INVALID_HANDLE_VALUE, entries);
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
    return CopyPath(from, to, ParentOf(to), CopyProgress()).status == CopyStatus::Copied;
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

bool Win32FileSystem::ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) {
    if (!directory.IsOpen()) {
        entries.Clear();
        return false;
    }
    return ListFolder(directory.Path(), Native(directory), entries);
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

bool Win32FileSystem::CreateDirectoryAt(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen()) {
        return false;
    }
    return CreateDirectory(Join(directory.Path(), name));
}

CopyResult Win32FileSystem::CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                                       const FileHandle& toDirectory, const std::string& toName,
                                       const CopyProgress& progress) {
    if (!fromDirectory.IsOpen() || !toDirectory.IsOpen()) {
        return CopyResult();
    }
    return CopyPath(Join(fromDirectory.Path(), fromName), Join(toDirectory.Path(), toName),
                    toDirectory.Path(), progress);
}

std::string Win32FileSystem::DirectoryIdentity(const FileHandle& directory) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return {};
    }
    return IdentityOf(Native(directory));
}

bool Win32FileSystem::IsMountPoint(const FileHandle& parent, const FileHandle& child) {
    if (parent.Native() == FileHandle::kNoNative || child.Native() == FileHandle::kNoNative) {
        return false;
    }
    // A volume mounted in a folder carries the mount-point tag (a junction carries it too, but
    // is never opened as a folder); another volume reached otherwise has another serial.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(Native(child), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION above{};
    BY_HANDLE_FILE_INFORMATION below{};
    return GetFileInformationByHandle(Native(parent), &above) &&
           GetFileInformationByHandle(Native(child), &below) &&
           above.dwVolumeSerialNumber != below.dwVolumeSerialNumber;
}

std::int64_t Win32FileSystem::WriteTimeResolution(const FileHandle& directory) {
    if (directory.Native() == FileHandle::kNoNative) {
        return 1;
    }
    wchar_t name[MAX_PATH + 1]{};
    if (!GetVolumeInformationByHandleW(Native(directory), nullptr, 0, nullptr, nullptr, nullptr,
                                       name, MAX_PATH + 1)) {
        return 1;
    }
    return win32::WriteTimeStep(name);
}

bool Win32FileSystem::FoldsLetterCase(const FileHandle& directory) {
    // NTFS can be told to keep case per folder, but Windows programs and the volumes people
    // back up to fold it; taking it as folded only ever refuses a second name, never overwrites.
    (void)directory;
    return true;
}

bool Win32FileSystem::FlushFileSystem(const FileHandle& directory) {
    if (!directory.IsOpen()) {
        return false;
    }
    // Every copy was flushed before it was renamed; the volume's own flush, which needs the
    // right to write to the volume, also puts the folders' entries on the disk.
    const std::wstring device = VolumeDevice(directory.Path());
    if (device.empty()) {
        return true;
    }
    const HANDLE volume =
        CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
        return true;
    }
    const bool flushed = FlushFileBuffers(volume) != 0;
    const DWORD error = GetLastError();
    CloseHandle(volume);
    if (flushed || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER) {
        return true;
    }
    SetLastError(error);
    return false;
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
    std::string identity = IdentityOf(handle);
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

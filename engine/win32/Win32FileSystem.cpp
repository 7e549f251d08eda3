#include "engine/win32/Win32FileSystem.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "base/PathText.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "engine/win32/ExtendedPath.h"
#include "engine/win32/FileTimeConversion.h"
#include "engine/win32/NtFile.h"
#include "engine/win32/RemoteVolume.h"

namespace vandrel {
namespace {

using win32::ExtendedPath;
using win32::Narrow;
using win32::NtDisposition;
using win32::Widen;

HANDLE Native(const FileHandle& handle) {
    return reinterpret_cast<HANDLE>(handle.Native());
}

FileHandle MakeHandle(HANDLE native, const std::string& path = {}) {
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
        ExtendedPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    const std::wstring native = ExtendedPath(trimmed);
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
        return FileHandle::Failed(FileError(FileStep::Refused, 0));
    }
    FileHandle opened = MakeHandle(
        CreateFileW(ExtendedPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
        path);
    if (!opened.IsOpen()) {
        return FileHandle::Failed(FileError::Last(FileStep::Open));
    }
    const HANDLE native = Native(opened);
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
        return FileHandle::Failed(FileError(FileStep::Refused, 0));
    }
    return opened;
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
    const DWORD attributes = GetFileAttributesW(ExtendedPath(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Lists `folder`; `pinned` is its open handle, or INVALID_HANDLE_VALUE.
bool ListFolder(const std::string& folder, HANDLE pinned, DirectoryListing& entries) {
    entries.Clear();
    const std::wstring pattern = ExtendedPath(Join(folder, "*"));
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
        const FileTime lastWrite = win32::ToFileTime(found.ftLastWriteTime);
        entries.Add(Narrow(found.cFileName), size, lastWrite.seconds, found.dwFileAttributes,
                    lastWrite.nanoseconds);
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

// The attribute bits a copy takes over from its source; the others belong to the file system.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Sets the attribute bits of an open entry, its times left alone.
bool SetAttributesOf(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool AttributesOf(HANDLE file, FILE_ATTRIBUTE_TAG_INFO& information) {
    return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &information,
                                        sizeof information) != 0;
}

bool IsNameSurrogate(const FILE_ATTRIBUTE_TAG_INFO& information) {
    return (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (information.ReparseTag == 0 || IsReparseTagNameSurrogate(information.ReparseTag));
}

// Deletes a temporary copy through its handle, also one that took over the source's
// read-only bit, and closes it.
void DiscardTemporary(FileHandle& temporary) {
    const DWORD error = GetLastError();
    if (temporary.IsOpen()) {
        SetAttributesOf(Native(temporary), FILE_ATTRIBUTE_NORMAL);
        win32::DeleteByHandle(Native(temporary));
        temporary.Close();
    }
    SetLastError(error);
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

// The two ends of one copy: an entry of each folder, by handle and name.
struct CopyEnds {
    HANDLE fromDirectory;
    std::wstring fromName;
    HANDLE toDirectory;
    std::wstring toName;
    // Where a replaced target goes, and whether one went there (StageCopyAt's), with the
    // target folder's path text.
    const VersionFolder* keepOld = nullptr;
    bool* replaced = nullptr;
    std::string toPath;
};

enum class Attempt { Done, Changed, Failed, Stopped };
enum class Content { Data, Link };

constexpr DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT
constexpr DWORD kSetReparsePoint = 0x000900A4;  // FSCTL_SET_REPARSE_POINT
constexpr DWORD kLargestReparseData = 16 * 1024;

// A link is copied as a link: its reparse data, never the file it leads to.
bool CopyLink(HANDLE source, HANDLE temporary) {
    std::vector<char> data(kLargestReparseData);
    DWORD got = 0;
    return DeviceIoControl(source, kGetReparsePoint, nullptr, 0, data.data(),
                           static_cast<DWORD>(data.size()), &got, nullptr) &&
           DeviceIoControl(temporary, kSetReparsePoint, data.data(), got, nullptr, 0, &got,
                           nullptr);
}

// The content from one open file to another, told to `progress` after every piece and once
// for an empty file.
Attempt CopyData(HANDLE source, HANDLE temporary, const CopyProgress& progress) {
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return Attempt::Failed;
        }
        if (got == 0) {
            break;
        }
        for (DWORD written = 0; written < got;) {
            DWORD step = 0;
            if (!WriteFile(temporary, buffer.data() + written, got - written, &step, nullptr) ||
                step == 0) {
                return Attempt::Failed;
            }
            written += step;
        }
        done += got;
        if (progress && !progress(done)) {
            return Attempt::Stopped;
        }
    }
    if (done == 0 && progress && !progress(0)) {
        return Attempt::Stopped;
    }
    return Attempt::Done;
}

// Gives the temporary copy the source's times and attributes and puts its content on the
// disk, before it becomes visible under the target's name. The attributes come last, so a
// read-only copy receives the times as well.
bool SealTemporary(HANDLE temporary, const SourceTimes& times, DWORD attributes, Content content,
                   TimeStampResult& timeStamps) {
    if (!times.read) {
        timeStamps = TimeStampResult::NotRead;
    } else if (!SetFileTime(temporary, Kept(times.creation), Kept(times.lastAccess),
                            Kept(times.lastWrite))) {
        timeStamps = TimeStampResult::NotSet;
    } else {
        timeStamps = TimeStampResult::Set;
    }
    // A link holds no content of its own to flush.
    if (!FlushFileBuffers(temporary) && content != Content::Link) {
        return false;
    }
    return SetAttributesOf(temporary, attributes & kCopiedAttributes);
}

// True when the entry at `path`, itself and not what a link leads to, has `identity`.
bool PathLeadsTo(const std::string& path, const std::string& identity);

// Puts the temporary copy in the target's place. A read-only target is replaced only when
// its source is read-only too: then it is the mirror's own copy of a read-only file, not a
// file someone protected in the destination. Its bit is cleared for the rename (Windows
// renames over no read-only file) and set again when the rename fails.
bool PlaceTemporary(HANDLE temporary, const CopyEnds& ends, bool sourceReadOnly) {
    FileHandle target = MakeHandle(
        win32::OpenAt(ends.toDirectory, ends.toName, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NtDisposition::Open,
                      0),
        {});
    FILE_ATTRIBUTE_TAG_INFO old{};
    const bool protectedTarget = target.IsOpen() && AttributesOf(Native(target), old) &&
                                 (old.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (protectedTarget) {
        if (!sourceReadOnly ||
            !SetAttributesOf(Native(target), old.FileAttributes &
                                                 ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) &
                                                 kCopiedAttributes)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    // Windows replaces no file that is open.
    const bool targetThere = target.IsOpen();
    target.Close();
    if (targetThere && ends.keepOld != nullptr && *ends.keepOld) {
        // The old file goes into its version folder, then the copy takes its place: at every
        // moment the old file is at its place or there.
        const std::shared_ptr<FileHandle> versions = (*ends.keepOld)();
        HANDLE versionFolder =
            versions && versions->IsOpen() && versions->Native() != FileHandle::kNoNative
                ? Native(*versions)
                : nullptr;
        // The target folder must still be the one its path names, not a link swapped in, and
        // the old file the entry of that very folder, as a deletion checks it.
        const std::string folderIdentity = IdentityOf(ends.toDirectory);
        if (folderIdentity.empty() || IsLinkEntry(ends.toPath) ||
            !PathLeadsTo(ends.toPath, folderIdentity)) {
            versionFolder = nullptr;
        }
        FileHandle previous = MakeHandle(
            versionFolder == nullptr
                ? INVALID_HANDLE_VALUE
                : win32::OpenAt(ends.toDirectory, ends.toName, DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NtDisposition::Open, 0));
        if (previous.IsOpen()) {
            const std::string identity = IdentityOf(Native(previous));
            if (identity.empty() ||
                !PathLeadsTo(Join(ends.toPath, Narrow(ends.toName)), identity)) {
                previous.Close();
                versionFolder = nullptr;
            }
        }
        DWORD error = versionFolder == nullptr ? ERROR_PATH_NOT_FOUND : 0;
        if (previous.IsOpen() && win32::RenameByHandle(Native(previous), versionFolder, ends.toName,
                                                       /*replace=*/false)) {
            if (win32::RenameByHandle(temporary, ends.toDirectory, ends.toName,
                                      /*replace=*/false)) {
                *ends.replaced = true;
                return true;
            }
            error = GetLastError();
            if (!win32::RenameByHandle(Native(previous), ends.toDirectory, ends.toName,
                                       /*replace=*/false)) {
                *ends.replaced = true;  // it stays in the version folder
            }
        } else if (error == 0) {
            error = GetLastError();
        }
        previous.Close();
        if (protectedTarget) {
            FileHandle again = MakeHandle(win32::OpenAt(
                ends.toDirectory, ends.toName, FILE_WRITE_ATTRIBUTES,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NtDisposition::Open, 0));
            if (again.IsOpen()) {
                SetAttributesOf(Native(again), old.FileAttributes & kCopiedAttributes);
            }
        }
        SetLastError(error);
        return false;
    }
    if (win32::RenameByHandle(temporary, ends.toDirectory, ends.toName, /*replace=*/true)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (protectedTarget) {
        FileHandle again =
            MakeHandle(win32::OpenAt(ends.toDirectory, ends.toName, FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     NtDisposition::Open, 0),
                       {});
        if (again.IsOpen()) {
            SetAttributesOf(Native(again), old.FileAttributes & kCopiedAttributes);
        }
    }
    SetLastError(error);
    return false;
}

// The size of an open file, or 0.
std::uint64_t SizeOf(HANDLE file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// One copy of the source into a fresh temporary file beside the target, renamed over the
// target only when the source stayed as it was while it was read, and was not read otherwise
// than `listed` while it showed its listed time.
Attempt CopyOnce(const CopyEnds& ends, Content content, const ListedFile& listed,
                 const CopyProgress& progress, CopyResult& result) {
    TimeStampResult& timeStamps = result.timeStamps;
    constexpr ACCESS_MASK kRead = FILE_READ_DATA | FILE_READ_ATTRIBUTES;
    constexpr ULONG kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr ULONG kOptions = win32::kNtNonDirectoryFile | win32::kNtSequentialOnly;
    FileHandle source = MakeHandle(win32::OpenAt(ends.fromDirectory, ends.fromName, kRead, kShare,
                                                 NtDisposition::Open, kOptions),
                                   {});
    FILE_ATTRIBUTE_TAG_INFO attributes{};
    if (!source.IsOpen() || !AttributesOf(Native(source), attributes)) {
        return Attempt::Failed;
    }
    if (content == Content::Data && (attributes.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link put there since the source was looked at is no data to copy.
        if (IsNameSurrogate(attributes)) {
            return Attempt::Failed;
        }
        // Another reparse point (a cloud placeholder) gives its content when it is followed;
        // the entry followed must be the one opened.
        const std::string identity = IdentityOf(Native(source));
        source =
            MakeHandle(win32::OpenAt(ends.fromDirectory, ends.fromName, kRead, kShare,
                                     NtDisposition::Open, kOptions, 0, win32::NtReparse::Follow),
                       {});
        if (!source.IsOpen() || identity.empty() || IdentityOf(Native(source)) != identity) {
            SetLastError(ERROR_ACCESS_DENIED);
            return Attempt::Failed;
        }
    }
    SourceState before;
    if (!ReadSourceState(Native(source), before)) {
        return Attempt::Failed;
    }
    SourceTimes times;
    times.read =
        GetFileTime(Native(source), &times.creation, &times.lastAccess, &times.lastWrite) != 0;
    if (times.read) {
        result.times.creation = win32::ToFileTime(times.creation);
        result.times.lastAccess = win32::ToFileTime(times.lastAccess);
        result.times.lastWrite = win32::ToFileTime(times.lastWrite);
    }

    FileHandle temporary;
    for (int name = 0; name < 8 && !temporary.IsOpen(); ++name) {
        temporary = MakeHandle(
            win32::OpenAt(ends.toDirectory, Widen(NewTemporaryFileName()),
                          FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE, FILE_SHARE_READ,
                          NtDisposition::Create, win32::kNtNonDirectoryFile, FILE_ATTRIBUTE_NORMAL),
            {});
        const DWORD error = GetLastError();
        if (!temporary.IsOpen() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return Attempt::Failed;
        }
    }
    if (!temporary.IsOpen()) {
        return Attempt::Failed;
    }
    const Attempt copied =
        content == Content::Link
            ? (CopyLink(Native(source), Native(temporary)) ? Attempt::Done : Attempt::Failed)
            : CopyData(Native(source), Native(temporary), progress);
    if (copied != Attempt::Done) {
        // A copy that broke off may have left part of the file.
        DiscardTemporary(temporary);
        return copied;
    }
    if (content == Content::Link && progress && !progress(before.size)) {
        DiscardTemporary(temporary);
        return Attempt::Stopped;
    }
    SourceState after;
    if (!ReadSourceState(Native(source), after) || !(after == before)) {
        DiscardTemporary(temporary);
        return Attempt::Changed;
    }
    SourceReading reading;
    reading.sizeAtOpen = before.size;
    reading.sizeAtEnd = after.size;
    reading.bytesCopied = SizeOf(Native(temporary));
    reading.timeAtOpen = win32::ToFileTime(before.lastWrite);
    reading.timeAtEnd = win32::ToFileTime(after.lastWrite);
    if (content == Content::Data && ReadWhileChanging(listed, reading)) {
        DiscardTemporary(temporary);
        return Attempt::Changed;
    }
    if (!SealTemporary(Native(temporary), times, attributes.FileAttributes, content, timeStamps) ||
        !PlaceTemporary(Native(temporary), ends,
                        (attributes.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
        DiscardTemporary(temporary);
        return Attempt::Failed;
    }
    return Attempt::Done;
}

// The whole copy of one file into a temporary file beside the target renamed over it.
CopyResult CopyEntry(const CopyEnds& ends, const ListedFile& listed, const CopyProgress& progress) {
    CopyResult result;
    FILE_ATTRIBUTE_TAG_INFO source{};
    {
        const FileHandle look =
            MakeHandle(win32::OpenAt(ends.fromDirectory, ends.fromName, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     NtDisposition::Open, 0),
                       {});
        if (!look.IsOpen() || !AttributesOf(Native(look), source)) {
            result.error = FileError::Last(FileStep::Open);
            return result;
        }
    }
    if ((source.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.error = FileError(FileStep::Open, ERROR_DIRECTORY);
        return result;
    }
    // A read-only target whose source is not read-only is never replaced, as Windows refuses
    // it; checked here as well because Wine run as root would rename over it.
    {
        const FileHandle target =
            MakeHandle(win32::OpenAt(ends.toDirectory, ends.toName, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     NtDisposition::Open, 0),
                       {});
        FILE_ATTRIBUTE_TAG_INFO old{};
        if (target.IsOpen() && AttributesOf(Native(target), old) &&
            (old.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            (source.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
            result.error = FileError(FileStep::Rename, ERROR_ACCESS_DENIED);
            return result;
        }
    }
    // A symbolic link is copied as a link, never as the file it leads to.
    const Content content = IsNameSurrogate(source) ? Content::Link : Content::Data;
    // A source that changed while it was read is copied once more after a short wait, then
    // given up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            WaitForChangingSource();
        }
        switch (CopyOnce(ends, content, listed, progress, result)) {
            case Attempt::Done:
                result.status = CopyStatus::Copied;
                return result;
            case Attempt::Stopped:
                result.status = CopyStatus::Stopped;
                return result;
            case Attempt::Failed:
                result.error = FileError::Last(FileStep::Copy);
                return result;
            case Attempt::Changed:
                break;
        }
    }
    // Rewritten by another program while it was read, twice.
    result.error = FileError(FileStep::Read, ERROR_LOCK_VIOLATION);
    return result;
}

// True when the entry at `path`, itself and not what a link leads to, has `identity`.
bool PathLeadsTo(const std::string& path, const std::string& identity) {
    const FileHandle entry = MakeHandle(OpenEntry(path, FILE_READ_ATTRIBUTES), {});
    return entry.IsOpen() && IdentityOf(Native(entry)) == identity;
}

// The folder `name` below the open folder `directory` (whose path is `path`), opened relative
// to it and held without delete sharing. A link or junction is refused: on Windows the open
// handle shows it; Wine opens a unix link as its target and shows no reparse bit on the
// handle, so there the entry is looked at by its path as well, which must lead to the folder
// opened.
FileHandle OpenDirectoryBelow(HANDLE directory, const std::string& path, const std::string& name) {
    FileHandle opened =
        MakeHandle(win32::OpenAt(directory, Widen(name), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, NtDisposition::Open,
                                 win32::kNtDirectoryFile),
                   {});
    if (!opened.IsOpen()) {
        return FileHandle::Failed(FileError::Last(FileStep::Open));
    }
    const std::string full = Join(path, name);
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!AttributesOf(Native(opened), information) ||
        (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        IsNameSurrogate(information) || IsLinkEntry(full) ||
        !PathLeadsTo(full, IdentityOf(Native(opened)))) {
        return FileHandle::Failed(FileError(FileStep::Refused, 0));
    }
    return FileHandle(opened.Release(), full);
}

// Deletes the entry `name` of the open folder `directory` (whose path is `path`) through a
// handle of its own: a file (kind kNtNonDirectoryFile) or an empty folder, a link as itself.
// Wine removes the name only when the last handle closes, by the path the entry was opened by
// and only while that path still leads to the entry (never to another one put in its place),
// and a folder only when it is empty: so the path is checked first, and a folder still there
// afterwards was not removed.
FileError DeleteEntryAt(HANDLE directory, const std::string& path, const std::string& name,
                        ULONG kind) {
    const FileStep step =
        kind == win32::kNtDirectoryFile ? FileStep::RemoveFolder : FileStep::Delete;
    const std::wstring wide = Widen(name);
    constexpr ULONG kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::string identity;
    {
        // Captured before the handle closes, which may change the last error.
        const FileHandle entry =
            MakeHandle(win32::OpenAt(directory, wide, DELETE | FILE_READ_ATTRIBUTES, kShare,
                                     NtDisposition::Open, kind),
                       {});
        if (!entry.IsOpen()) {
            return FileError::Last(step);
        }
        identity = IdentityOf(Native(entry));
        if (identity.empty() || !PathLeadsTo(Join(path, name), identity)) {
            return FileError(step, ERROR_PATH_NOT_FOUND);
        }
        if (!win32::DeleteByHandle(Native(entry))) {
            return FileError::Last(step);
        }
    }
    if (kind == win32::kNtDirectoryFile) {
        const FileHandle after = MakeHandle(
            win32::OpenAt(directory, wide, FILE_READ_ATTRIBUTES, kShare, NtDisposition::Open, 0),
            {});
        if (after.IsOpen() && IdentityOf(Native(after)) == identity) {
            return FileError(step, ERROR_DIR_NOT_EMPTY);
        }
    }
    return {};
}

// The device path of the volume holding `path`, for flushing it as a whole.
std::wstring VolumeDevice(const std::string& path) {
    const std::wstring native = ExtendedPath(path);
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

std::uint32_t Win32FileSystem::GetAttributes(const std::string& path) {
    return GetFileAttributesW(ExtendedPath(path).c_str());
}

FileError Win32FileSystem::CreateDirectory(const std::string& path) {
    return CreateDirectoryW(ExtendedPath(path).c_str(), nullptr) != 0
               ? FileError()
               : FileError::Last(FileStep::CreateFolder);
}

namespace {

bool ReadTimes(HANDLE file, FileTimes& times) {
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    if (!GetFileTime(file, &creation, &access, &write)) {
        return false;
    }
    times.creation = win32::ToFileTime(creation);
    times.lastAccess = win32::ToFileTime(access);
    times.lastWrite = win32::ToFileTime(write);
    return true;
}

bool WriteTimes(HANDLE file, const FileTimes& times) {
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    const bool hasCreation = times.creation.present;
    const bool hasAccess = times.lastAccess.present;
    const bool hasWrite = times.lastWrite.present;
    if ((hasCreation && !win32::FromFileTime(times.creation, creation)) ||
        (hasAccess && !win32::FromFileTime(times.lastAccess, access)) ||
        (hasWrite && !win32::FromFileTime(times.lastWrite, write))) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a time Windows cannot hold
        return false;
    }
    return SetFileTime(file, hasCreation ? &creation : nullptr, hasAccess ? &access : nullptr,
                       hasWrite ? &write : nullptr) != 0;
}

}  // namespace

FileHandle Win32FileSystem::OpenDirectory(const std::string& path) {
    return OpenRealDirectory(path);
}

FileHandle Win32FileSystem::OpenSubdirectory(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return FileHandle::Failed(FileError(FileStep::Open, ERROR_INVALID_HANDLE));
    }
    // A relative open knows no "..": the parent is opened by its path, and the caller accepts
    // it only as the very folder it came down from.
    if (name == "..") {
        std::string path = directory.Path();
        while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
            path.pop_back();
        }
        return OpenRealDirectory(FolderOf(path));
    }
    return OpenDirectoryBelow(Native(directory), directory.Path(), name);
}

FileError Win32FileSystem::ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        entries.Clear();
        return FileError(FileStep::List, ERROR_INVALID_HANDLE);
    }
    // The search goes by the folder's path: its entries are this folder's only when the path
    // still leads to the open handle's folder afterwards, not to one put in its place or
    // reached through a link swapped in above it.
    const std::string identity = IdentityOf(Native(directory));
    if (!ListFolder(directory.Path(), Native(directory), entries)) {
        return FileError::Last(FileStep::List);
    }
    if (identity.empty() || !PathLeadsTo(directory.Path(), identity)) {
        entries.Clear();
        return FileError(FileStep::List, ERROR_PATH_NOT_FOUND);
    }
    return {};
}

FileError Win32FileSystem::DeleteFileAt(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::Delete, ERROR_INVALID_HANDLE);
    }
    return DeleteEntryAt(Native(directory), directory.Path(), name, win32::kNtNonDirectoryFile);
}

FileError Win32FileSystem::RemoveDirectoryAt(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::RemoveFolder, ERROR_INVALID_HANDLE);
    }
    // On a junction or a directory link this removes the link itself.
    return DeleteEntryAt(Native(directory), directory.Path(), name, win32::kNtDirectoryFile);
}

FileError Win32FileSystem::CreateDirectoryAt(const FileHandle& directory, const std::string& name) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::CreateFolder, ERROR_INVALID_HANDLE);
    }
    const FileHandle created =
        MakeHandle(win32::OpenAt(Native(directory), Widen(name), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, NtDisposition::Create,
                                 win32::kNtDirectoryFile),
                   {});
    return created.IsOpen() ? FileError() : FileError::Last(FileStep::CreateFolder);
}

void Win32FileSystem::CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) {
    if (!source.IsOpen() || !destination.IsOpen() || source.Native() == FileHandle::kNoNative ||
        destination.Native() == FileHandle::kNoNative) {
        return;
    }
    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    if (!GetFileTime(Native(source), &creation, &access, &write)) {
        return;
    }
    // The folder held open, opened again through its own handle for the right to set its times.
    const FileHandle folder =
        MakeHandle(win32::OpenAt(Native(destination), std::wstring_view(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NtDisposition::Open, win32::kNtDirectoryFile),
                   {});
    if (folder.IsOpen()) {
        (void)SetFileTime(Native(folder), &creation, nullptr, &write);
    }
}

bool Win32FileSystem::FolderMetadataMatches(const FileHandle& source,
                                            const FileHandle& destination) {
    if (!source.IsOpen() || !destination.IsOpen() || source.Native() == FileHandle::kNoNative ||
        destination.Native() == FileHandle::kNoNative) {
        return false;
    }
    // The times CopyFolderMetadata sets.
    FILETIME fromCreation{};
    FILETIME fromWrite{};
    FILETIME toCreation{};
    FILETIME toWrite{};
    return GetFileTime(Native(source), &fromCreation, nullptr, &fromWrite) &&
           GetFileTime(Native(destination), &toCreation, nullptr, &toWrite) &&
           CompareFileTime(&fromCreation, &toCreation) == 0 &&
           CompareFileTime(&fromWrite, &toWrite) == 0;
}

CopyResult Win32FileSystem::CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                                       const FileHandle& toDirectory, const std::string& toName,
                                       const ListedFile& listed, const CopyProgress& progress) {
    if (!fromDirectory.IsOpen() || !toDirectory.IsOpen() ||
        fromDirectory.Native() == FileHandle::kNoNative ||
        toDirectory.Native() == FileHandle::kNoNative) {
        return CopyResult();
    }
    return CopyEntry(CopyEnds{Native(fromDirectory), Widen(fromName), Native(toDirectory),
                              Widen(toName), nullptr, nullptr, toDirectory.Path()},
                     listed, progress);
}

CopyResult Win32FileSystem::StageCopyAt(const FileHandle& fromDirectory,
                                        const std::string& fromName, const FileHandle& toDirectory,
                                        const std::string& toName, const ListedFile& listed,
                                        const CopyProgress& progress, StagedCopy& staged) {
    VersionFolder keepOld = std::move(staged.keepOld);
    staged = StagedCopy{};
    staged.keepOld = std::move(keepOld);
    staged.targetName = toName;
    if (!fromDirectory.IsOpen() || !toDirectory.IsOpen() ||
        fromDirectory.Native() == FileHandle::kNoNative ||
        toDirectory.Native() == FileHandle::kNoNative) {
        return staged.result;
    }
    CopyEnds ends{Native(fromDirectory), Widen(fromName),  Native(toDirectory), Widen(toName),
                  &staged.keepOld,       &staged.replaced, toDirectory.Path()};
    staged.result = CopyEntry(ends, listed, progress);
    return staged.result;
}

FileError Win32FileSystem::MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                                       const FileHandle& toDirectory, const std::string& toName) {
    if (fromDirectory.Native() == FileHandle::kNoNative ||
        toDirectory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::Rename, ERROR_INVALID_HANDLE);
    }
    // As a deletion would: a read-only file stays where it is.
    const FileHandle entry = MakeHandle(win32::OpenAt(
        Native(fromDirectory), Widen(fromName), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NtDisposition::Open, 0));
    if (!entry.IsOpen()) {
        return FileError::Last(FileStep::Rename);
    }
    // The entry of that very folder, as a deletion checks it: not one a link swapped in above
    // leads to (Wine opens relative to a handle by its path), and never a link itself.
    const std::string full = Join(fromDirectory.Path(), fromName);
    const std::string identity = IdentityOf(Native(entry));
    if (identity.empty() || IsLinkEntry(full) || !PathLeadsTo(full, identity)) {
        return FileError(FileStep::Rename, ERROR_PATH_NOT_FOUND);
    }
    FILE_ATTRIBUTE_TAG_INFO attributes{};
    if (!AttributesOf(Native(entry), attributes) || IsNameSurrogate(attributes)) {
        return FileError(FileStep::Rename, ERROR_PATH_NOT_FOUND);
    }
    if ((attributes.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return FileError(FileStep::Rename, ERROR_ACCESS_DENIED);
    }
    if (win32::RenameByHandle(Native(entry), Native(toDirectory), Widen(toName),
                              /*replace=*/false)) {
        return {};
    }
    const FileError failed = FileError::Last(FileStep::Rename);
    if (failed.code() != ERROR_NOT_SAME_DEVICE ||
        (attributes.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failed;
    }
    // Another volume: a copy on the disk there first, then the deletion.
    const CopyResult copied = CopyFileAt(fromDirectory, fromName, toDirectory, toName, {}, {});
    return copied.status == CopyStatus::Copied ? DeleteFileAt(fromDirectory, fromName) : failed;
}

FileHandle Win32FileSystem::CreateFileAt(const FileHandle& directory, const std::string& name) {
    if (directory.Native() == FileHandle::kNoNative) {
        return {};
    }
    const HANDLE file = win32::OpenAt(
        Native(directory), Widen(name), FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
        NtDisposition::Create, win32::kNtNonDirectoryFile, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    return FileHandle(reinterpret_cast<std::intptr_t>(file), JoinPath(directory.Path(), name));
}

FileError Win32FileSystem::AppendFile(const FileHandle& file, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(Native(file), data, step, &written, nullptr) || written == 0) {
            return FileError::Last(FileStep::Write);
        }
        data += written;
        size -= written;
    }
    return {};
}

FileError Win32FileSystem::FlushFile(const FileHandle& file) {
    return FlushFileBuffers(Native(file)) ? FileError() : FileError::Last(FileStep::Flush);
}

bool Win32FileSystem::FreeSpace(const FileHandle& directory, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    bytes = 0;
    if (!GetDiskFreeSpaceExW(ExtendedPath(WithSeparator(directory.Path())).c_str(), &available,
                             nullptr, nullptr)) {
        return false;
    }
    bytes = available.QuadPart;
    return true;
}

void Win32FileSystem::HideFolder(const FileHandle& folder) {
    if (folder.Native() == FileHandle::kNoNative) {
        return;
    }
    const FileHandle opened = MakeHandle(win32::OpenAt(
        Native(folder), std::wstring_view(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NtDisposition::Open,
        win32::kNtDirectoryFile));
    FILE_ATTRIBUTE_TAG_INFO attributes{};
    if (opened.IsOpen() && AttributesOf(Native(opened), attributes)) {
        SetAttributesOf(Native(opened), attributes.FileAttributes | FILE_ATTRIBUTE_HIDDEN);
    }
}

FileError Win32FileSystem::RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                                    const FileHandle& toDirectory, const std::string& toName,
                                    const ExpectedEntry& expected) {
    if (!fromDirectory.IsOpen() || !toDirectory.IsOpen() ||
        fromDirectory.Native() == FileHandle::kNoNative ||
        toDirectory.Native() == FileHandle::kNoNative) {
        return FileError(FileStep::Rename, ERROR_INVALID_HANDLE);
    }
    const FileHandle entry = MakeHandle(
        win32::OpenAt(Native(fromDirectory), Widen(fromName), DELETE | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NtDisposition::Open,
                      expected.directory ? win32::kNtDirectoryFile : win32::kNtNonDirectoryFile));
    if (!entry.IsOpen()) {
        return FileError::Last(FileStep::Rename);
    }
    // As for a deletion: Wine renames by the path the entry was opened by.
    const std::string identity = IdentityOf(Native(entry));
    if (identity.empty() || !PathLeadsTo(Join(fromDirectory.Path(), fromName), identity)) {
        return FileError(FileStep::Rename, ERROR_PATH_NOT_FOUND);
    }
    // A link, a junction or a mounted volume is never moved.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!AttributesOf(Native(entry), tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return FileError(FileStep::Refused, 0);
    }
    bool same = true;
    FILETIME write{};
    if (expected.directory) {
        same = (expected.identity.empty() || expected.identity == identity) &&
               GetFileTime(Native(entry), nullptr, nullptr, &write);
    } else {
        FILE_STANDARD_INFO standard{};
        same = GetFileInformationByHandleEx(Native(entry), FileStandardInfo, &standard,
                                            sizeof standard) &&
               GetFileTime(Native(entry), nullptr, nullptr, &write) &&
               static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) == expected.size;
    }
    // A folder's own write time changes when an entry is added, removed or renamed in it.
    if (same && expected.lastWrite.present) {
        const FileTime time = win32::ToFileTime(write);
        same = time.seconds == expected.lastWrite.seconds &&
               time.nanoseconds == expected.lastWrite.nanoseconds;
    }
    if (!same) {
        return FileError(FileStep::Refused, 0);
    }
    if (!win32::RenameByHandle(Native(entry), Native(toDirectory), Widen(toName),
                               /*replace=*/false)) {
        return FileError::Last(FileStep::Rename);
    }
    return {};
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

namespace {

// The step of write times a share keeps, which its file system's name does not tell (the
// server's disk keeps what it keeps; an sshfs share whole seconds): a temporary file in
// `directory` is given an odd second with 100 ns ticks and looked up again by its name. 2 s
// (the coarsest of the disks people use) when the probe cannot tell.
std::int64_t ProbeWriteTimeStep(HANDLE directory) {
    constexpr std::int64_t kCoarsest = 2 * kNanosecondsPerSecond;
    FileHandle probe;
    std::wstring name;
    for (int attempt = 0; attempt < 8 && !probe.IsOpen(); ++attempt) {
        name = Widen(NewTemporaryFileName());
        probe = MakeHandle(
            win32::OpenAt(directory, name, FILE_GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                          NtDisposition::Create, win32::kNtNonDirectoryFile, FILE_ATTRIBUTE_NORMAL),
            {});
    }
    if (!probe.IsOpen()) {
        return kCoarsest;
    }
    // 2001-01-01 00:00:01.1234567 UTC.
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::uint64_t kFraction = 1'234'567;
    constexpr std::uint64_t kOdd =
        (11'644'473'600ull + 978'307'201ull) * kTicksPerSecond + kFraction;
    const FILETIME odd{static_cast<DWORD>(kOdd & 0xFFFFFFFFu), static_cast<DWORD>(kOdd >> 32)};
    const bool set = SetFileTime(Native(probe), nullptr, nullptr, &odd) != 0;
    probe.Close();
    FileHandle again =
        MakeHandle(win32::OpenAt(directory, name, FILE_READ_ATTRIBUTES | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NtDisposition::Open, win32::kNtNonDirectoryFile),
                   {});
    FILETIME kept{};
    const bool read = again.IsOpen() && GetFileTime(Native(again), nullptr, nullptr, &kept) != 0;
    DiscardTemporary(again);
    if (!set || !read) {
        return kCoarsest;
    }
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(kept.dwHighDateTime) << 32) | kept.dwLowDateTime;
    if (ticks / kTicksPerSecond != kOdd / kTicksPerSecond) {
        return kCoarsest;
    }
    const std::uint64_t fraction = ticks % kTicksPerSecond;
    for (std::uint64_t step = 1; step < kTicksPerSecond; step *= 10) {
        if (fraction == kFraction / step * step ||
            fraction == (kFraction + step / 2) / step * step) {
            return static_cast<std::int64_t>(step) * 100;
        }
    }
    return kNanosecondsPerSecond;
}

}  // namespace

std::int64_t Win32FileSystem::WriteTimeStep(const FileHandle& directory) {
    if (directory.Native() == FileHandle::kNoNative) {
        return kNanosecondsPerSecond;
    }
    wchar_t name[MAX_PATH + 1]{};
    DWORD serial = 0;
    if (!GetVolumeInformationByHandleW(Native(directory), nullptr, 0, &serial, nullptr, nullptr,
                                       name, MAX_PATH + 1)) {
        return kNanosecondsPerSecond;
    }
    const std::int64_t named = win32::WriteTimeStep(name);
    // Asked for every copy as it lands: a volume is looked at once.
    const std::wstring volume = std::to_wstring(serial) + L"|" + name;
    std::lock_guard lock(stepsMutex_);
    const auto known = steps_.find(volume);
    if (known != steps_.end()) {
        return known->second;
    }
    if (!win32::IsRemoteFolder(Native(directory), directory.Path())) {
        return steps_.emplace(volume, named).first->second;
    }
    if (probing_.load() == Probing::Never) {
        return 2 * kNanosecondsPerSecond;  // not kept: a later run may probe
    }
    return steps_.emplace(volume, std::max(named, ProbeWriteTimeStep(Native(directory))))
        .first->second;
}

bool Win32FileSystem::FoldsLetterCase(const FileHandle& directory) {
    // NTFS can be told to keep case per folder, but Windows programs and the volumes people
    // back up to fold it; taking it as folded only ever refuses a second name, never overwrites.
    (void)directory;
    return true;
}

FileError Win32FileSystem::FlushFileSystem(const FileHandle& directory) {
    if (!directory.IsOpen()) {
        return FileError(FileStep::Flush, ERROR_INVALID_HANDLE);
    }
    // Every copy was flushed before it was renamed; the volume's own flush, which needs the
    // right to write to the volume, also puts the folders' entries on the disk.
    const std::wstring device = VolumeDevice(directory.Path());
    if (device.empty()) {
        return {};
    }
    FileHandle volume =
        MakeHandle(CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr),
                   {});
    if (!volume.IsOpen()) {
        return {};
    }
    const bool flushed = FlushFileBuffers(Native(volume)) != 0;
    const DWORD error = GetLastError();
    volume.Close();
    if (flushed || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER) {
        return {};
    }
    return FileError(FileStep::Flush, error);
}

bool Win32FileSystem::MayStopAnswering(const FileHandle& directory) {
    if (!directory.IsOpen() || directory.Native() == FileHandle::kNoNative) {
        return false;
    }
    return win32::IsRemoteFolder(Native(directory), directory.Path());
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
        FileHandle opened =
            MakeHandle(CreateFileW(ExtendedPath(Narrow(existing)).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                       {});
        if (opened.IsOpen()) {
            const HANDLE handle = Native(opened);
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
            opened.Close();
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
    const FileHandle handle =
        MakeHandle(CreateFileW(ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                   {});
    return handle.IsOpen() ? IdentityOf(Native(handle)) : std::string();
}

FileError Win32FileSystem::GetFileTimesAt(const FileHandle& directory, const std::string& name,
                                          FileTimes& times) {
    const FileHandle file =
        MakeHandle(OpenEntry(Join(directory.Path(), name), FILE_READ_ATTRIBUTES), {});
    return file.IsOpen() && ReadTimes(Native(file), times) ? FileError()
                                                           : FileError::Last(FileStep::GetTimes);
}

FileError Win32FileSystem::SetFileTimesAt(const FileHandle& directory, const std::string& name,
                                          const FileTimes& times) {
    // Attribute access only, which a read-only file grants: a copy of a read-only file still
    // receives its source's time stamps, as on POSIX.
    const FileHandle file = MakeHandle(
        OpenEntry(Join(directory.Path(), name), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES), {});
    return file.IsOpen() && WriteTimes(Native(file), times) ? FileError()
                                                            : FileError::Last(FileStep::SetTimes);
}

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
    return std::make_unique<Win32FileSystem>();
}

}  // namespace vandrel

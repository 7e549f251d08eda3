/*
 * Opens, deletes and renames single entries through the native calls of ntdll, which accept an
 * open directory handle as the base of a name. The entry points are looked up once, on first use,
 * and shared by all the functions here. OpenAt yields a handle, and DeleteByHandle and
 * RenameByHandle act on such a handle rather than on a path, so they change the entry that was
 * opened even if its name has since passed to another. Both need the handle to have been opened
 * with DELETE access. Failed calls leave a Win32 code for GetLastError, translated from the native
 * status.
 */
#include "engine/win32/NtFile.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace vandrel::win32 {
namespace {

// The few native structures the calls take, as the Windows driver documentation gives them.
using NtStatus = LONG;

// Both lengths count bytes, not characters, and the text needs no terminating null.
struct NtUnicodeString {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};

struct NtObjectAttributes {
    ULONG Length;
    HANDLE RootDirectory;
    NtUnicodeString* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

// The native calls write their outcome here, so one has to be passed even though this code reads
// only the returned status.
struct NtIoStatusBlock {
    union {
        NtStatus Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};

struct NtDispositionInformation {
    BOOLEAN DeleteFile;
};

struct NtDispositionInformationEx {
    ULONG Flags;
};

// FileName is only the start of the name, which runs on past the end of the struct; FileNameLength
// gives its size in bytes.
struct NtRenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};

constexpr ULONG kObjectCaseInsensitive = 0x00000040;
constexpr ULONG kSynchronousIoNonAlert = 0x00000020;
constexpr ULONG kOpenForBackupIntent = 0x00004000;
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileDispositionInformation = 13;
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kDispositionDelete = 0x00000001;
constexpr ULONG kDispositionPosixSemantics = 0x00000002;

constexpr NtStatus kStatusNotImplemented = static_cast<NtStatus>(0xC0000002);
constexpr NtStatus kStatusInvalidInfoClass = static_cast<NtStatus>(0xC0000003);
constexpr NtStatus kStatusInvalidParameter = static_cast<NtStatus>(0xC000000D);
constexpr NtStatus kStatusNotSupported = static_cast<NtStatus>(0xC00000BB);

using NtCreateFileCall = NtStatus(WINAPI*)(PHANDLE, ACCESS_MASK, NtObjectAttributes*,
                                           NtIoStatusBlock*, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                           ULONG, PVOID, ULONG);
using NtSetInformationFileCall = NtStatus(WINAPI*)(HANDLE, NtIoStatusBlock*, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorCall = ULONG(WINAPI*)(NtStatus);

// A pointer stays null when ntdll lacks the function, so each use checks it first.
struct NtCalls {
    NtCreateFileCall createFile = nullptr;
    NtSetInformationFileCall setInformationFile = nullptr;
    RtlNtStatusToDosErrorCall toDosError = nullptr;
};

template <typename Call>
Call Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The static is initialised once even if several threads arrive together. The module handle needs
// no release: ntdll is loaded in every Windows process, and GetModuleHandleW adds no reference.
const NtCalls& Calls() {
    static const NtCalls calls = [] {
        NtCalls resolved;
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            resolved.createFile = Resolve<NtCreateFileCall>(ntdll, "NtCreateFile");
            resolved.setInformationFile =
                Resolve<NtSetInformationFileCall>(ntdll, "NtSetInformationFile");
            resolved.toDosError =
                Resolve<RtlNtStatusToDosErrorCall>(ntdll, "RtlNtStatusToDosError");
        }
        return resolved;
    }();
    return calls;
}

// The top bit of a status marks warnings and errors, so 0xC000000D is negative as a signed LONG,
// while success and informational codes are not.
bool Failed(NtStatus status) {
    return status < 0;
}

void SetErrorFrom(NtStatus status) {
    const NtCalls& calls = Calls();
    SetLastError(calls.toDosError != nullptr ? calls.toDosError(status)
                                             : static_cast<DWORD>(ERROR_GEN_FAILURE));
}

NtStatus SetInformation(HANDLE file, void* information, ULONG length, ULONG informationClass) {
    const NtCalls& calls = Calls();
    // Reporting a missing function as a status lets DeleteByHandle handle it in the same way as a
    // refused information class.
    if (calls.setInformationFile == nullptr) {
        return kStatusNotImplemented;
    }
    NtIoStatusBlock status{};
    return calls.setInformationFile(file, &status, information, length, informationClass);
}

}  // namespace

HANDLE OpenAt(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG share,
              NtDisposition disposition, ULONG options, ULONG attributes, NtReparse reparse) {
    const NtCalls& calls = Calls();
    if (calls.createFile == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    // One entry of the folder: a separator would reach past it.
    constexpr std::size_t kLongestName = 32767;
    // The longest name takes 32767 * 2 = 65534 bytes, which still fits the USHORT length below; a
    // longer one would wrap round in the cast.
    if (name.find_first_of(L"\\/") != std::wstring_view::npos || name.size() > kLongestName) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // The native structure wants a writable pointer, so the name is copied; the copy must outlive
    // the call.
    std::wstring text(name);
    NtUnicodeString objectName{};
    objectName.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    objectName.Buffer = text.data();
    NtObjectAttributes object{};
    object.Length = sizeof object;
    // The name is resolved from this handle, so renaming or moving the folder's path in the
    // meantime does not lead the call elsewhere.
    object.RootDirectory = directory;
    object.ObjectName = &objectName;
    // Names compare as Windows compares them, without regard to letter case.
    object.Attributes = kObjectCaseInsensitive;
    NtIoStatusBlock io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    // Synchronous I/O requires SYNCHRONIZE, so it is added to whatever access the caller asks for.
    // With OpenItself, a symbolic link or other reparse point is opened as an entry instead of
    // being followed.
    const NtStatus status =
        calls.createFile(&opened, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                         static_cast<ULONG>(disposition),
                         options | kSynchronousIoNonAlert | kOpenForBackupIntent |
                             (reparse == NtReparse::OpenItself ? kOpenReparsePoint : 0),
                         nullptr, 0);
    if (Failed(status)) {
        SetErrorFrom(status);
        return INVALID_HANDLE_VALUE;
    }
    return opened;
}

bool DeleteByHandle(HANDLE file) {
    // With POSIX semantics the name goes away as soon as this handle is closed, even while others
    // hold the file open; the classic form keeps it until the last handle is closed.
    NtDispositionInformationEx posix{kDispositionDelete | kDispositionPosixSemantics};
    NtStatus status = SetInformation(file, &posix, sizeof posix, kFileDispositionInformationEx);
    // Volumes and systems without POSIX deletion (FAT, older Windows, Wine) refuse the class.
    if (status == kStatusInvalidParameter || status == kStatusNotSupported ||
        status == kStatusInvalidInfoClass || status == kStatusNotImplemented) {
        // Only the refusals listed above lead here; another failure, such as denied access, is
        // reported without a second try.
        NtDispositionInformation classic{TRUE};
        status = SetInformation(file, &classic, sizeof classic, kFileDispositionInformation);
    }
    if (Failed(status)) {
        SetErrorFrom(status);
        return false;
    }
    return true;
}

bool RenameByHandle(HANDLE file, HANDLE directory, std::wstring_view name, bool replace) {
    if (name.empty() || name.find_first_of(L"\\/") != std::wstring_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    // The size counts from where the name starts, plus one spare character that stays zero. On
    // 64-bit Windows that offset is 20, so "a.txt" needs 20 + 10 + 2 = 32 bytes, and even a
    // one-letter name gives 24, the size of the whole struct.
    std::vector<std::byte> buffer(offsetof(NtRenameInformation, FileName) + nameBytes +
                                  sizeof(wchar_t));
    auto* rename = reinterpret_cast<NtRenameInformation*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = directory;
    // Leaves out the spare null, which would otherwise count as part of the name.
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    const NtStatus status =
        SetInformation(file, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    if (Failed(status)) {
        SetErrorFrom(status);
        return false;
    }
    return true;
}

}  // namespace vandrel::win32

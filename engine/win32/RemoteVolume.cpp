/*
 * Decides whether a folder lies on a network share by asking three sources in turn: the spelling
 * of its path, the device behind its open handle, and the drive type of its volume's root. One yes
 * is enough, and a query that fails counts as "not remote", so errors never reach the caller. The
 * native call is looked up in ntdll once and kept for the life of the process.
 */
#include "engine/win32/RemoteVolume.h"

#include <cwctype>
#include <vector>

#include "engine/win32/ExtendedPath.h"

namespace vandrel::win32 {
namespace {

// FileFsDeviceInformation of NtQueryVolumeInformationFile, as the driver documentation gives
// it; the only Win32 call telling a handle's remote device is this native one.
struct NtIoStatusBlock {
    union {
        LONG Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
struct NtDeviceInformation {
    ULONG DeviceType;
    ULONG Characteristics;
};
constexpr ULONG kFileFsDeviceInformation = 4;
constexpr ULONG kDeviceNetworkFileSystem = 0x00000014;  // FILE_DEVICE_NETWORK_FILE_SYSTEM
constexpr ULONG kRemoteDevice = 0x00000010;             // FILE_REMOTE_DEVICE

using NtQueryVolumeInformationFileCall = LONG(WINAPI*)(HANDLE, NtIoStatusBlock*, PVOID, ULONG,
                                                       ULONG);

NtQueryVolumeInformationFileCall QueryVolume() {
    // The lookup runs on the first call only, and initialising a local static is thread-safe. A
    // null result is kept too, so callers test for it.
    static const NtQueryVolumeInformationFileCall call = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr
                   ? nullptr
                   : reinterpret_cast<NtQueryVolumeInformationFileCall>(reinterpret_cast<void*>(
                         GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    }();
    return call;
}

// Only `text` has its slashes turned, so `start` must be written with backslashes:
// `//server/share` then matches `\\`.
bool StartsWith(std::wstring_view text, std::wstring_view start) {
    if (text.size() < start.size()) {
        return false;
    }
    for (std::size_t i = 0; i < start.size(); ++i) {
        const wchar_t a = text[i] == L'/' ? L'\\' : text[i];
        if (towupper(a) != towupper(start[i])) {
            return false;
        }
    }
    return true;
}

// GetDriveTypeW of the root of the volume holding `path`.
bool OnRemoteDrive(std::string_view path) {
    const std::wstring native = ExtendedPath(path);
    std::vector<wchar_t> root(native.size() + MAX_PATH);
    if (!GetVolumePathNameW(native.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return false;
    }
    // Wine takes `\\?\X:\` for a root of its own, never a network drive: the plain form is
    // the one GetDriveTypeW documents.
    std::wstring_view plain = root.data();
    // In `\\?\X:\` the colon stands at index 5, and dropping four characters leaves `X:\`.
    // `\\?\UNC\` and `\\?\Volume{` have a letter there and keep their prefix.
    if (StartsWith(plain, L"\\\\?\\") && plain.size() >= 6 && plain[5] == L':') {
        plain.remove_prefix(4);
    }
    return GetDriveTypeW(std::wstring(plain).c_str()) == DRIVE_REMOTE;
}

}  // namespace

bool IsUncPath(std::wstring_view path) {
    // These prefixes also begin with two backslashes, so they must be sorted out before the plain
    // test: `\\?\C:\x` is no UNC path, `\\?\UNC\server\share` is one.
    if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
        return StartsWith(path, L"\\\\?\\UNC\\");
    }
    return StartsWith(path, L"\\\\");
}

bool HandleIsOnRemoteDevice(HANDLE folder) {
    const NtQueryVolumeInformationFileCall query = QueryVolume();
    if (query == nullptr || folder == nullptr || folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    NtIoStatusBlock status{};
    NtDeviceInformation device{};
    // A negative NTSTATUS is an error.
    if (query(folder, &status, &device, sizeof device, kFileFsDeviceInformation) < 0) {
        return false;
    }
    return device.DeviceType == kDeviceNetworkFileSystem ||
           (device.Characteristics & kRemoteDevice) != 0;
}

bool IsRemoteFolder(HANDLE folder, std::string_view path) {
    // The text test comes first because it needs no call to the volume; later tests run only while
    // the answer is still no.
    return IsUncPath(ExtendedPath(path)) || HandleIsOnRemoteDevice(folder) || OnRemoteDrive(path);
}

}  // namespace vandrel::win32

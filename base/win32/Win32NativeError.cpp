/*
 * Captures the calling thread's last Windows error and turns error codes into a cause, a symbolic
 * name or a readable message. The numeric code links the functions: Last stores it with the step
 * that failed, and the others take it as a plain number. A cause and a message exist for every
 * number, while the name is empty for codes outside the table.
 */
#include <string>

#include "base/FileError.h"
#include "base/NativeError.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

// Not in every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace

// Call this straight after the failing call: the next Windows call on the same thread may
// overwrite the code.
FileError FileError::Last(FileStep step) {
    return FileError(step, static_cast<std::uint32_t>(GetLastError()));
}

ErrorCause CauseOfNativeError(std::uint32_t code) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        // A used-up quota stops further writes just as a full volume does, even when the volume
        // still has room.
        case kDiskQuotaExceeded:
            return ErrorCause::DiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return ErrorCause::AccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        // Reported when a mapped view of the file blocks the operation, so it is grouped with the
        // sharing and lock conflicts.
        case ERROR_USER_MAPPED_FILE:
            return ErrorCause::InUse;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ErrorCause::NotFound;
        case ERROR_WRITE_PROTECT:
            return ErrorCause::ReadOnly;
        case ERROR_FILENAME_EXCED_RANGE:
            return ErrorCause::NameTooLong;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
            return ErrorCause::InputOutput;
        case ERROR_NETNAME_DELETED:
        case ERROR_BAD_NETPATH:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_NETWORK_UNREACHABLE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_CONNECTION_ABORTED:
            return ErrorCause::NetworkGone;
        case ERROR_SEM_TIMEOUT:
            return ErrorCause::NotAnswering;
        // Some codes that NativeErrorName knows, such as ERROR_FILE_EXISTS and
        // ERROR_INVALID_HANDLE, still end up here.
        default:
            return ErrorCause::Other;
    }
}

// CauseOfNativeError maps this code to NotAnswering, so an error built from it is classified like
// a timeout that Windows itself reports.
std::uint32_t TimedOutNativeError() {
    return ERROR_SEM_TIMEOUT;
}

std::string NativeErrorName(std::uint32_t code) {
    // The codes a file operation commonly meets; others are shown by number.
    static constexpr struct {
        DWORD code;
        const char* name;
    } kNames[] = {
        {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
        {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
        {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
        {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE"},
        {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT"},
        {ERROR_CRC, "ERROR_CRC"},
        {ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT"},
        {ERROR_READ_FAULT, "ERROR_READ_FAULT"},
        {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION"},
        {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION"},
        {ERROR_HANDLE_DISK_FULL, "ERROR_HANDLE_DISK_FULL"},
        {ERROR_BAD_NETPATH, "ERROR_BAD_NETPATH"},
        {ERROR_NETNAME_DELETED, "ERROR_NETNAME_DELETED"},
        {ERROR_UNEXP_NET_ERR, "ERROR_UNEXP_NET_ERR"},
        {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS"},
        {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
        {ERROR_DISK_FULL, "ERROR_DISK_FULL"},
        {ERROR_INVALID_NAME, "ERROR_INVALID_NAME"},
        {ERROR_DIR_NOT_EMPTY, "ERROR_DIR_NOT_EMPTY"},
        {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS"},
        {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE"},
        {ERROR_DIRECTORY, "ERROR_DIRECTORY"},
        {ERROR_PRIVILEGE_NOT_HELD, "ERROR_PRIVILEGE_NOT_HELD"},
        {ERROR_CANT_ACCESS_FILE, "ERROR_CANT_ACCESS_FILE"},
        {ERROR_USER_MAPPED_FILE, "ERROR_USER_MAPPED_FILE"},
        {ERROR_IO_DEVICE, "ERROR_IO_DEVICE"},
        {kDiskQuotaExceeded, "ERROR_DISK_QUOTA_EXCEEDED"},
        {ERROR_NETWORK_UNREACHABLE, "ERROR_NETWORK_UNREACHABLE"},
        {ERROR_CONNECTION_ABORTED, "ERROR_CONNECTION_ABORTED"},
        {ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT"},
        {ERROR_DEV_NOT_EXIST, "ERROR_DEV_NOT_EXIST"},
        {ERROR_CALL_NOT_IMPLEMENTED, "ERROR_CALL_NOT_IMPLEMENTED"},
    };
    // The scan compares every entry until one matches, so the table needs no order.
    for (const auto& entry : kNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return {};
}

std::string NativeErrorMessage(std::uint32_t code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer to its own buffer here, which
    // is why the address is cast. No arguments are passed, so inserts such as %1 have to be left
    // as they are.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code the system has no text for, say 4000000000, reads "error 4000000000". The text is
    // copied here because the buffer is freed next.
    std::wstring text = length != 0 && buffer != nullptr ? std::wstring(buffer, length)
                                                         : L"error " + std::to_wstring(code);
    LocalFree(buffer);
    // The system's text ends in a line break, which the terminal's line does not want.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        // "Access is denied.\r\n" loses its line break and full stop, so the text can also end a
        // longer message.
        text.pop_back();
    }
    return win32::Narrow(text);
}

}  // namespace vandrel

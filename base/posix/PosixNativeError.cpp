/*
 * Turns errno values into what the rest of the program reports: a FileError for the step that
 * failed, a coarse cause, the symbolic name and the system's message. The cause and the name come
 * from separate lists, so a code can have one without the other: EXDEV has a name here, but its
 * cause is Other.
 */
#include <cerrno>
#include <cstring>

#include "base/FileError.h"
#include "base/NativeError.h"

namespace vandrel {

// errno is read at the moment of the call, so this has to come right after the failing one; any
// library call in between may overwrite it.
FileError FileError::Last(FileStep step) {
    return FileError(step, static_cast<std::uint32_t>(errno));
}

ErrorCause CauseOfNativeError(std::uint32_t code) {
    switch (static_cast<int>(code)) {
        case ENOSPC:
        // A used-up quota counts as a full disk: for this user there is no room either way, even
        // if the disk has free blocks.
        case EDQUOT:
            return ErrorCause::DiskFull;
        case EACCES:
        case EPERM:
            return ErrorCause::AccessDenied;
        case EBUSY:
        // ETXTBSY is what opening a running executable for writing gives.
        case ETXTBSY:
            return ErrorCause::InUse;
        case ENOENT:
            return ErrorCause::NotFound;
        case EROFS:
            return ErrorCause::ReadOnly;
        case ENAMETOOLONG:
            return ErrorCause::NameTooLong;
        case EIO:
            return ErrorCause::InputOutput;
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case ECONNRESET:
        case ECONNABORTED:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENOTCONN:
        // ESTALE comes from network file systems, when the server no longer knows the file behind
        // an open handle.
        case ESTALE:
            return ErrorCause::NetworkGone;
        case ETIMEDOUT:
            return ErrorCause::NotAnswering;
        default:
            return ErrorCause::Other;
    }
}

// The code for a wait that ran out without a failing system call. CauseOfNativeError turns it into
// NotAnswering, the same as a timeout reported by the system.
std::uint32_t TimedOutNativeError() {
    return ETIMEDOUT;
}

std::string NativeErrorName(std::uint32_t code) {
    // The codes a file operation commonly meets; others are shown by number.
    static constexpr struct {
        int code;
        const char* name;
    } kNames[] = {
        {EPERM, "EPERM"},
        {ENOENT, "ENOENT"},
        {EIO, "EIO"},
        {EBADF, "EBADF"},
        {EACCES, "EACCES"},
        {EBUSY, "EBUSY"},
        {EEXIST, "EEXIST"},
        {EXDEV, "EXDEV"},
        {ENOTDIR, "ENOTDIR"},
        {EISDIR, "EISDIR"},
        {EINVAL, "EINVAL"},
        {EMFILE, "EMFILE"},
        {ETXTBSY, "ETXTBSY"},
        {EFBIG, "EFBIG"},
        {ENOSPC, "ENOSPC"},
        {EROFS, "EROFS"},
        {EMLINK, "EMLINK"},
        {ENAMETOOLONG, "ENAMETOOLONG"},
        {ENOTEMPTY, "ENOTEMPTY"},
        {ELOOP, "ELOOP"},
        {EDQUOT, "EDQUOT"},
        {ESTALE, "ESTALE"},
        {ENOTCONN, "ENOTCONN"},
        {ENETDOWN, "ENETDOWN"},
        {ETIMEDOUT, "ETIMEDOUT"},
        {ENETUNREACH, "ENETUNREACH"},
        {ENETRESET, "ENETRESET"},
        {ECONNRESET, "ECONNRESET"},
        {ECONNABORTED, "ECONNABORTED"},
        {EHOSTDOWN, "EHOSTDOWN"},
        {EHOSTUNREACH, "EHOSTUNREACH"},
        {EOPNOTSUPP, "EOPNOTSUPP"},
        {ENXIO, "ENXIO"},
    };
    for (const auto& entry : kNames) {
        if (entry.code == static_cast<int>(code)) {
            return entry.name;
        }
    }
    // An empty name tells the caller that the code is not in the table.
    return {};
}

std::string NativeErrorMessage(std::uint32_t code) {
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

}  // namespace vandrel

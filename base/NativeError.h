#pragma once

#include <cstdint>
#include <string>

namespace vandrel {

// The common causes of a failure that have a text of their own.
enum class ErrorCause {
    Other,
    DiskFull,
    AccessDenied,
    InUse,
    NotFound,
    ReadOnly,
    NameTooLong,
    InputOutput,
    NetworkGone,
    NotAnswering  // a call on a share went without answer for too long
};

// The platform's part of the error texts (base/posix, base/win32).
ErrorCause CauseOfNativeError(std::uint32_t code);
// The platform's code for a call that took too long (ETIMEDOUT, ERROR_SEM_TIMEOUT).
std::uint32_t TimedOutNativeError();
// The code's documented name, or empty when the table does not know it.
std::string NativeErrorName(std::uint32_t code);
// The platform's own message for the code, as UTF-8.
std::string NativeErrorMessage(std::uint32_t code);

}  // namespace vandrel

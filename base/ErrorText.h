#pragma once

#include <string>

#include "base/FileError.h"

namespace vandrel {

// Why a file operation failed, for a person, in Japanese: one text per common cause (disk full,
// access denied, in use by another program, ...), the platform's own message otherwise. Empty for
// an ok value and for a step the program refused without a native code.
std::string ErrorText(const FileError& error);

// The native code's name as the platform's documentation spells it ("ENOSPC",
// "ERROR_SHARING_VIOLATION"), or its number when it has no well-known name; empty without one.
std::string ErrorCodeName(const FileError& error);

// The text and the code's name together, as the terminal shows them: "<text> (<name>)".
std::string ErrorReason(const FileError& error);

}  // namespace vandrel

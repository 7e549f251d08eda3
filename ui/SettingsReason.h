#pragma once

#include <string>

#include "base/FileError.h"

namespace vandrel::ui {

// The reason line of a settings-file box in Japanese: the text of the file layer's error value
// when a file operation failed with a native code; otherwise the store's own reason as it is.
std::string SettingsReason(const std::string& error, const FileError& cause);

}  // namespace vandrel::ui

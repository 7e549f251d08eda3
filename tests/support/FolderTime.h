#pragma once

#include <cstdint>
#include <string>

namespace vandrel::testing {

// Sets a folder's modification time to `seconds` since 1970, where the standard library
// cannot (it opens no folder for writing on Windows). False on failure.
bool SetFolderTime(const std::string& path, std::int64_t seconds);

}  // namespace vandrel::testing

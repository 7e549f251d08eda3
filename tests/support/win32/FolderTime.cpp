/*
 * Stamps a folder through a handle opened for its attributes only, after turning Unix seconds into
 * Windows file time.
 */
#include "support/FolderTime.h"

#include <windows.h>

#include "support/TempTree.h"

namespace vandrel::testing {

bool SetFolderTime(const std::string& path, std::int64_t seconds) {
    // A folder opens only with backup semantics.
    const HANDLE folder = CreateFileW(FromUtf8(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    constexpr std::int64_t kEpochIn100ns = 116444736000000000;
    // FILETIME counts 100 ns ticks from 1601, ten million to a second, and the constant is 1970 on
    // that scale: `seconds` = 1 gives 116444736010000000. The structure takes the value as two
    // 32-bit halves, the low one first.
    const auto ticks = static_cast<std::uint64_t>(seconds * 10'000'000 + kEpochIn100ns);
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool ok = SetFileTime(folder, nullptr, nullptr, &time) != 0;
    CloseHandle(folder);
    return ok;
}

}  // namespace vandrel::testing

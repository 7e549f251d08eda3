/*
 * Stamps the folder by its path, without opening it; the access time is left alone through
 * UTIME_OMIT.
 */
#include "support/FolderTime.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vandrel::testing {

bool SetFolderTime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace vandrel::testing

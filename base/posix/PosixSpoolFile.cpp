/*
 * Provides the scratch file on POSIX: Open obtains a descriptor for a file without a name, and
 * TransferAt moves bytes at explicit offsets. As the data is reachable through the descriptor
 * alone, the system frees it when the last one closes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/SpoolFile.h"

namespace vandrel {
namespace {

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

bool SpoolFile::Open() {
    const std::string folder = TemporaryFolder();
    // O_TMPFILE gives a file that never has a name; where the file system lacks it, a named
    // one is unlinked at once.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        std::string name = folder + "/vandrel-plan-XXXXXX";
        // mkostemp replaces the six X in place, so `name` holds the real path for the unlink.
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        FileHandle named(fd, name);
        if (unlink(name.c_str()) != 0) {
            named.Close();
            unlink(name.c_str());
            return false;
        }
        // Gives the descriptor up without closing it, so that file_ becomes its one owner.
        named.Release();
    }
    file_ = FileHandle(fd, std::string());
    size_ = 0;
    return true;
}

bool SpoolFile::TransferAt(const FileHandle& file, bool write, char* data, std::size_t size,
                           std::uint64_t offset) {
    const int fd = static_cast<int>(file.Native());
    for (std::size_t done = 0; done < size;) {
        const auto at = static_cast<off_t>(offset + done);
        // pread and pwrite leave the file position alone, so reads and appends do not disturb each
        // other. If 6 of 10 bytes at offset 100 get through, the next round asks for 4 at 106.
        const ssize_t n = write ? pwrite(fd, data + done, size - done, at)
                                : pread(fd, data + done, size - done, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // For a read, 0 means the file ends before `size` bytes.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vandrel

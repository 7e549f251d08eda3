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
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        if (unlink(name.c_str()) != 0) {
            close(fd);
            unlink(name.c_str());
            return false;
        }
    }
    file_ = FileHandle(fd, std::string());
    size_ = 0;
    return true;
}

bool SpoolFile::Append(const void* data, std::size_t size, std::uint64_t& offset) {
    if (!file_.IsOpen()) {
        return false;
    }
    const int fd = static_cast<int>(file_.Native());
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n =
            pwrite(fd, bytes + written, size - written, static_cast<off_t>(size_ + written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Whatever part went out is not counted: the next append writes over it.
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    offset = size_;
    size_ += size;
    return true;
}

bool SpoolFile::Read(std::uint64_t offset, void* data, std::size_t size) const {
    if (!file_.IsOpen()) {
        return false;
    }
    const int fd = static_cast<int>(file_.Native());
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vandrel

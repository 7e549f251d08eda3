// Shuts down the ext4 file system mounted at the folder given, without flushing its journal:
// what was not yet on the disk is lost, as on a power loss. For the power-loss test only.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// From the kernel's ext4 interface: _IOR('X', 125, __u32), and the flag that skips the flush.
constexpr unsigned long kShutDown = 0x8004587D;
constexpr std::uint32_t kNoLogFlush = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MOUNTED-FOLDER\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::uint32_t flags = kNoLogFlush;
    if (fd < 0 || ioctl(fd, kShutDown, &flags) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    close(fd);
    return 0;
}

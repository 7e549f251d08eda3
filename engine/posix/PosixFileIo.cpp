/*
 * Opens files with the C library, finds the running executable's folder through /proc, and copies
 * stored text unchanged in both directions.
 */
#include <unistd.h>

#include <climits>
#include <string>

#include "engine/FileIo.h"

namespace vandrel {

std::FILE* OpenFile(const std::string& path, const char* mode, bool denyWrite) {
    (void)denyWrite;  // POSIX has no mandatory share modes
    return std::fopen(path.c_str(), mode);
}

std::string ProgramFolder() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts a long path without an error, so a result that fills the buffer may be
        // incomplete and is read again.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The slash is kept: /opt/app/run gives /opt/app/.
    const auto slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash + 1);
}

// Copied by length, so embedded null bytes survive.
std::string DecodeStoredText(std::string_view stored) {
    return std::string(stored);
}

std::string EncodeStoredText(std::string_view text) {
    return std::string(text);
}

}  // namespace vandrel

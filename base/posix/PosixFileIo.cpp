/*
 * Implements file access for Linux: opening regular files without hanging, reading them whole,
 * finding the program's and the user's settings folders, and creating folders. Reading builds on
 * OpenRegularFile and tells a missing file from a refused one by the errno which that function
 * leaves behind. Stored text passes through unchanged, since no other encoding is used here.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/FileHandle.h"
#include "base/FileIo.h"
#include "base/posix/RegularFile.h"

namespace vandrel {
namespace {

std::string Reason(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

int Fd(const FileHandle& file) {
    return static_cast<int>(file.Native());
}

}  // namespace

FileHandle OpenRegularFile(const std::string& path, int flags, unsigned mode) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, for ever.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        return FileHandle::Failed(FileError::Last(FileStep::Open));
    }
    FileHandle file(fd, path);
    // Closing keeps errno as it was when the open was refused.
    auto refuse = [&file](int error) {
        file.Close();
        errno = error;
        return FileHandle::Failed(FileError(FileStep::Open, static_cast<std::uint32_t>(error)));
    };
    struct stat st {};
    // `st` starts zeroed, so a failed fstat is no folder either and ends as EINVAL.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // The flag was wanted for the open alone; it is taken off again so that later reads and writes
    // on the descriptor behave normally.
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        return refuse(errno);
    }
    return file;
}

// The folder of the running executable with its trailing slash, or empty when the link cannot be
// read: /opt/app/tool gives /opt/app/.
std::string ProgramFolder() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts a long path without an error and adds no terminator. A completely filled
        // buffer may therefore be a cut path, and the call is repeated with twice the room.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const auto slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash + 1);
}

// The bytes are copied as they are; nothing checks that they are valid UTF-8.
std::string DecodeStoredText(std::string_view stored) {
    return std::string(stored);
}

std::string DecodeStoredText(std::string_view stored, TextForm& form) {
    form = TextForm::Native;
    return std::string(stored);
}

std::string EncodeStoredText(std::string_view text, TextForm form) {
    (void)form;  // UTF-8 as given, whatever the file held
    return std::string(text);
}

// Tries XDG_CONFIG_HOME, then HOME, then the password database. The result ends in a slash, and is
// empty when no absolute folder is found; the folder itself is not created here.
std::string UserSettingsFolder() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/vandrel/";
    }
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty()) {
        // Reached when HOME is unset or empty. A relative HOME does not come here; it is turned
        // down below.
        const passwd* entry = getpwuid(getuid());
        if (entry != nullptr && entry->pw_dir != nullptr) {
            homeFolder = entry->pw_dir;
        }
    }
    if (homeFolder.empty() || homeFolder[0] != '/') {
        return {};
    }
    return homeFolder + "/.config/vandrel/";
}

// Making an entry in a folder takes both write and search permission. AT_EACCESS asks for the
// effective user, whose rights later opens are checked against; plain access would use the real
// one.
bool IsFolderWritable(const std::string& folder) {
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreateFolders(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // Makes each parent before its child: /a/b calls mkdir for /a at index 2 and for /a/b at index
    // 4. Starting at 1 skips the root slash, which would give an empty prefix.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            // A prefix that already exists is no failure, which also covers another process making
            // it at the same moment. New folders are open to their owner alone.
            if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st {};
    // EEXIST is also reported for a plain file of that name, so the last component is checked to
    // be a folder. An empty `folder` skips the loop and fails here.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                         FileError& cause) {
    bytes.clear();
    cause = FileError();
    const FileHandle file = OpenRegularFile(path, O_RDONLY);
    if (!file.IsOpen()) {
        // Missing is a result of its own: `error` is left untouched and `cause` stays ok.
        if (errno == ENOENT) {
            return ReadStatus::Missing;
        }
        const bool notRegular = errno == EINVAL || errno == EISDIR;
        cause = notRegular ? FileError(FileStep::Refused, 0) : FileError::Last(FileStep::Open);
        error = notRegular ? "cannot read " + path + ": not a regular file"
                           : Reason("cannot open", path, errno);
        return ReadStatus::Failed;
    }
    char buffer[65536];
    // Reads until end of file instead of trusting a size asked beforehand, so a file that grows or
    // reports size 0, as those in /proc do, is still read.
    for (;;) {
        const ssize_t got = read(Fd(file), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            cause = FileError::Last(FileStep::Read);
            error = Reason("cannot read", path, errno);
            // What was read before the failure is dropped, so a caller never takes part of a file
            // for the whole.
            bytes.clear();
            return ReadStatus::Failed;
        }
        if (got == 0) {
            return ReadStatus::Ok;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace vandrel

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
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

class DescriptorSink final : public ByteSink {
  public:
    DescriptorSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // The native error of the last failed write; ok while none failed.
    const FileError& Failure() const { return failure_; }
    bool Write(std::string_view bytes, std::string& error) override {
        while (!bytes.empty()) {
            const ssize_t written = write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failure_ = FileError::Last(FileStep::Write);
                error = Reason("cannot write", path_, errno);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

  private:
    int fd_;
    std::string path_;
    FileError failure_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file a write to `path` should replace: the final target when `path` is a symbolic link,
// so that replacing it does not turn the link into a plain file.
std::string ReplacementTarget(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;  // a dangling link: replace the link itself
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string TemporaryName(const std::string& target) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const auto slash = target.rfind('/');
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    return FolderOf(target) + "/." + leaf + "." + std::to_string(generator() % 1000000000) + ".tmp";
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, unsigned mode) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, for ever.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = error;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string ProgramFolder() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const auto slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash + 1);
}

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

std::string UserSettingsFolder() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/vandrel/";
    }
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty()) {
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
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                         FileError& cause) {
    bytes.clear();
    cause = FileError();
    const FileHandle file(OpenRegularFile(path, O_RDONLY), path);
    if (Fd(file) < 0) {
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
    for (;;) {
        const ssize_t got = read(Fd(file), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            cause = FileError::Last(FileStep::Read);
            error = Reason("cannot read", path, errno);
            bytes.clear();
            return ReadStatus::Failed;
        }
        if (got == 0) {
            return ReadStatus::Ok;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& error,
                         FileError& cause, const SinkFilter& filter) {
    cause = FileError();
    const std::string target = ReplacementTarget(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        cause = FileError(FileStep::Refused, 0);
        error = "cannot replace " + target + ": not a regular file";
        return false;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = TemporaryName(target);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        cause = FileError::Last(FileStep::Open);
        error = Reason("cannot create a temporary file for", target, errno);
        return false;
    }
    FileHandle file(fd, temporary);
    // Until the rename the temporary file is ours to remove; the old file is never touched.
    struct Cleanup {
        const std::string& name;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                unlink(name.c_str());
            }
        }
    } cleanup{temporary};

    if (exists && fchmod(fd, old.st_mode & 07777) != 0) {
        cause = FileError::Last(FileStep::Write);
        error = Reason("cannot set the permissions of", temporary, errno);
        return false;
    }
    DescriptorSink sink(fd, target);
    std::unique_ptr<ByteSink> filtered = filter ? filter(sink) : nullptr;
    ByteSink& writer = filtered ? *filtered : static_cast<ByteSink&>(sink);
    if (!writer.Write(bytes, error)) {
        // A test's sink fails without a native code.
        cause = sink.Failure().ok() ? FileError(FileStep::Write, 0) : sink.Failure();
        return false;
    }
    if (fsync(fd) != 0) {
        cause = FileError::Last(FileStep::Flush);
        error = Reason("cannot flush", target, errno);
        return false;
    }
    if (!file.Close()) {
        cause = FileError::Last(FileStep::Close);
        error = Reason("cannot write", target, errno);
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        cause = FileError::Last(FileStep::Rename);
        error = Reason("cannot replace", target, errno);
        return false;
    }
    cleanup.keep = true;
    // Makes the rename itself durable; the new content is in place either way.
    const FileHandle folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                            FolderOf(target));
    if (Fd(folder) >= 0) {
        (void)fsync(Fd(folder));
    }
    return true;
}

}  // namespace vandrel

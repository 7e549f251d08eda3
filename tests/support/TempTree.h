/*
 * Gives a test a real folder on disk to fill and look into. Paths travel as UTF-8 text between
 * test and helpers and become std::filesystem::path only inside, through Utf8 and FromUtf8. File,
 * Dir and Path take a name relative to the root and hand back the full path, which is the form the
 * static helpers expect.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vandrel::testing {

// A path as the engine's UTF-8 text.
inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Goes through u8string because a path built straight from a std::string is read in the platform's
// narrow encoding, which on Windows need not be UTF-8.
inline std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A real temporary folder, removed with everything below it when the object goes.
class TempTree {
  public:
    TempTree() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        // create_directory returns false for a folder that is already there, so a number in use
        // leads to another draw and no two trees share a root.
        for (;;) {
            root_ = base / ("vandrel-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(root_)) {
                break;
            }
        }
        // The temporary directory may itself lie behind a symbolic link; resolving it lets tests
        // compare these paths with resolved ones.
        root_ = std::filesystem::canonical(root_);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree() {
        std::error_code ignored;
        // A test may have taken rights away from the root, and remove_all could not empty it then.
        // The error_code overloads report failure without throwing, as a destructor must not
        // throw.
        std::filesystem::permissions(root_, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    std::string Path(const std::string& relative = "") const {
        // Joining an empty name would leave a separator at the end of the root, hence the separate
        // case. On Windows make_preferred turns "a/b" into "a\b".
        return relative.empty() ? Utf8(root_) : Utf8(root_ / FromUtf8(relative).make_preferred());
    }

    // Creates a file with `content`, and its folders; its last-write time is `mtime` seconds
    // since 1970 when given.
    std::string File(const std::string& relative, const std::string& content = "x",
                     std::int64_t mtime = -1) const {
        const std::filesystem::path path = FromUtf8(Path(relative));
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream is closed at the end of this statement, so the write is finished
        // before the time is set and cannot change it afterwards.
        std::ofstream(path, std::ios::binary) << content;
        if (mtime >= 0) {
            SetTime(Utf8(path), mtime);
        }
        return Utf8(path);
    }
    std::string Dir(const std::string& relative) const {
        const std::filesystem::path path = FromUtf8(Path(relative));
        std::filesystem::create_directories(path);
        return Utf8(path);
    }

    static void SetTime(const std::string& path, std::int64_t seconds) {
        const auto time = std::chrono::sys_seconds(std::chrono::seconds(seconds));
        std::filesystem::last_write_time(FromUtf8(path), std::chrono::file_clock::from_sys(time));
    }
    static std::int64_t Time(const std::string& path) {
        const auto time =
            std::chrono::file_clock::to_sys(std::filesystem::last_write_time(FromUtf8(path)));
        return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(FromUtf8(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path) {
        std::error_code ignored;
        // symlink_status does not follow links, so a link whose target is gone still exists here.
        return std::filesystem::symlink_status(FromUtf8(path), ignored).type() !=
               std::filesystem::file_type::not_found;
    }
    // The names below `folder`, relative, sorted, folders marked with a final '/'. The
    // program's own `.vandrel` at the top (versions and journals) is no part of a mirror and
    // is left out unless `withOwnFolder`.
    static std::string Listing(const std::string& folder, bool withOwnFolder = false) {
        std::vector<std::string> names;
        const auto root = FromUtf8(folder);
        for (auto it = std::filesystem::recursive_directory_iterator(root);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (!withOwnFolder && it.depth() == 0 && it->path().filename() == ".vandrel") {
                // Skipping the entry alone would still let the iterator go down into it. A
                // `.vandrel` deeper in the tree is listed like any other folder.
                it.disable_recursion_pending();
                continue;
            }
            std::string name = Utf8(it->path().lexically_relative(root).generic_u8string());
            // is_directory follows links, so a link to a folder needs the second test; it is
            // listed without '/'.
            if (it->is_directory() && !it->is_symlink()) {
                name += '/';
            }
            names.push_back(name);
        }
        // Directory order is unspecified. The '/' marks are already part of the names: a.txt and
        // a/b.txt give "a.txt", "a/", "a/b.txt", as '.' sorts before '/'.
        std::sort(names.begin(), names.end());
        std::string text;
        for (const auto& name : names) {
            text += name + "\n";
        }
        return text;
    }

  private:
    std::filesystem::path root_;
};

}  // namespace vandrel::testing

/*
 * Works on paths and temporary file names as plain text, without touching the disk;
 * TemporaryFileName and IsTemporaryFileName each spell out the same prefix, 16 lower-case digits
 * and suffix, so a change to one needs the other.
 */
#include "base/PathText.h"

namespace vandrel {

bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && path.back() == kPathSeparator;
}

std::string WithSeparator(std::string path) {
    if (!EndsWithSeparator(path)) {
        path += kPathSeparator;
    }
    return path;
}

std::string FolderOf(std::string_view path) {
    const std::string_view separators = kPathSeparator == '/' ? "/" : "\\/";
    const std::size_t separator = path.find_last_of(separators);
    if (separator == std::string_view::npos) {
        return ".";
    }
    // The separator of a root is part of it: "C:" alone is the drive's current folder.
    if (separator == 0 || path[separator - 1] == ':') {
        // "/a" gives "/", and on Windows "C:\a" gives "C:\".
        return std::string(path.substr(0, separator + 1));
    }
    return std::string(path.substr(0, separator));
}

std::string TemporaryFileName(std::uint64_t random) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".vandrel-";
    for (int i = 0; i < 16; ++i) {
        // Takes the lowest four bits each time: 0x1F gives f, 1, then fourteen zeros.
        name += kDigits[random & 0xF];
        random >>= 4;
    }
    return name + ".tmp";
}

bool IsTemporaryFileName(std::string_view name) {
    constexpr std::string_view kPrefix = ".vandrel-";
    constexpr std::string_view kSuffix = ".tmp";
    // The length must be exactly 9 + 16 + 4 = 29, so the middle is the 16 digits and nothing else.
    if (name.size() != kPrefix.size() + 16 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view digits = name.substr(kPrefix.size(), 16);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace vandrel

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

std::string TemporaryFileName(std::uint64_t random) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".vandrel-";
    for (int i = 0; i < 16; ++i) {
        name += kDigits[random & 0xF];
        random >>= 4;
    }
    return name + ".tmp";
}

bool IsTemporaryFileName(std::string_view name) {
    constexpr std::string_view kPrefix = ".vandrel-";
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() != kPrefix.size() + 16 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view digits = name.substr(kPrefix.size(), 16);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace vandrel

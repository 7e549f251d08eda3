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

}  // namespace vandrel

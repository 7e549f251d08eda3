/*
 * Tests for a trailing separator and appends one where it is missing; an empty path becomes the
 * separator alone.
 */
#include "engine/PathText.h"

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

}  // namespace vandrel

#include "engine/FolderOverlap.h"

#include "engine/PathText.h"

namespace vandrel {

bool FoldersOverlap(FileSystem& fileSystem, const std::string& source,
                    const std::string& destination) {
    const std::string a = fileSystem.ResolvePath(source);
    const std::string b = fileSystem.ResolvePath(destination);
    if (a.empty() || b.empty()) {
        return false;
    }
    const std::string left = WithSeparator(a);
    const std::string right = WithSeparator(b);
    return left.starts_with(right) || right.starts_with(left);
}

}  // namespace vandrel

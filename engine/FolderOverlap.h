#pragma once

#include <string>

#include "engine/FileSystem.h"

namespace vandrel {

// True when the two folders are the same folder or one lies inside the other, compared after
// resolving `.`, `..` and links (and letter case where the platform folds it), and by the
// identity of the folders on both paths, which a bind mount cannot hide. A folder that
// cannot be resolved at all overlaps nothing; its listing fails later.
bool FoldersOverlap(FileSystem& fileSystem, const std::string& source,
                    const std::string& destination);

}  // namespace vandrel

/*
 * Keeps a walk's source and destination path texts in two growing strings, with `lengths_` marking
 * where each level ends, so entering a folder cuts back to its parent and appends.
 */
#include "engine/LevelPaths.h"

#include <utility>

#include "base/PathText.h"

namespace vandrel {

// Both should already end in a separator, since Enter appends names directly.
void LevelPaths::Start(std::string source, std::string dest) {
    source_ = std::move(source);
    dest_ = std::move(dest);
    lengths_.assign(1, {source_.size(), dest_.size()});
}

void LevelPaths::Enter(std::size_t depth, std::string_view sourceName, std::string_view destName) {
    if (depth == 0 || depth > lengths_.size()) {
        return;
    }
    // At depth 1 only the top's lengths stay, which drops the sibling entered before.
    lengths_.resize(depth);
    source_.resize(lengths_.back().first);
    dest_.resize(lengths_.back().second);
    source_.append(sourceName).push_back(kPathSeparator);
    dest_.append(destName).push_back(kPathSeparator);
    lengths_.emplace_back(source_.size(), dest_.size());
}

}  // namespace vandrel

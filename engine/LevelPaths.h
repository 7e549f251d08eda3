#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The two path texts of the level a walk over a plan's levels stands at, put together from the
// levels' names as the walk goes: one text a side and one length a depth, so a deep tree costs
// memory linear in its depth.
class LevelPaths {
  public:
    // The top folders' path texts, each ending in a separator.
    void Start(std::string source, std::string dest);
    // Moves to a level at `depth` (1 and more), named so below the level the walk last entered
    // at `depth - 1`.
    void Enter(std::size_t depth, std::string_view sourceName, std::string_view destName);

    // The current level's folders, each ending in a separator.
    const std::string& Source() const { return source_; }
    const std::string& Dest() const { return dest_; }

  private:
    std::string source_;
    std::string dest_;
    std::vector<std::pair<std::size_t, std::size_t>> lengths_;  // at each depth
};

}  // namespace vandrel

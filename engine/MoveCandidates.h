#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {

// Files of one side that a plan has met without a partner (destination files it deletes, or
// new source files it copies), kept so that a file of the other side met later with the same
// name, size and write time can be paired with one of them as the same file moved. Bounded: past
// `limit` files no more are kept, and those files are deleted and copied as before.
class MoveCandidates {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Candidate {
        std::size_t level = 0;  // the plan level that met it
        std::string name;
        std::uint64_t size = 0;
        FileTime lastWrite;
        bool taken = false;
    };

    explicit MoveCandidates(std::size_t limit) : limit_(limit) {}

    void Add(std::size_t level, std::string_view name, std::uint64_t size, FileTime lastWrite);
    // The one file not taken yet of this name and size whose write time falls in the same step
    // of `step` nanoseconds; kNone when there is none or several. Size and time alone cannot
    // tell a file renamed in its folder from another one written in the same clock tick (a
    // wrong move would leave a copy of other content that no later run repairs), while a file
    // moved to another folder keeps its name.
    std::size_t Find(std::string_view name, std::uint64_t size, FileTime lastWrite,
                     std::int64_t step) const;
    // Marks a found file taken and returns it.
    const Candidate& Take(std::size_t index);
    const Candidate& At(std::size_t index) const { return candidates_[index]; }
    bool Empty() const { return candidates_.empty(); }
    std::size_t Size() const { return candidates_.size(); }
    // True when a file kept from `first` up to `last` is taken; marks them all taken.
    bool AnyTaken(std::size_t first, std::size_t last) const;
    void TakeRange(std::size_t first, std::size_t last);

  private:
    std::size_t limit_;
    std::vector<Candidate> candidates_;
    std::unordered_multimap<std::uint64_t, std::size_t> bySize_;
};

}  // namespace vandrel

/*
 * Pairs files by size first, through a multimap from size to index in the candidate vector, then
 * by exact name and write-time step. Candidates are appended and never erased, only marked taken,
 * so an index that Find returns stays valid for Take and At, as do ranges a caller notes from
 * Size.
 */
#include "engine/MoveCandidates.h"

#include "engine/EntryMatcher.h"

namespace vandrel {

void MoveCandidates::Add(std::size_t level, std::string_view name, std::uint64_t size,
                         FileTime lastWrite) {
    if (candidates_.size() >= limit_) {
        return;
    }
    // The index is read before push_back, so it names the element appended next: 0 for the first
    // file.
    bySize_.emplace(size, candidates_.size());
    candidates_.push_back(Candidate{level, std::string(name), size, lastWrite, false});
}

std::size_t MoveCandidates::Find(std::string_view name, std::uint64_t size, FileTime lastWrite,
                                 std::int64_t step) const {
    std::size_t found = kNone;
    const auto [first, last] = bySize_.equal_range(size);
    for (auto at = first; at != last; ++at) {
        const Candidate& candidate = candidates_[at->second];
        if (candidate.taken || candidate.name != name ||
            TimesCallForCopy(lastWrite, candidate.lastWrite, step, TimeRule::Differs)) {
            continue;
        }
        if (found != kNone) {
            return kNone;  // two of them: which one moved cannot be told
        }
        found = at->second;
    }
    return found;
}

bool MoveCandidates::AnyTaken(std::size_t first, std::size_t last) const {
    for (std::size_t at = first; at < last && at < candidates_.size(); ++at) {
        if (candidates_[at].taken) {
            return true;
        }
    }
    return false;
}

void MoveCandidates::TakeRange(std::size_t first, std::size_t last) {
    for (std::size_t at = first; at < last && at < candidates_.size(); ++at) {
        candidates_[at].taken = true;
    }
}

// The returned reference points into the vector: a later Add may reallocate it and leave the
// reference dangling.
const MoveCandidates::Candidate& MoveCandidates::Take(std::size_t index) {
    candidates_[index].taken = true;
    return candidates_[index];
}

}  // namespace vandrel

/*
 * Reduces a folder's listing to one 64-bit digest and keeps a bounded list of folders to look up
 * by it. Candidates stay in a vector in the order added, and a hash index maps each nonzero digest
 * to positions there. Nothing is erased, so positions stay valid; taking a candidate only sets a
 * flag that lookups check. Digest 0 means unknown: it is not indexed, finds nothing and can be
 * filled in later.
 */
#include "engine/FolderCandidates.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/TimeStep.h"

namespace vandrel {
namespace {

std::uint64_t Mix(std::uint64_t value) {
    // splitmix64's finaliser: every input bit reaches every output bit.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

std::uint64_t TimeDigest(const DirectoryEntry& entry, std::int64_t step) {
    const TimeStepIndex index = StepOf(entry.lastWrite, entry.lastWriteNanoseconds, step);
    // The offset keeps equal numbers apart: without it, seconds 5 and part 5 would cancel to 0
    // under the XOR.
    return Mix(static_cast<std::uint64_t>(index.seconds)) ^
           Mix(static_cast<std::uint64_t>(index.part) + 0x9e3779b97f4a7c15ULL);
}

}  // namespace

std::uint64_t FolderCandidates::Digest(const DirectoryListing& entries, std::int64_t step) {
    if (entries.empty() || !entries.Vanished().empty()) {
        return 0;
    }
    constexpr std::uint32_t kKind = kAttributeDirectory | kAttributeReparsePoint;
    // std::hash may differ between program runs, so digests compare only within one.
    const std::hash<std::string_view> hash;
    // A sum of the entries' digests, so that the listing's order does not matter.
    std::uint64_t sum = 0;
    std::uint64_t folderTimes = 0;
    bool anyFile = false;
    for (const DirectoryEntry& entry : entries) {
        std::uint64_t one = Mix(hash(entry.name)) + Mix(entry.attributes & kKind);
        if (entry.IsDirectory()) {
            // Summed apart from `sum`, because whether these times count is known only after the
            // last entry.
            folderTimes += Mix(one ^ TimeDigest(entry, step));
        } else {
            anyFile = true;
            one = Mix(one ^ Mix(entry.size)) ^ TimeDigest(entry, step);
        }
        sum += Mix(one);
    }
    // As the comparison: folders' times count only where no file tells the folder.
    const std::uint64_t digest = Mix(sum + (anyFile ? 0 : Mix(folderTimes)));
    // 0 is reserved for unknown, so a real digest of 0 becomes 1.
    return digest == 0 ? 1 : digest;
}

bool FolderCandidates::Add(Candidate candidate) {
    if (candidates_.size() >= limit_) {
        return false;
    }
    if (candidate.digest != 0) {
        // The size before the push is the new candidate's position.
        byDigest_.emplace(candidate.digest, candidates_.size());
    }
    candidates_.push_back(std::move(candidate));
    return true;
}

bool FolderCandidates::AnyTaken(std::size_t first, std::size_t last) const {
    // `last` is exclusive and may lie past the end.
    for (std::size_t at = first; at < last && at < candidates_.size(); ++at) {
        if (candidates_[at].taken) {
            return true;
        }
    }
    return false;
}

void FolderCandidates::TakeRange(std::size_t first, std::size_t last) {
    for (std::size_t at = first; at < last && at < candidates_.size(); ++at) {
        candidates_[at].taken = true;
    }
}

void FolderCandidates::SetDigest(std::size_t index, std::uint64_t digest) {
    // A known digest is never replaced, so a candidate is indexed at most once.
    if (candidates_[index].digest == 0 && digest != 0) {
        candidates_[index].digest = digest;
        byDigest_.emplace(digest, index);
    }
}

std::vector<std::size_t> FolderCandidates::Find(std::uint64_t digest) const {
    std::vector<std::size_t> found;
    if (digest == 0) {
        return found;
    }
    const auto [first, last] = byDigest_.equal_range(digest);
    for (auto at = first; at != last; ++at) {
        // Taken candidates remain in the index and are skipped here.
        if (!candidates_[at->second].taken) {
            found.push_back(at->second);
        }
    }
    std::sort(found.begin(), found.end());  // in the order the plan met them
    return found;
}

}  // namespace vandrel

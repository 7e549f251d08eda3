#include "engine/EntryMatcher.h"

#include <unordered_map>
#include <unordered_set>

#include "base/PathText.h"

namespace vandrel {
namespace {

std::string PairingKey(const FileEntry& entry, bool caseSensitive) {
    std::string key(1, entry.IsDirectory() ? 'd' : 'f');
    key += caseSensitive ? entry.name : FoldLetterCase(entry.name);
    return key;
}

// Kind and exact name: an entry of the other kind is deleted, so it never stands in for a partner.
std::string ExactKey(const FileEntry& entry) {
    return PairingKey(entry, true);
}

// Rounds towards negative infinity, so that times before 1970 fall in the right step too.
std::int64_t TimeStep(std::int64_t time, std::int64_t resolution) {
    if (resolution <= 1) {
        return time;
    }
    std::int64_t step = time / resolution;
    if (time % resolution != 0 && time < 0) {
        --step;
    }
    return step;
}

// The destination entries of one key, in list order, and how many of them have been paired
// (each list is taken from the front only, so paired ones are never visited again).
struct Candidates {
    std::vector<std::size_t> positions;
    std::size_t nextUnpaired = 0;
};

using Index = std::unordered_map<std::string, Candidates>;

}  // namespace

void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners, std::vector<bool>* clashes) {
    const std::size_t sourceCount = static_cast<std::size_t>(sourceList.count());
    std::unordered_set<std::string> sourceExact;
    sourceExact.reserve(sourceCount);
    sourceList.ResetCursor();
    while (const FileEntry* a = sourceList.NextEntry()) {
        sourceExact.insert(ExactKey(*a));
    }

    // Exact names first; the folded index holds only the destination entries that no source
    // entry names exactly, since those are kept for their own partner.
    std::vector<FileEntry*> destEntries;
    destEntries.reserve(static_cast<std::size_t>(destList.count()));
    Index exactIndex;
    Index foldedIndex;
    exactIndex.reserve(destEntries.capacity());
    destList.ResetCursor();
    while (FileEntry* b = destList.NextEntry()) {
        const std::size_t at = destEntries.size();
        std::string exact = ExactKey(*b);
        if (!options.caseSensitive && sourceExact.count(exact) == 0) {
            foldedIndex[PairingKey(*b, false)].positions.push_back(at);
        }
        exactIndex[std::move(exact)].positions.push_back(at);
        destEntries.push_back(b);
    }
    std::vector<bool> paired(destEntries.size(), false);

    // Per source position: the name its action writes and whether it holds a destination entry.
    std::vector<std::string> targets(sourceCount);
    std::vector<bool> hasPartner(sourceCount, false);
    std::vector<std::size_t> keptPositions;  // the positions of the entries left to transfer
    keptPositions.reserve(sourceCount);
    if (partners != nullptr) {
        partners->assign(sourceCount, std::string());
    }

    std::size_t sourcePosition = 0;
    sourceList.ResetCursor();
    while (FileEntry* a = sourceList.NextEntry()) {
        const std::size_t position = sourcePosition++;
        targets[position] = a->name;
        // Pairs `a` with the destination entry at `at`; true when `a` needs nothing more.
        auto pair = [&](std::size_t at) {
            const FileEntry& b = *destEntries[at];
            paired[at] = true;
            if (!hasPartner[position]) {
                hasPartner[position] = true;
                if (b.name != a->name) {
                    a->partnerName = b.name;
                    targets[position] = b.name;
                    if (partners != nullptr) {
                        (*partners)[position] = b.name;
                    }
                }
            }
            const bool newer =
                !a->IsDirectory() && TimeStep(a->lastWrite, options.timeResolution) >
                                         TimeStep(b.lastWrite, options.timeResolution);
            const bool sizeDiffers = options.compareSize && a->size != b.size;
            return !newer && !sizeDiffers;
        };
        auto pairFrom = [&](Index& index, const std::string& key) {
            auto found = index.find(key);
            if (found == index.end()) {
                return false;
            }
            Candidates& candidates = found->second;
            while (candidates.nextUnpaired < candidates.positions.size()) {
                if (pair(candidates.positions[candidates.nextUnpaired++])) {
                    return true;
                }
            }
            return false;
        };
        const bool done = pairFrom(exactIndex, ExactKey(*a)) ||
                          (!options.caseSensitive && pairFrom(foldedIndex, PairingKey(*a, false)));
        if (done) {
            sourceList.RemoveCurrent();
        } else {
            keptPositions.push_back(position);
        }
    }

    // Targets that fold to one name: the one holding an existing entry, else the first listed,
    // keeps it; every other one without a partner of its own is marked.
    std::vector<std::string> foldedTargets(sourceCount);
    std::unordered_map<std::string, bool> targetHeld;
    targetHeld.reserve(sourceCount);
    for (std::size_t i = 0; i < sourceCount; ++i) {
        foldedTargets[i] = FoldLetterCase(targets[i]);
        bool& held = targetHeld[foldedTargets[i]];
        held = held || hasPartner[i];
    }
    std::vector<bool> marks(sourceCount, false);
    std::unordered_set<std::string> created;
    for (std::size_t i = 0; i < sourceCount; ++i) {
        if (!hasPartner[i]) {
            const bool firstCreated = created.insert(foldedTargets[i]).second;
            marks[i] = targetHeld[foldedTargets[i]] || !firstCreated;
        }
    }
    std::size_t kept = 0;
    sourceList.ResetCursor();
    while (FileEntry* a = sourceList.NextEntry()) {
        a->targetClashes = marks[keptPositions[kept++]];
    }
    if (clashes != nullptr) {
        *clashes = std::move(marks);
    }

    std::size_t destPosition = 0;
    destList.ResetCursor();
    while (destList.NextEntry() != nullptr) {
        if (paired[destPosition++]) {
            destList.RemoveCurrent();
        }
    }
}

}  // namespace vandrel

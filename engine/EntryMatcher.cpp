#include "engine/EntryMatcher.h"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/PathText.h"

namespace vandrel {
namespace {

// Kind and exact name. The view points into a destination entry, which stays in its list until
// the end, or into the source entry being looked up.
struct ExactKey {
    std::string_view name;
    bool directory = false;

    bool operator==(const ExactKey&) const = default;
};

ExactKey ExactKeyOf(const FileEntry& entry) {
    return ExactKey{entry.name, entry.IsDirectory()};
}

struct ExactKeyHash {
    std::size_t operator()(const ExactKey& key) const {
        return std::hash<std::string_view>()(key.name) ^ static_cast<std::size_t>(key.directory);
    }
};

// Kind and folded name: an entry of the other kind is deleted, so it never stands in for a
// partner.
std::string FoldedKey(const FileEntry& entry, const std::string& folded) {
    std::string key(1, entry.IsDirectory() ? 'd' : 'f');
    key += folded;
    return key;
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

}  // namespace

void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners, std::vector<bool>* clashes) {
    const std::size_t sourceCount = static_cast<std::size_t>(sourceList.count());
    std::vector<FileEntry*> destEntries;
    destEntries.reserve(static_cast<std::size_t>(destList.count()));
    std::unordered_map<ExactKey, Candidates, ExactKeyHash> exactIndex;
    exactIndex.reserve(destEntries.capacity());
    destList.ResetCursor();
    while (FileEntry* b = destList.NextEntry()) {
        exactIndex[ExactKeyOf(*b)].positions.push_back(destEntries.size());
        destEntries.push_back(b);
    }

    // A destination entry that a source entry names exactly is kept for that entry; the others
    // are offered, in list order, to source entries whose name folds equal to theirs.
    std::unordered_map<std::string, Candidates> foldedIndex;
    if (!options.caseSensitive) {
        std::vector<bool> named(destEntries.size(), false);
        sourceList.ResetCursor();
        while (const FileEntry* a = sourceList.NextEntry()) {
            auto found = exactIndex.find(ExactKeyOf(*a));
            // Marked once, however often the name recurs.
            if (found != exactIndex.end() && !named[found->second.positions.front()]) {
                for (const std::size_t at : found->second.positions) {
                    named[at] = true;
                }
            }
        }
        for (std::size_t at = 0; at < destEntries.size(); ++at) {
            if (!named[at]) {
                const FileEntry& b = *destEntries[at];
                foldedIndex[FoldedKey(b, FoldLetterCase(b.name))].positions.push_back(at);
            }
        }
    }
    std::vector<bool> paired(destEntries.size(), false);

    // Per source position: its folded name (made when needed) and whether it holds a
    // destination entry.
    std::vector<std::string> folded(sourceCount);
    std::vector<bool> hasFolded(sourceCount, false);
    std::vector<bool> hasPartner(sourceCount, false);
    std::vector<std::size_t> keptPositions;  // the positions of the entries left to transfer
    bool anyUnpartnered = false;
    if (partners != nullptr) {
        partners->assign(sourceCount, std::string());
    }

    std::size_t sourcePosition = 0;
    sourceList.ResetCursor();
    while (FileEntry* a = sourceList.NextEntry()) {
        const std::size_t position = sourcePosition++;
        // Pairs `a` with the destination entry at `at`; true when `a` needs nothing more.
        auto pair = [&](std::size_t at) {
            const FileEntry& b = *destEntries[at];
            paired[at] = true;
            if (!hasPartner[position]) {
                hasPartner[position] = true;
                if (b.name != a->name) {
                    a->partnerName = b.name;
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
        auto pairFrom = [&](Candidates& candidates) {
            while (candidates.nextUnpaired < candidates.positions.size()) {
                if (pair(candidates.positions[candidates.nextUnpaired++])) {
                    return true;
                }
            }
            return false;
        };
        bool done = false;
        if (auto found = exactIndex.find(ExactKeyOf(*a)); found != exactIndex.end()) {
            done = pairFrom(found->second);
        }
        if (!done && !options.caseSensitive && !foldedIndex.empty()) {
            folded[position] = FoldLetterCase(a->name);
            hasFolded[position] = true;
            auto found = foldedIndex.find(FoldedKey(*a, folded[position]));
            done = found != foldedIndex.end() && pairFrom(found->second);
        }
        if (done) {
            sourceList.RemoveCurrent();
        } else {
            keptPositions.push_back(position);
            anyUnpartnered = anyUnpartnered || !hasPartner[position];
        }
    }

    // A target name is the partner's or the entry's own, and a partner's name folds as the
    // entry's. Among targets that fold to one name, the entry holding an existing destination
    // entry (known by the paired destination entries, as the source entries without a
    // difference have left their list), else the first listed, keeps it; every other one
    // without a partner is marked.
    std::vector<bool> marks(sourceCount, false);
    if (anyUnpartnered) {
        struct Group {
            bool held = false;   // a source entry holds a destination entry of this name
            bool taken = false;  // an earlier entry without partner creates it
        };
        // Keyed by views into `folded`, which is not resized from here on.
        std::unordered_map<std::string_view, Group> groups;
        groups.reserve(keptPositions.size());
        std::size_t kept = 0;
        sourceList.ResetCursor();
        while (const FileEntry* a = sourceList.NextEntry()) {
            const std::size_t position = keptPositions[kept++];
            if (!hasPartner[position]) {
                if (!hasFolded[position]) {
                    folded[position] = FoldLetterCase(a->name);
                }
                groups.try_emplace(folded[position]);
            }
        }
        for (std::size_t at = 0; at < destEntries.size(); ++at) {
            if (paired[at]) {
                auto found = groups.find(FoldLetterCase(destEntries[at]->name));
                if (found != groups.end()) {
                    found->second.held = true;
                }
            }
        }
        for (const std::size_t position : keptPositions) {
            if (!hasPartner[position]) {
                Group& group = groups[folded[position]];
                marks[position] = group.held || group.taken;
                group.taken = true;
            }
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

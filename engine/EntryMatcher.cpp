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

// The destination entries of one kind and name, in list order, and how many of them have
// already been paired (paired ones leave the list, so later source entries skip them).
struct Candidates {
    std::vector<int> positions;
    std::size_t nextUnpaired = 0;
};

}  // namespace

void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners) {
    std::vector<FileEntry*> destEntries;
    destEntries.reserve(static_cast<std::size_t>(destList.count()));
    std::unordered_map<std::string, Candidates> index;
    index.reserve(static_cast<std::size_t>(destList.count()));
    destList.ResetCursor();
    while (FileEntry* b = destList.NextEntry()) {
        index[PairingKey(*b, options.caseSensitive)].positions.push_back(
            static_cast<int>(destEntries.size()));
        destEntries.push_back(b);
    }
    std::vector<bool> paired(destEntries.size(), false);
    // A destination entry of the same kind and exactly the source entry's name is the one a copy
    // replaces, even when the pairing found another whose name differs only in letter case: on a
    // case-sensitive file system both can exist, and writing into the other would swap their
    // contents.
    std::unordered_set<std::string> exactNames;
    if (!options.caseSensitive) {
        exactNames.reserve(destEntries.size());
        for (const FileEntry* b : destEntries) {
            exactNames.insert(ExactKey(*b));
        }
    }

    if (partners != nullptr) {
        partners->assign(static_cast<std::size_t>(sourceList.count()), std::string());
    }
    std::size_t sourcePosition = 0;
    sourceList.ResetCursor();
    while (FileEntry* a = sourceList.NextEntry()) {
        const std::size_t position = sourcePosition++;
        auto found = index.find(PairingKey(*a, options.caseSensitive));
        if (found == index.end()) {
            continue;
        }
        Candidates& candidates = found->second;
        bool first = true;
        while (candidates.nextUnpaired < candidates.positions.size()) {
            const int at = candidates.positions[candidates.nextUnpaired++];
            const FileEntry& b = *destEntries[static_cast<std::size_t>(at)];
            paired[static_cast<std::size_t>(at)] = true;
            if (first) {
                first = false;
                if (b.name != a->name && exactNames.count(ExactKey(*a)) == 0) {
                    a->partnerName = b.name;
                    if (partners != nullptr) {
                        (*partners)[position] = b.name;
                    }
                }
            }
            const bool newer = a->lastWrite > b.lastWrite && !a->IsDirectory();
            const bool sizeDiffers = options.compareSize && a->size != b.size;
            if (!newer && !sizeDiffers) {
                sourceList.RemoveCurrent();
                break;
            }
        }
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

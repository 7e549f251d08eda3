#pragma once

#include <string>
#include <vector>

#include "engine/FileEntryList.h"

namespace vandrel {

struct MatchOptions {
    bool caseSensitive = false;
    bool compareSize = false;
};

// Pairs one source level with one destination level and removes from both lists every entry
// that needs no action. Afterwards sourceList holds the entries to transfer (no partner, or a
// file partner that is older, or, with compareSize, of another size) and destList the entries
// to delete (no partner). An entry pairs with a destination entry of the same kind whose name
// is equal (after folding letter case unless caseSensitive). A source entry that pairs with a
// difference goes on pairing with every further destination entry of its kind and name; one
// that pairs without a difference stops at that partner.
//
// The pairs and the lists left behind are those of comparing every source entry with every
// remaining destination entry in list order, found through an index in O(n).
//
// When names differ only in letter case, a copy replaces the destination partner under the
// partner's name and the descent enters the partner folder, so that such pairs behave on a
// case-sensitive file system as on Windows. FileEntry::partnerName and, when given, `partners`
// (one name per source position at the call) hold that partner's name; they stay empty when
// there is no partner, when the names are equal, or when the destination also holds an entry
// of the same kind and exactly the source entry's name, which is then the one replaced.
void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners = nullptr);

}  // namespace vandrel

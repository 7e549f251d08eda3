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
// When `partners` is given it receives, for each source position at the call, the name of the
// first destination partner (empty when there is none); a copy replaces that entry and the
// descent enters that folder, so that names differing only in letter case behave on a
// case-sensitive file system as on Windows.
void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners = nullptr);

}  // namespace vandrel

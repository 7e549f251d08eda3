#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileEntryList.h"
#include "engine/FileSystem.h"

namespace vandrel {

// Which write times of a paired file call for a copy.
enum class TimeRule {
    Newer,    // only a source in a later step than its copy
    Differs,  // a source in another step either way, so a source set back is followed
};

// True when the write times of a source file and its destination partner, compared in the
// destination's steps of `step` nanoseconds, call for a copy under `rule`.
bool TimesCallForCopy(const FileTime& source, const FileTime& dest, std::int64_t step,
                      TimeRule rule);

struct MatchOptions {
    bool caseSensitive = false;
    bool compareSize = false;
    // The destination's step in nanoseconds in which write times are compared (1 on ext4, 100
    // on NTFS, 2 s on FAT): a source file is newer when its time falls in a later step than the
    // destination's, so a change within the same second is seen and a copy kept at a coarser
    // step compares equal.
    std::int64_t timeStep = kNanosecondsPerSecond;
    TimeRule times = TimeRule::Newer;
};

// Pairs one source level with one destination level and removes from both lists every entry
// that needs no action. Afterwards sourceList holds the entries to transfer (no partner, or a
// file partner whose time calls for a copy, or, with compareSize, of another size) and destList the
// entries to delete (no partner).
//
// A source entry pairs with destination entries of its kind whose name is equal after folding
// letter case (unless caseSensitive): first the one of exactly its own name, then the others in
// list order. A destination entry that some other source entry names exactly is left to that
// entry, so on a case-sensitive disk `a` and `A` each keep their own partner whatever the
// listing order. A source entry that pairs with a difference goes on pairing with its further
// candidates (they are kept, not deleted); one that pairs without a difference stops there.
// The index makes this O(n) in the two lists' lengths, with a few bytes an entry beside the
// lists; names are folded only where a folded name is looked up.
//
// Each source entry targets one destination name, the one a copy writes and a descent enters:
// its first partner's (different only in letter case, so such pairs behave on a case-sensitive
// file system as on Windows) or, with no partner or an exact one, its own. Two source entries
// never target one existing destination entry. sourceList.PartnerName and, when given,
// `partners` (one per source position at the call) hold the first partner's name when it
// differs from the entry's own, else stay empty; the list keeps it also for the entries it
// removes.
//
// FileEntry::TargetClashes and, when given, `clashes` (one per source position) mark a source
// entry without partner whose target name folds equal to another source entry's target, where
// that other one holds an existing destination entry or comes earlier in the list. On a
// destination that folds letter case both names reach one entry, so a marked entry cannot be
// written there without overwriting the other.
void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners = nullptr,
                  std::vector<bool>* clashes = nullptr);

}  // namespace vandrel

#include "engine/EntryMatcher.h"

#include <functional>
#include <string_view>

#include "base/PathText.h"
#include "engine/TimeStep.h"

namespace vandrel {
namespace {

constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;

// This call's own marks on the two lists' entries.
constexpr std::uint32_t kPaired = kMarkScratch;            // destination: paired
constexpr std::uint32_t kNamed = kMarkScratch << 1;        // destination: a source entry's name
constexpr std::uint32_t kHasPartner = kMarkScratch << 2;   // source: holds a destination entry
constexpr std::uint32_t kNothingLeft = kMarkScratch << 3;  // source: paired without a difference
constexpr std::uint32_t kScratchMarks = kPaired | kNamed | kHasPartner | kNothingLeft;

// A name with its letter case folded, made only where it differs from the name: a name of
// ASCII letters is folded here (as every platform folds it), any other through the platform.
class Folding {
  public:
    std::string_view operator()(std::string_view name) {
        bool upper = false;
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                buffer_ = FoldLetterCase(name);
                return buffer_;
            }
            upper = upper || (byte >= 'A' && byte <= 'Z');
        }
        if (!upper) {
            return name;
        }
        buffer_.assign(name);
        for (char& c : buffer_) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + ('a' - 'A'));
            }
        }
        return buffer_;
    }

  private:
    std::string buffer_;
};

// Kind and name: an entry of the other kind is deleted, so it never stands in for a partner.
std::uint32_t HashOf(std::string_view name, bool directory) {
    std::uint64_t hash = std::hash<std::string_view>()(name);
    hash = (hash ^ (directory ? 1u : 0u)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(hash >> 32);
}

// An open-addressing table of listing positions, at most two thirds full, one slot a key. A
// slot holds its key's first unpaired position (or, when all are paired, the last); the key's
// further positions follow in list order through `next`, which exists only once a key recurs.
class PositionTable {
  public:
    PositionTable(std::size_t keys, std::size_t positions)
        : slots_(keys == 0 ? 0 : keys + keys / 2 + 1), positions_(positions) {}

    bool empty() const { return used_ == 0; }

    // The position of the slot holding the key for which `equal(position)` holds, or kNoPosition.
    template <typename Equal>
    std::uint32_t Find(std::uint32_t hash, const Equal& equal) const {
        if (slots_.empty()) {
            return kNoPosition;
        }
        for (std::size_t at = Start(hash);; at = at + 1 == slots_.size() ? 0 : at + 1) {
            const Slot& slot = slots_[at];
            if (slot.head == 0) {
                return kNoPosition;
            }
            if (slot.hash == hash && equal(slot.head - 1)) {
                return static_cast<std::uint32_t>(at);
            }
        }
    }

    // Puts `position` first among its key's positions; false when the key was not there yet.
    // Adding in reverse list order leaves each key's positions in list order.
    template <typename Equal>
    bool Prepend(std::uint32_t hash, std::uint32_t position, const Equal& equal) {
        std::size_t at = Start(hash);
        for (; slots_[at].head != 0; at = at + 1 == slots_.size() ? 0 : at + 1) {
            Slot& slot = slots_[at];
            if (slot.hash == hash && equal(slot.head - 1)) {
                if (next_.empty()) {
                    next_.assign(positions_, kNoPosition);
                }
                next_[position] = slot.head - 1;
                slot.head = position + 1;
                return true;
            }
        }
        slots_[at] = Slot{position + 1, hash};
        ++used_;
        return false;
    }

    std::uint32_t Head(std::uint32_t slot) const { return slots_[slot].head - 1; }
    void SetHead(std::uint32_t slot, std::uint32_t position) { slots_[slot].head = position + 1; }
    std::uint32_t Next(std::uint32_t position) const {
        return next_.empty() ? kNoPosition : next_[position];
    }

  private:
    struct Slot {
        std::uint32_t head = 0;  // position + 1; 0 for an empty slot
        std::uint32_t hash = 0;
    };

    std::size_t Start(std::uint32_t hash) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots_.size()) >> 32);
    }

    std::vector<Slot> slots_;
    std::size_t positions_;
    std::size_t used_ = 0;
    std::vector<std::uint32_t> next_;
};

std::size_t LiveCount(const DirectoryListing& listing) {
    std::size_t count = 0;
    for (const FileEntry& entry : listing) {
        count += entry.IsRemoved() ? 0 : 1;
    }
    return count;
}

// One call's state, shared by its phases: the two lists, the options and the folding buffers
// (a key folded by one is compared with names folded by the other).
struct Matching {
    FileEntryList& sourceList;
    FileEntryList& destList;
    DirectoryListing& source;
    DirectoryListing& dest;
    const MatchOptions& options;
    std::vector<std::string>* partners;
    Folding foldKey;
    Folding foldOther;
};

// Clears the marks an earlier call may have left, and sizes `partners`.
void ClearMarks(Matching& m, std::size_t sourceCount) {
    if (m.partners != nullptr) {
        m.partners->assign(sourceCount, std::string());
    }
    for (FileEntry& a : m.source) {
        a.marks &= ~(kScratchMarks | kMarkTargetClashes);
    }
    for (FileEntry& b : m.dest) {
        b.marks &= ~kScratchMarks;
    }
}

// The destination's entries by kind and exact name.
PositionTable IndexExactNames(const Matching& m) {
    const DirectoryListing& dest = m.dest;
    PositionTable exact(LiveCount(dest), dest.size());
    for (std::size_t at = dest.size(); at-- > 0;) {
        const FileEntry& b = dest[at];
        if (!b.IsRemoved()) {
            exact.Prepend(HashOf(b.name, b.IsDirectory()), static_cast<std::uint32_t>(at),
                          [&](std::uint32_t other) {
                              return dest[other].IsDirectory() == b.IsDirectory() &&
                                     dest[other].name == b.name;
                          });
        }
    }
    return exact;
}

std::uint32_t FindExact(const Matching& m, const PositionTable& exact, const FileEntry& a) {
    return exact.Find(HashOf(a.name, a.IsDirectory()), [&](std::uint32_t at) {
        return m.dest[at].IsDirectory() == a.IsDirectory() && m.dest[at].name == a.name;
    });
}

// A destination entry that a source entry names exactly is kept for that entry; the others
// are offered, in list order, to source entries whose name folds equal to theirs. Marks the
// named ones and returns how many are left (none when names are compared exactly).
std::size_t MarkNamedEntries(Matching& m, const PositionTable& exact) {
    std::size_t unnamed = 0;
    if (m.options.caseSensitive || exact.empty()) {
        return unnamed;
    }
    for (const FileEntry& a : m.source) {
        const std::uint32_t slot = a.IsRemoved() ? kNoPosition : FindExact(m, exact, a);
        // Marked once, however often the name recurs.
        if (slot != kNoPosition && (m.dest[exact.Head(slot)].marks & kNamed) == 0) {
            for (std::uint32_t at = exact.Head(slot); at != kNoPosition; at = exact.Next(at)) {
                m.dest[at].marks |= kNamed;
            }
        }
    }
    for (const FileEntry& b : m.dest) {
        unnamed += !b.IsRemoved() && (b.marks & kNamed) == 0 ? 1 : 0;
    }
    return unnamed;
}

// The destination entries left unnamed, by kind and folded name.
PositionTable IndexFoldedNames(Matching& m, std::size_t unnamed) {
    const DirectoryListing& dest = m.dest;
    PositionTable folded(unnamed, unnamed == 0 ? 0 : dest.size());
    for (std::size_t at = dest.size(); unnamed != 0 && at-- > 0;) {
        const FileEntry& b = dest[at];
        if (!b.IsRemoved() && (b.marks & kNamed) == 0) {
            const std::string_view key = m.foldKey(b.name);
            folded.Prepend(HashOf(key, b.IsDirectory()), static_cast<std::uint32_t>(at),
                           [&](std::uint32_t other) {
                               return dest[other].IsDirectory() == b.IsDirectory() &&
                                      m.foldOther(dest[other].name) == key;
                           });
        }
    }
    return folded;
}

// Pairs the source entry `a` (at `position` among the live ones) with the destination entry at
// `at`; true when `a` needs nothing more.
bool PairWith(Matching& m, FileEntry& a, std::size_t position, std::uint32_t at) {
    FileEntry& b = m.dest[at];
    b.marks |= kPaired;
    if ((a.marks & kHasPartner) == 0) {
        a.marks |= kHasPartner;
        if (b.name != a.name) {
            m.sourceList.SetPartnerName(a, b.name);
            if (m.partners != nullptr) {
                (*m.partners)[position] = b.name;
            }
        }
    }
    const bool timed = !a.IsDirectory() && TimesCallForCopy({a.lastWrite, a.lastWriteNanoseconds},
                                                            {b.lastWrite, b.lastWriteNanoseconds},
                                                            m.options.timeStep, m.options.times);
    const bool sizeDiffers = m.options.compareSize && a.size != b.size;
    return !timed && !sizeDiffers;
}

// Pairs `a` with the positions of one key until it needs nothing more. Each key's positions are
// taken from the front only, so paired ones are never visited again.
bool PairFrom(Matching& m, FileEntry& a, std::size_t position, PositionTable& table,
              std::uint32_t slot) {
    for (std::uint32_t at = table.Head(slot); (m.dest[at].marks & kPaired) == 0;) {
        const bool done = PairWith(m, a, position, at);
        const std::uint32_t next = table.Next(at);
        if (next == kNoPosition) {
            return done;
        }
        table.SetHead(slot, next);
        if (done) {
            return true;
        }
        at = next;
    }
    return false;
}

// Pairs every source entry, its exact name first, then the folded one. True when a source
// entry is left without any partner.
bool PairEntries(Matching& m, PositionTable& exact, PositionTable& folded) {
    bool anyUnpartnered = false;
    std::size_t position = 0;
    for (FileEntry& a : m.source) {
        if (a.IsRemoved()) {
            continue;
        }
        bool done = false;
        if (const std::uint32_t slot = FindExact(m, exact, a); slot != kNoPosition) {
            done = PairFrom(m, a, position, exact, slot);
        }
        if (!done && !folded.empty()) {
            const std::string_view key = m.foldKey(a.name);
            const std::uint32_t slot =
                folded.Find(HashOf(key, a.IsDirectory()), [&](std::uint32_t at) {
                    return m.dest[at].IsDirectory() == a.IsDirectory() &&
                           m.foldOther(m.dest[at].name) == key;
                });
            done = slot != kNoPosition && PairFrom(m, a, position, folded, slot);
        }
        if (done) {
            a.marks |= kNothingLeft;
        } else {
            anyUnpartnered = anyUnpartnered || (a.marks & kHasPartner) == 0;
        }
        ++position;
    }
    return anyUnpartnered;
}

// A target name is the partner's or the entry's own, and a partner's name folds as the
// entry's. Among targets that fold to one name, the entry holding an existing destination
// entry (known by the paired destination entries), else the first listed, keeps it; every
// other one without a partner is marked. The table holds the first entry without partner
// of each folded name.
void MarkTargetClashes(Matching& m) {
    DirectoryListing& source = m.source;
    auto unpartnered = [](const FileEntry& a) {
        return !a.IsRemoved() && (a.marks & (kHasPartner | kNothingLeft)) == 0;
    };
    std::size_t keys = 0;
    for (const FileEntry& a : source) {
        keys += unpartnered(a) ? 1 : 0;
    }
    PositionTable groups(keys, source.size());
    for (std::size_t at = 0; at < source.size(); ++at) {
        FileEntry& a = source[at];
        if (!unpartnered(a)) {
            continue;
        }
        const std::string_view key = m.foldKey(a.name);
        const std::uint32_t hash = HashOf(key, false);
        auto equal = [&](std::uint32_t other) { return m.foldOther(source[other].name) == key; };
        if (groups.Find(hash, equal) != kNoPosition) {
            a.marks |= kMarkTargetClashes;  // an earlier entry creates this name
        } else {
            groups.Prepend(hash, static_cast<std::uint32_t>(at), equal);
        }
    }
    for (const FileEntry& b : m.dest) {
        if (!b.IsRemoved() && (b.marks & kPaired) != 0) {
            const std::string_view key = m.foldKey(b.name);
            const std::uint32_t slot = groups.Find(HashOf(key, false), [&](std::uint32_t at) {
                return m.foldOther(source[at].name) == key;
            });
            if (slot != kNoPosition) {
                source[groups.Head(slot)].marks |= kMarkTargetClashes;
            }
        }
    }
}

// Removes the entries that need no action from both lists, hands out the clash marks and
// clears this call's own marks.
void RemoveMatched(Matching& m, std::size_t sourceCount, std::vector<bool>* clashes) {
    if (clashes != nullptr) {
        clashes->assign(sourceCount, false);
    }
    std::size_t position = 0;
    for (std::size_t at = 0; at < m.source.size(); ++at) {
        FileEntry& a = m.source[at];
        if (a.IsRemoved()) {
            continue;
        }
        if (clashes != nullptr) {
            (*clashes)[position] = a.TargetClashes();
        }
        ++position;
        const bool remove = (a.marks & kNothingLeft) != 0;
        a.marks &= ~kScratchMarks;
        if (remove) {
            m.sourceList.RemoveAt(at);
        }
    }
    for (std::size_t at = 0; at < m.dest.size(); ++at) {
        FileEntry& b = m.dest[at];
        const bool remove = !b.IsRemoved() && (b.marks & kPaired) != 0;
        b.marks &= ~kScratchMarks;
        if (remove) {
            m.destList.RemoveAt(at);
        }
    }
}

}  // namespace

bool TimesCallForCopy(const FileTime& source, const FileTime& dest, std::int64_t step,
                      TimeRule rule) {
    const TimeStepIndex from = StepOf(source.seconds, source.nanoseconds, step);
    const TimeStepIndex to = StepOf(dest.seconds, dest.nanoseconds, step);
    return rule == TimeRule::Differs ? from != to : from > to;
}

void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners, std::vector<bool>* clashes) {
    Matching m{sourceList, destList, sourceList.listing(), destList.listing(), options, partners,
               Folding(),  Folding()};
    const std::size_t sourceCount = LiveCount(m.source);
    ClearMarks(m, sourceCount);
    bool anyUnpartnered = false;
    {
        PositionTable exact = IndexExactNames(m);
        const std::size_t unnamed = MarkNamedEntries(m, exact);
        PositionTable folded = IndexFoldedNames(m, unnamed);
        anyUnpartnered = PairEntries(m, exact, folded);
    }
    if (anyUnpartnered) {
        MarkTargetClashes(m);
    }
    RemoveMatched(m, sourceCount, clashes);
}

}  // namespace vandrel

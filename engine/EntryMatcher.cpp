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

}  // namespace

void MatchEntries(FileEntryList& sourceList, FileEntryList& destList, const MatchOptions& options,
                  std::vector<std::string>* partners, std::vector<bool>* clashes) {
    DirectoryListing& source = sourceList.listing();
    DirectoryListing& dest = destList.listing();
    const std::size_t sourceCount = LiveCount(source);
    Folding foldKey;
    Folding foldOther;
    if (partners != nullptr) {
        partners->assign(sourceCount, std::string());
    }
    for (FileEntry& a : source) {
        a.marks &= ~(kScratchMarks | kMarkTargetClashes);
    }
    for (FileEntry& b : dest) {
        b.marks &= ~kScratchMarks;
    }

    bool anyUnpartnered = false;
    {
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
        auto findExact = [&](const FileEntry& a) {
            return exact.Find(HashOf(a.name, a.IsDirectory()), [&](std::uint32_t at) {
                return dest[at].IsDirectory() == a.IsDirectory() && dest[at].name == a.name;
            });
        };

        // A destination entry that a source entry names exactly is kept for that entry; the
        // others are offered, in list order, to source entries whose name folds equal to theirs.
        std::size_t unnamed = 0;
        if (!options.caseSensitive && !exact.empty()) {
            for (const FileEntry& a : source) {
                const std::uint32_t slot = a.IsRemoved() ? kNoPosition : findExact(a);
                // Marked once, however often the name recurs.
                if (slot != kNoPosition && (dest[exact.Head(slot)].marks & kNamed) == 0) {
                    for (std::uint32_t at = exact.Head(slot); at != kNoPosition;
                         at = exact.Next(at)) {
                        dest[at].marks |= kNamed;
                    }
                }
            }
            for (const FileEntry& b : dest) {
                unnamed += !b.IsRemoved() && (b.marks & kNamed) == 0 ? 1 : 0;
            }
        }
        PositionTable folded(unnamed, unnamed == 0 ? 0 : dest.size());
        for (std::size_t at = dest.size(); unnamed != 0 && at-- > 0;) {
            const FileEntry& b = dest[at];
            if (!b.IsRemoved() && (b.marks & kNamed) == 0) {
                const std::string_view key = foldKey(b.name);
                folded.Prepend(HashOf(key, b.IsDirectory()), static_cast<std::uint32_t>(at),
                               [&](std::uint32_t other) {
                                   return dest[other].IsDirectory() == b.IsDirectory() &&
                                          foldOther(dest[other].name) == key;
                               });
            }
        }

        std::size_t position = 0;
        for (FileEntry& a : source) {
            if (a.IsRemoved()) {
                continue;
            }
            // Pairs `a` with the destination entry at `at`; true when `a` needs nothing more.
            auto pair = [&](std::uint32_t at) {
                FileEntry& b = dest[at];
                b.marks |= kPaired;
                if ((a.marks & kHasPartner) == 0) {
                    a.marks |= kHasPartner;
                    if (b.name != a.name) {
                        sourceList.SetPartnerName(a, b.name);
                        if (partners != nullptr) {
                            (*partners)[position] = b.name;
                        }
                    }
                }
                const bool newer =
                    !a.IsDirectory() &&
                    StepOf(a.lastWrite, a.lastWriteNanoseconds, options.timeStep) >
                        StepOf(b.lastWrite, b.lastWriteNanoseconds, options.timeStep);
                const bool sizeDiffers = options.compareSize && a.size != b.size;
                return !newer && !sizeDiffers;
            };
            // Each key's positions are taken from the front only, so paired ones are never
            // visited again.
            auto pairFrom = [&](PositionTable& table, std::uint32_t slot) {
                for (std::uint32_t at = table.Head(slot); (dest[at].marks & kPaired) == 0;) {
                    const bool done = pair(at);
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
            };
            bool done = false;
            if (const std::uint32_t slot = findExact(a); slot != kNoPosition) {
                done = pairFrom(exact, slot);
            }
            if (!done && !folded.empty()) {
                const std::string_view key = foldKey(a.name);
                const std::uint32_t slot =
                    folded.Find(HashOf(key, a.IsDirectory()), [&](std::uint32_t at) {
                        return dest[at].IsDirectory() == a.IsDirectory() &&
                               foldOther(dest[at].name) == key;
                    });
                done = slot != kNoPosition && pairFrom(folded, slot);
            }
            if (done) {
                a.marks |= kNothingLeft;
            } else {
                anyUnpartnered = anyUnpartnered || (a.marks & kHasPartner) == 0;
            }
            ++position;
        }
    }

    // A target name is the partner's or the entry's own, and a partner's name folds as the
    // entry's. Among targets that fold to one name, the entry holding an existing destination
    // entry (known by the paired destination entries), else the first listed, keeps it; every
    // other one without a partner is marked. The table holds the first entry without partner
    // of each folded name.
    if (anyUnpartnered) {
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
            const std::string_view key = foldKey(a.name);
            const std::uint32_t hash = HashOf(key, false);
            auto equal = [&](std::uint32_t other) { return foldOther(source[other].name) == key; };
            if (groups.Find(hash, equal) != kNoPosition) {
                a.marks |= kMarkTargetClashes;  // an earlier entry creates this name
            } else {
                groups.Prepend(hash, static_cast<std::uint32_t>(at), equal);
            }
        }
        for (const FileEntry& b : dest) {
            if (!b.IsRemoved() && (b.marks & kPaired) != 0) {
                const std::string_view key = foldKey(b.name);
                const std::uint32_t slot = groups.Find(HashOf(key, false), [&](std::uint32_t at) {
                    return foldOther(source[at].name) == key;
                });
                if (slot != kNoPosition) {
                    source[groups.Head(slot)].marks |= kMarkTargetClashes;
                }
            }
        }
    }

    if (clashes != nullptr) {
        clashes->assign(sourceCount, false);
    }
    std::size_t position = 0;
    for (std::size_t at = 0; at < source.size(); ++at) {
        FileEntry& a = source[at];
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
            sourceList.RemoveAt(at);
        }
    }
    for (std::size_t at = 0; at < dest.size(); ++at) {
        FileEntry& b = dest[at];
        const bool remove = !b.IsRemoved() && (b.marks & kPaired) != 0;
        b.marks &= ~kScratchMarks;
        if (remove) {
            destList.RemoveAt(at);
        }
    }
}

}  // namespace vandrel

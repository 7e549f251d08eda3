/*
 * An open-addressing hash table over identities stored end to end in `text_`, each slot carrying
 * bits for the sides it was noted on. Note adds an identity or a side and Holds asks for one, both
 * through Find, which needs a power-of-two table with a free slot; Grow and the load check in Note
 * provide that. Nothing is removed, so a probe may stop at the first free slot.
 */
#include "engine/FolderIdentities.h"

#include <functional>

namespace vandrel {
namespace {

std::size_t HashOf(std::string_view identity) {
    return std::hash<std::string_view>()(identity);
}

std::uint8_t TagOf(std::size_t hash) {
    // The top byte, because the low bits already choose the slot and colliding entries tend to
    // share them.
    return static_cast<std::uint8_t>(hash >> (8 * sizeof(std::size_t) - 8));
}

}  // namespace

std::size_t FolderIdentities::Find(std::string_view identity, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint8_t tag = TagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.length == 0 || (slot.tag == tag && TextOf(slot) == identity)) {
            return at;
        }
    }
}

void FolderIdentities::Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
        if (slot.length != 0) {
            // Only the slots move; `text_` is untouched, so their offsets stay valid.
            slots_[Find(TextOf(slot), HashOf(TextOf(slot)))] = slot;
        }
    }
}

bool FolderIdentities::Note(std::string_view identity, Side side) {
    // Identities are a few dozen bytes (a device and an inode, a volume and a file id).
    if (identity.empty() || identity.size() > 0xFFFF) {
        return false;
    }
    // At most two thirds full, so a probe ends soon.
    if (3 * (count_ + 1) > 2 * slots_.size()) {
        // From 64 slots the 43rd identity doubles the table, as 3 * 43 = 129 exceeds 128. This
        // must come before Find, since growing would leave `slot` dangling.
        Grow();
    }
    const std::size_t hash = HashOf(identity);
    Slot& slot = slots_[Find(identity, hash)];
    if (slot.length == 0) {
        slot.at = static_cast<std::uint32_t>(text_.size());
        slot.length = static_cast<std::uint16_t>(identity.size());
        slot.tag = TagOf(hash);
        text_.append(identity);
        ++count_;
    }
    slot.sides |= side;
    return slot.sides == (kSource | kDestination);
}

bool FolderIdentities::Holds(std::string_view identity, Side side) const {
    if (identity.empty() || slots_.empty()) {
        // With no slots, Find's mask would wrap round and index nothing.
        return false;
    }
    const Slot& slot = slots_[Find(identity, HashOf(identity))];
    return slot.length != 0 && (slot.sides & side) != 0;
}

bool FolderIdentities::MeetsOtherSide(const FolderIdentities& other) const {
    for (const Slot& slot : slots_) {
        if (slot.length == 0) {
            continue;
        }
        if (((slot.sides & kSource) != 0 && other.Holds(TextOf(slot), kDestination)) ||
            ((slot.sides & kDestination) != 0 && other.Holds(TextOf(slot), kSource))) {
            return true;
        }
    }
    return false;
}

}  // namespace vandrel

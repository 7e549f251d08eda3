#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The identities (FileSystem::DirectoryIdentity) of the folders a plan lists or touches, each
// with the sides it was noted on. A plan of a hundred thousand folders notes two hundred
// thousand, so they sit in one text with a table of 8-byte slots instead of a node each.
class FolderIdentities {
  public:
    enum Side : std::uint8_t { kSource = 1, kDestination = 2 };

    // Notes `identity` (not empty) on `side`; true when it is noted on the other side as well.
    bool Note(std::string_view identity, Side side);
    // True when `identity` is noted on `side`.
    bool Holds(std::string_view identity, Side side) const;
    // True when an identity noted here on one side is noted in `other` on the other side.
    bool MeetsOtherSide(const FolderIdentities& other) const;
    std::size_t size() const { return count_; }

  private:
    struct Slot {
        std::uint32_t at = 0;      // where the identity starts in text_
        std::uint16_t length = 0;  // 0: the slot is free
        std::uint8_t sides = 0;
        std::uint8_t tag = 0;  // a byte of the hash, so most mismatches compare no text
    };
    static_assert(sizeof(Slot) == 8, "a slot stays small");

    std::string_view TextOf(const Slot& slot) const {
        return std::string_view(text_.data() + slot.at, slot.length);
    }
    // The slot holding `identity`, or the free one where it goes.
    std::size_t Find(std::string_view identity, std::size_t hash) const;
    void Grow();

    std::string text_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace vandrel

/*
 * Keeps a folder's entries in blocks reached by index arithmetic and copies their names into
 * separate character blocks. Add appends a block when the entry storage is full, finds the free
 * slot through Locate and has StoreName place the name. The counters and the free-name pointer
 * describe the blocks, so moving and clearing must change them together with the blocks.
 */
#include "engine/DirectoryListing.h"

#include <bit>
#include <cstring>
#include <utility>

namespace vandrel {

// The blocks change owner but stay where they are in memory, so entry references and names remain
// valid. The other listing's counters and nameFree_ are reset because they would still describe
// blocks it has given away; it ends up empty and can be filled again.
DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      nameBlocks_(std::move(other.nameBlocks_)),
      nameFree_(std::exchange(other.nameFree_, nullptr)),
      nameLeft_(std::exchange(other.nameLeft_, 0)),
      nextNameBlock_(std::exchange(other.nextNameBlock_, kFirstNameBlock)),
      vanished_(std::move(other.vanished_)) {
    other.blocks_.clear();
    other.nameBlocks_.clear();
    other.vanished_.clear();
}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    // Without this test a self-assignment would clear its own entries.
    if (this != &other) {
        Clear();
        blocks_ = std::move(other.blocks_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        nameBlocks_ = std::move(other.nameBlocks_);
        nameFree_ = std::exchange(other.nameFree_, nullptr);
        nameLeft_ = std::exchange(other.nameLeft_, 0);
        nextNameBlock_ = std::exchange(other.nextNameBlock_, kFirstNameBlock);
        vanished_ = std::move(other.vanished_);
        other.blocks_.clear();
        other.nameBlocks_.clear();
        other.vanished_.clear();
    }
    return *this;
}

DirectoryEntry* DirectoryListing::Locate(std::size_t index) const {
    std::size_t block = 0;
    std::size_t offset = 0;
    // Index 50 gives 50 / 16 + 1 = 4, of bit width 3, so block 2; that starts at 48, leaving
    // offset 2. The doubling blocks hold 16 * 511 = 8,176 entries, so index 13,000 lies 4,824 past
    // them: block 10, offset 728.
    if (index < kDoublingEntries) {
        // Block b starts at 16 * (2^b - 1).
        block = static_cast<std::size_t>(std::bit_width(index / kFirstBlock + 1)) - 1;
        offset = index - kFirstBlock * ((std::size_t{1} << block) - 1);
    } else {
        block = kDoublingBlocks + (index - kDoublingEntries) / kLargestBlock;
        offset = (index - kDoublingEntries) % kLargestBlock;
    }
    return blocks_[block].get() + offset;
}

std::string_view DirectoryListing::StoreName(std::string_view name) {
    if (name.empty()) {
        return {};
    }
    if (name.size() > nameLeft_) {
        if (name.size() > kLargestNameBlock / 2) {
            // A block of its own, so the current block's free part is not wasted.
            nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(name.size()));
            char* stored = nameBlocks_.back().get();
            std::memcpy(stored, name.data(), name.size());
            return {stored, name.size()};
        }
        std::size_t capacity = nextNameBlock_;
        // A first name of 300 bytes turns 256 into 512, and the next block will be 1,024. Names
        // reaching this point have at most 32 KiB, so doubling stops at 64 KiB or below.
        while (capacity < name.size()) {
            capacity *= 2;
        }
        nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity));
        nameFree_ = nameBlocks_.back().get();
        nameLeft_ = capacity;
        nextNameBlock_ = capacity < kLargestNameBlock ? capacity * 2 : kLargestNameBlock;
    }
    char* stored = nameFree_;
    std::memcpy(stored, name.data(), name.size());
    nameFree_ += name.size();
    nameLeft_ -= name.size();
    return {stored, name.size()};
}

DirectoryEntry& DirectoryListing::Add(std::string_view name, std::uint64_t size,
                                      std::int64_t lastWrite, std::uint32_t attributes,
                                      std::uint32_t lastWriteNanoseconds) {
    if (size_ == capacity_) {
        // The number of blocks so far is also the index of the one being added.
        const std::size_t capacity = BlockCapacity(blocks_.size());
        blocks_.push_back(std::make_unique<DirectoryEntry[]>(capacity));
        capacity_ += capacity;
    }
    DirectoryEntry& entry = *Locate(size_);
    entry.name = StoreName(name);
    entry.size = size;
    entry.lastWrite = lastWrite;
    entry.lastWriteNanoseconds = lastWriteNanoseconds;
    entry.attributes = attributes;
    entry.marks = 0;
    // Counted last, so an entry whose name could not be stored never becomes visible.
    ++size_;
    return entry;
}

void DirectoryListing::Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    nameBlocks_.clear();
    nameBlocks_.shrink_to_fit();
    size_ = 0;
    capacity_ = 0;
    nameFree_ = nullptr;
    nameLeft_ = 0;
    nextNameBlock_ = kFirstNameBlock;
    vanished_.clear();
    vanished_.shrink_to_fit();
}

}  // namespace vandrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Attribute bits as Windows reports them. The POSIX layer maps its file types onto the same
// bits: a directory is 0x10, every other entry carries archive 0x20, an entry whose owner lacks
// write permission also carries read-only 0x01, and a symbolic link carries 0x400, never 0x10.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
// What an attribute query returns when it fails; it reads as a directory.
inline constexpr std::uint32_t kAttributesInvalid = 0xFFFFFFFF;

// Marks that the passes over a listing keep on its entries. A listing fills in none.
inline constexpr std::uint32_t kMarkRemoved = 0x01;        // taken out of its FileEntryList
inline constexpr std::uint32_t kMarkTargetClashes = 0x02;  // see MatchEntries
inline constexpr std::uint32_t kMarkPartnerName = 0x04;    // its FileEntryList holds one
// Bits from here up are a single call's own and are clear again when it returns.
inline constexpr std::uint32_t kMarkScratch = 0x100;

// One entry of a directory search. Sizes are 64-bit and times 64-bit seconds with their
// nanoseconds, so files whose sizes differ by a multiple of 4 GiB differ, times after 2038
// compare correctly and a change within the same second is seen. Directories report size 0. The
// name points into the storage of the listing that holds it.
struct DirectoryEntry {
    std::string_view name;  // without folder part
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;              // whole seconds
    std::uint32_t lastWriteNanoseconds = 0;  // within the second
    std::uint32_t attributes = 0;            // bit 0x10 marks a directory
    std::uint32_t marks = 0;

    bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
    bool IsRemoved() const { return (marks & kMarkRemoved) != 0; }
    // Set by the matcher on a source entry without partner whose target name folds equal to
    // another source entry's (see MatchEntries).
    bool TargetClashes() const { return (marks & kMarkTargetClashes) != 0; }
};

// The entries of one folder in the order they were added, with their names. A folder of a
// million entries costs about 48 bytes an entry plus its name: entries sit in blocks that never
// move (16 entries, doubling up to 4,096, then 4,096 each) and names in blocks of up to 64 KiB,
// so growing never holds the old and the new storage at once, and an entry's address and name
// stay valid until the listing is cleared or destroyed.
class DirectoryListing {
  public:
    template <typename Entry>
    class Iterator;
    using iterator = Iterator<DirectoryEntry>;
    using const_iterator = Iterator<const DirectoryEntry>;

    DirectoryListing() = default;
    DirectoryListing(DirectoryListing&& other) noexcept;
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing() = default;

    // Appends an entry with a copy of `name`, marks clear.
    DirectoryEntry& Add(std::string_view name, std::uint64_t size, std::int64_t lastWrite,
                        std::uint32_t attributes, std::uint32_t lastWriteNanoseconds = 0);
    DirectoryEntry& Add(const DirectoryEntry& entry) {
        return Add(entry.name, entry.size, entry.lastWrite, entry.attributes,
                   entry.lastWriteNanoseconds);
    }
    // Drops every entry and gives the storage back.
    void Clear();

    // A name the folder's search returned that was gone before it could be queried (a program
    // saving by delete and create): not an entry, but the listing is not the whole folder, and
    // an entry of that name elsewhere must not be taken for one the folder lacks.
    void AddVanished(std::string_view name) { vanished_.emplace_back(name); }
    const std::vector<std::string>& Vanished() const { return vanished_; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    DirectoryEntry& operator[](std::size_t index) { return *Locate(index); }
    const DirectoryEntry& operator[](std::size_t index) const { return *Locate(index); }

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

  private:
    static constexpr std::size_t kFirstBlock = 16;
    static constexpr std::size_t kLargestBlock = 4096;
    static constexpr std::size_t kDoublingBlocks = 9;  // 16 .. 4,096, then 4,096 each
    static constexpr std::size_t kDoublingEntries = kFirstBlock * ((1u << kDoublingBlocks) - 1);
    static constexpr std::size_t kFirstNameBlock = 256;
    static constexpr std::size_t kLargestNameBlock = 64 * 1024;

    static std::size_t BlockCapacity(std::size_t block) {
        return block < kDoublingBlocks ? kFirstBlock << block : kLargestBlock;
    }
    DirectoryEntry* Locate(std::size_t index) const;
    std::string_view StoreName(std::string_view name);

    std::vector<std::unique_ptr<DirectoryEntry[]>> blocks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // entries the blocks hold
    std::vector<std::unique_ptr<char[]>> nameBlocks_;
    char* nameFree_ = nullptr;  // the free part of the current name block
    std::size_t nameLeft_ = 0;
    std::size_t nextNameBlock_ = kFirstNameBlock;
    std::vector<std::string> vanished_;

    template <typename Entry>
    friend class Iterator;
};

// Walks the entries in order, one block at a time.
template <typename Entry>
class DirectoryListing::Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DirectoryEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;

    Iterator() = default;
    Entry& operator*() const { return *at_; }
    Entry* operator->() const { return at_; }
    Iterator& operator++() {
        ++index_;
        if (++at_ == blockEnd_ && index_ < listing_->size_) {
            ++block_;
            at_ = listing_->blocks_[block_].get();
            blockEnd_ = at_ + BlockCapacity(block_);
        }
        return *this;
    }
    Iterator operator++(int) {
        Iterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

  private:
    friend class DirectoryListing;
    Iterator(const DirectoryListing* listing, std::size_t index)
        : listing_(listing), index_(index) {
        if (index_ < listing_->size_) {
            at_ = listing_->blocks_[0].get();
            blockEnd_ = at_ + BlockCapacity(0);
        }
    }

    const DirectoryListing* listing_ = nullptr;
    std::size_t index_ = 0;
    std::size_t block_ = 0;
    Entry* at_ = nullptr;
    Entry* blockEnd_ = nullptr;
};

inline DirectoryListing::iterator DirectoryListing::begin() {
    return iterator(this, 0);
}
inline DirectoryListing::iterator DirectoryListing::end() {
    return iterator(this, size_);
}
inline DirectoryListing::const_iterator DirectoryListing::begin() const {
    return const_iterator(this, 0);
}
inline DirectoryListing::const_iterator DirectoryListing::end() const {
    return const_iterator(this, size_);
}

}  // namespace vandrel

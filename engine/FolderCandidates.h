#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/DirectoryListing.h"
#include "engine/FileSystem.h"

namespace vandrel {

// Folders of one side that a plan has met without a partner anywhere in the run (destination
// folders it deletes, or source folders it creates), kept by a digest of their own entries so
// that a folder met later on the other side, in another parent, can be checked against the few
// of the same digest only. Bounded: past `limit` folders no more are kept, and those folders are
// deleted and copied as before.
class FolderCandidates {
  public:
    struct Candidate {
        std::size_t level = 0;  // the level whose folder holds (or, created, will hold) it
        std::string name;
        std::uint64_t digest = 0;
        // A destination folder's identity and own write time as planned.
        std::string identity;
        FileTime lastWrite;
        // A destination folder: what its planned deletion counted.
        std::uint64_t entries = 0;
        std::uint64_t files = 0;
        // A created folder: what the plan of its tree counts, once planned, and the candidates
        // (folders here, files in MoveCandidates) and moves its tree's plan made.
        std::uint64_t actions = 0;
        std::uint64_t bytes = 0;
        std::uint64_t copies = 0;
        bool planned = false;
        std::size_t foldersFirst = 0;
        std::size_t foldersEnd = 0;
        std::size_t filesFirst = 0;
        std::size_t filesEnd = 0;
        std::size_t movesFirst = 0;
        bool movesInside = false;
        bool taken = false;
    };

    explicit FolderCandidates(std::size_t limit) : limit_(limit) {}

    // The digest of a folder's own entries: names, kinds, and its files' sizes and write times
    // in steps of `step` nanoseconds (for a folder of folders alone, their write times). Two
    // folders whose entries are the same in that sense have the same digest; 0 for a folder
    // that cannot be told by its entries (empty, or not listed whole).
    static std::uint64_t Digest(const DirectoryListing& entries, std::int64_t step);

    // Keeps a candidate, its digest 0 when not known yet; false when the limit is reached.
    bool Add(Candidate candidate);
    // True when one kept from `first` up to `last` is taken.
    bool AnyTaken(std::size_t first, std::size_t last) const;
    // Marks those taken.
    void TakeRange(std::size_t first, std::size_t last);
    // Gives a candidate kept without a digest its digest.
    void SetDigest(std::size_t index, std::uint64_t digest);
    // The candidates not taken yet of this digest, in the order they were kept.
    std::vector<std::size_t> Find(std::uint64_t digest) const;
    Candidate& At(std::size_t index) { return candidates_[index]; }
    const Candidate& At(std::size_t index) const { return candidates_[index]; }
    bool Full() const { return candidates_.size() >= limit_; }
    bool Empty() const { return candidates_.empty(); }
    std::size_t Size() const { return candidates_.size(); }

  private:
    std::size_t limit_;
    std::vector<Candidate> candidates_;
    std::unordered_multimap<std::uint64_t, std::size_t> byDigest_;
};

}  // namespace vandrel

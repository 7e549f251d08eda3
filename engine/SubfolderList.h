#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The subfolders of one level that a walk still has to visit, in order: for each the source
// name, the destination name it is mirrored to, the destination name it is listed under while
// planning (a folder moved into place from its old name) and whether the level creates it.
// The names sit in one text with a 16-byte record each, so a level of a hundred thousand
// subfolders costs about their names and not a record of three strings each.
class SubfolderList {
  public:
    // Room for `count` subfolders whose names take `nameBytes` together.
    void Reserve(std::size_t count, std::size_t nameBytes);
    // `destName` empty or equal to `sourceName`: the same name; `planDestName` empty: listed
    // under the destination name.
    void Add(std::string_view sourceName, std::string_view destName, std::string_view planDestName,
             bool destCreated);

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    std::string_view SourceName(std::size_t index) const;
    std::string_view DestName(std::size_t index) const;
    // Empty when the folder is listed under its destination name.
    std::string_view PlanDestName(std::size_t index) const;
    bool DestCreated(std::size_t index) const { return records_[index].destCreated != 0; }

  private:
    struct Record {
        std::uint64_t at = 0;  // where its names start in text_
        std::uint16_t sourceLength = 0;
        std::uint16_t destLength = 0;  // 0: the source name
        std::uint16_t planLength = 0;  // 0: listed under the destination name
        std::uint16_t destCreated = 0;
    };
    static_assert(sizeof(Record) == 16, "a record stays small");

    std::string text_;
    std::vector<Record> records_;
};

}  // namespace vandrel

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/FileHandle.h"

namespace vandrel {

// An unnamed scratch file in the user's temporary folder for data too large to keep in memory:
// no other process can open it by name, and it is gone when it closes, even after a crash.
// Written by appending, read back by offset.
class SpoolFile {
  public:
    SpoolFile() = default;
    SpoolFile(SpoolFile&&) noexcept = default;
    SpoolFile& operator=(SpoolFile&&) noexcept = default;
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Creates the file ($TMPDIR or /tmp; %TEMP% on Windows); false when none can be made.
    bool Open();
    bool IsOpen() const { return file_.IsOpen(); }
    // Appends `size` bytes; `offset` receives where they start. False when not all of them
    // were written (a full disk): the file keeps its earlier contents and its size.
    bool Append(const void* data, std::size_t size, std::uint64_t& offset);
    // Reads exactly `size` bytes at `offset`; false when they are not all there.
    bool Read(std::uint64_t offset, void* data, std::size_t size) const;

  private:
    // Writes `size` bytes from `data` at `offset`, or reads them into it: all of them, or false.
    // The platform's part, beside Open.
    static bool TransferAt(const FileHandle& file, bool write, char* data, std::size_t size,
                           std::uint64_t offset);

    FileHandle file_;
    std::uint64_t size_ = 0;
};

}  // namespace vandrel

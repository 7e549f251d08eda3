#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/FileError.h"

namespace vandrel {

// A text file written piece by piece (the report), stored the way DecodeStoredText reads it.
// Only a regular file is opened (a FIFO or a device is refused, without waiting on it). While
// it is open other programs may read it but not write it. POSIX writes UTF-8 as given.
// Windows appends in the encoding the file already has; a new or ASCII-only file starts in the
// ANSI code page, and when a piece comes that the code page cannot hold, the file turns into
// UTF-8 with a BOM before the piece is written: its text so far goes to a new file beside it,
// which then replaces it, so a failure at any moment leaves the old file whole.
class StoredTextFile {
  public:
    StoredTextFile() = default;
    StoredTextFile(const StoredTextFile&) = delete;
    StoredTextFile& operator=(const StoredTextFile&) = delete;
    ~StoredTextFile() { Close(); }

    // What opening does to what the file holds: emptied first, or kept and written after.
    enum class Existing { Truncate, Keep };

    // Opens the file for writing at its end, created when missing. False when it cannot be
    // opened.
    bool Open(const std::string& path, Existing existing);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends UTF-8 text; false when writing failed.
    bool Write(std::string_view text);
    // Hands what was written so far to the system, so other programs read it; false on failure.
    bool Flush();
    // False when the close (the last flush) failed.
    bool Close();
    // How many times the turn into UTF-8 has put a new file in the path's place, over this
    // object's life: whoever follows the file by its identity looks again after a change.
    unsigned Replacements() const { return replacements_; }
    // The failing step and native code of the last call that returned false (Refused for a
    // file that is no regular file); ok before any failure.
    const FileError& Error() const { return error_; }

  private:
    enum class Encoding { Ansi, Utf8 };

    // Windows: turns the file into UTF-8 with a BOM through a new file beside it.
    FileError ConvertToUtf8();

    std::FILE* file_ = nullptr;
    std::string path_;
    Encoding encoding_ = Encoding::Utf8;
    unsigned replacements_ = 0;
    FileError error_;
};

}  // namespace vandrel

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/FileIo.h"

namespace vandrel {

// A private settings file (INI) held in memory, read and changed by the rules of the Windows
// private-profile functions that stored files rely on:
// - section and key names are compared without regard to ASCII letter case; the first
//   occurrence of a duplicated section or key is the one read and written;
// - white space around section names, keys and values is ignored; a value in matching single
//   or double quotes reads without them;
// - a line starting with ';' is a comment; a line without '=' is not a key;
// - CR LF, LF and a lone CR each end a line, so no value read ever holds a line break and
//   whatever loads can be saved again; a leading UTF-8 byte-order mark is ignored.
// A write replaces the key's line, or adds the key after the last key of its section, or adds
// the section at the end of the file; every other line keeps its bytes, line end included.
// Lines it writes end in CR LF.
class PrivateProfileFile {
  public:
    PrivateProfileFile() = default;
    explicit PrivateProfileFile(std::string_view bytes);

    // The value of `key` in `section`, or `fallback` when there is none.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    // The leading signed decimal number of the value (white space before it allowed), clamped
    // to the range of int; `fallback` when the key is missing or its value has no digits.
    int ReadInt(std::string_view section, std::string_view key, int fallback) const;

    // Sets `key` in `section` to `value`. False with a reason in `error`, and nothing changed,
    // when the value cannot be stored on one line (CR or LF in it) or a name is not usable.
    // A value that would not read back as itself (white space at either end, or enclosed in
    // matching quotes) is written in double quotes.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     std::string& error);
    bool WriteInt(std::string_view section, std::string_view key, int value, std::string& error);

    // The file's bytes as they stand.
    std::string Bytes() const;

    // Every n, in ascending order, for which a section named by the decimal text of n (no
    // leading zeros) is present.
    std::vector<long long> NumberedSections() const;

    // Reads the file at `path`: Missing leaves this empty; Failed leaves it empty and says why
    // (see ReadWholeFile).
    ReadStatus Load(const std::string& path, std::string& error, FileError& cause);
    // Replaces the file at `path` atomically with Bytes(), stored in the form the loaded file
    // had (see EncodeStoredText); see ReplaceFileContents.
    bool Save(const std::string& path, std::string& error, FileError& cause,
              const SinkFilter& filter = {}) const;

  private:
    struct Line {
        std::string text;    // without its line end
        std::string ending;  // "\r\n", "\n", "\r" or "" (the last line without a line end)
    };
    struct Section {
        std::size_t header = 0;   // line of the section's header
        std::size_t lastKey = 0;  // line of its last key, or its header when it has none
        std::unordered_map<std::string, std::size_t> keys;  // folded key -> line of the first
    };

    void BuildIndex();
    const Section* FindSection(std::string_view section) const;
    // Puts a new line before line `at` (`at` may be the end of the file) and keeps the index.
    void InsertLine(std::size_t at, std::string text);
    void IndexLine(std::size_t at);

    std::vector<Line> lines_;
    // folded section name -> the first section of that name
    std::unordered_map<std::string, Section> sections_;
    // The section a line added at the end of the file falls into: folded name, or none before
    // the first header or inside a repeated section.
    std::optional<std::string> tailSection_;
    TextForm form_ = TextForm::Native;
};

}  // namespace vandrel

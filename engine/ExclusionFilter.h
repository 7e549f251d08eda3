#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

enum class LetterCase { Sensitive, Folded };
enum class EntryKind { File, Directory };

// How many entries one pattern left out of a run's plan: source entries not mirrored and
// destination entries kept (or, when excluded entries are deleted, deleted).
struct ExclusionCount {
    std::string pattern;
    std::uint64_t source = 0;
    std::uint64_t destination = 0;
};

// The exclusion patterns of a run, compiled once. A pattern without '/' matches an entry's
// name at any depth; one with '/' matches the path relative to the top folders; a trailing '/'
// matches folders only. '*' and '?' stop at '/', "**" spans levels, "[...]" is a set
// ('!' or '^' negates, "a-z" a range). Matching allocates nothing for names of ASCII text.
class ExclusionFilter {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    ExclusionFilter() = default;
    // Empty lines and lines of blanks are passed over; surrounding blanks are kept, as names
    // may hold them.
    ExclusionFilter(const std::vector<std::string>& patterns, LetterCase letterCase);

    bool Empty() const { return patterns_.empty(); }
    std::size_t Size() const { return patterns_.size(); }
    // The pattern as given.
    const std::string& Text(std::size_t index) const { return patterns_[index].text; }
    // True when some pattern matches a path: only then is a folder's path needed.
    bool MatchesPaths() const { return hasPathPatterns_; }

    // The folder path a level's entries are matched below: `relative` ('/' between names,
    // empty at the top) as Match expects it.
    std::string PrepareFolder(std::string_view relative) const;
    // The first pattern that leaves out the entry `name` in the folder PrepareFolder made
    // `folder` of, or kNone.
    std::size_t Match(std::string_view folder, std::string_view name, EntryKind kind) const;

    // The folders that a file system, an operating system or a NAS owns on the destination:
    // never paired, deleted or reported. `atTop` is the destination's top folder.
    // The program's own folder at the destination's top (`.vandrel`) is one of them.
    static bool IsProtected(std::string_view name, bool atTop);
    // `.vandrel` in any letter case: on a disk that folds it, any of them is that folder.
    static bool IsOwnFolder(std::string_view name);

    // `path` (a level's path text below `top`, in native separators, ending in one) as a
    // folder path for PrepareFolder, below `base`.
    static std::string RelativeFolder(std::string_view base, std::string_view top,
                                      std::string_view path);

    // The lines of a pattern file: one pattern a line, '#' starting a comment line, CR LF or LF.
    static std::vector<std::string> ParseLines(std::string_view text);

  private:
    enum class Shape { Literal, Prefix, Suffix, Glob };
    struct Pattern {
        std::string text;      // as given
        std::string compiled;  // without its trailing '/', folded when names fold
        std::string last;      // a path pattern's last level, for a quick test of the name
        Shape shape = Shape::Glob;
        bool path = false;
        bool directoriesOnly = false;
        bool lastIsPlain = false;  // `last` holds no "**": the name must match it
    };

    bool Matches(const Pattern& pattern, std::string_view folder, std::string_view name) const;

    std::vector<Pattern> patterns_;
    LetterCase letterCase_ = LetterCase::Sensitive;
    bool hasPathPatterns_ = false;
};

}  // namespace vandrel

/*
 * Turns exclusion patterns into prepared forms once, then tests entry names and paths against them
 * and answers with the index of the first pattern that matches. Text from a pattern file can go
 * through ParseLines to the constructor; a level's path goes through RelativeFolder and
 * PrepareFolder, and the result is the folder that Match expects. Both sides of a comparison must
 * be in the same form: '/' between levels and, when letter case folds, already folded apart from
 * ASCII capitals, which are lowered as they are read. Simple name patterns are settled by plain
 * comparison, while the rest go to the recursive Glob. The tests for protected folders stand apart
 * and use no pattern.
 */
#include "engine/ExclusionFilter.h"

#include <array>

#include "base/PathText.h"

namespace vandrel {
namespace {

// Changes A to Z only and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// An unclosed '[' counts too: such a pattern goes to Glob, which then reads the '[' as an ordinary
// character.
bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?[") != std::string::npos;
}

// The folder's path, a '/' and the name, read as one text without putting it together.
struct Subject {
    std::string_view folder;
    std::string_view name;
    bool fold;

    // The separator counts only below a folder: "src" and "a.c" give 3 + 1 + 3 = 7, an empty
    // folder and "a.c" give 3.
    std::size_t Size() const {
        return folder.empty() ? name.size() : folder.size() + 1 + name.size();
    }
    // With "src" and "a.c", index 3 is the '/' and index 4 is name[0]. The index must be below
    // Size().
    char At(std::size_t i) const {
        char c;
        if (folder.empty()) {
            c = name[i];
        } else if (i < folder.size()) {
            c = folder[i];
        } else if (i == folder.size()) {
            c = '/';
        } else {
            c = name[i - folder.size() - 1];
        }
        // Lowers ASCII only, so a folder or name with other characters must have been folded
        // before it gets here.
        return fold ? LowerAscii(c) : c;
    }
};

// The length of the UTF-8 character starting with `lead`; 1 for a byte that starts none.
std::size_t CharLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

// The character at `at` of `text` as a number (its bytes, which order as the code points do).
template <typename Text>
std::uint32_t CharAt(const Text& text, std::size_t size, std::size_t at, std::size_t& length) {
    length = CharLength(static_cast<unsigned char>(text(at)));
    // A character cut off by the end of the text is read as a single byte, so the loop below stays
    // inside the text.
    if (at + length > size) {
        length = 1;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        value = (value << 8) | static_cast<unsigned char>(text(at + i));
    }
    return value;
}

// A set "[...]" at `at` (just past the '['): whether `c` is in it, and where the pattern goes
// on. False when the set is not closed: the '[' is then an ordinary character.
bool MatchSet(std::string_view pattern, std::size_t at, std::uint32_t c, bool& in,
              std::size_t& end) {
    auto byte = [pattern](std::size_t i) { return pattern[i]; };
    bool negate = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negate = true;
        ++at;
    }
    bool found = false;
    bool first = true;
    // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        std::size_t length = 0;
        const std::uint32_t low = CharAt(byte, pattern.size(), at, length);
        at += length;
        std::uint32_t high = low;
        // A '-' right before the closing ']' is a member itself, so "[a-]" holds 'a' and '-'.
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            high = CharAt(byte, pattern.size(), at + 1, length);
            at += 1 + length;
        }
        // Both ends belong to the range, and a single character is a range with low equal to high.
        // A reversed range such as "[c-a]" holds nothing.
        if (c >= low && c <= high) {
            found = true;
        }
    }
    if (at >= pattern.size()) {
        return false;
    }
    in = found != negate;
    end = at + 1;
    return true;
}

// True when the pattern from `p` on matches the whole rest of the subject from `s` on, not just a
// part of it. Ordinary characters advance both positions in the loop; a star tries each possible
// end by recursion and returns the outcome.
bool Glob(std::string_view pattern, std::size_t p, const Subject& subject, std::size_t s) {
    const std::size_t size = subject.Size();
    auto at = [&subject](std::size_t i) { return subject.At(i); };
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            if (p + 1 < pattern.size() && pattern[p + 1] == '*') {
                const std::size_t rest = p + 2;
                // "a/**/b" also matches "a/b".
                if (rest < pattern.size() && pattern[rest] == '/' &&
                    Glob(pattern, rest + 1, subject, s)) {
                    return true;
                }
                // `k` may equal `size`, so "**" can also take nothing or everything that is left;
                // '/' does not stop it.
                for (std::size_t k = s; k <= size; ++k) {
                    if (Glob(pattern, rest, subject, k)) {
                        return true;
                    }
                }
                return false;
            }
            for (std::size_t k = s; k <= size; ++k) {
                if (Glob(pattern, p + 1, subject, k)) {
                    return true;
                }
                if (k < size && at(k) == '/') {
                    break;
                }
            }
            return false;
        }
        // Stars are handled above, so "abc*" still matches "abc"; anything else in the pattern
        // needs a character here.
        if (s >= size) {
            return false;
        }
        if (c == '?') {
            if (at(s) == '/') {
                return false;
            }
            std::size_t length = 0;
            (void)CharAt(at, size, s, length);
            // Steps over a whole UTF-8 character, so one '?' covers a letter of two or more bytes.
            s += length;
            ++p;
            continue;
        }
        if (c == '[') {
            std::size_t length = 0;
            const std::uint32_t ch = CharAt(at, size, s, length);
            bool in = false;
            std::size_t end = 0;
            if (MatchSet(pattern, p + 1, ch, in, end)) {
                // A negated set would take '/' as well, so it is refused here to keep a set within
                // one level.
                if (!in || ch == '/') {
                    return false;
                }
                s += length;
                p = end;
                continue;
            }
        }
        if (at(s) != c) {
            return false;
        }
        ++s;
        ++p;
    }
    return s == size;
}

// Lowers only the name; the pattern was folded when it was compiled.
bool EqualFolded(std::string_view pattern, std::string_view name, bool fold) {
    if (pattern.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((fold ? LowerAscii(name[i]) : name[i]) != pattern[i]) {
            return false;
        }
    }
    return true;
}

// IsProtected compares these exactly, letter case included, which is why the recycle bin is listed
// in two spellings.
constexpr std::array<std::string_view, 7> kProtectedAtTop = {"System Volume Information",
                                                             "$RECYCLE.BIN",
                                                             "$Recycle.Bin",
                                                             "RECYCLER",
                                                             "lost+found",
                                                             "#recycle",
                                                             "@Recycle"};

}  // namespace

// Patterns passed over get no index, so the indexes of Match and Text count the kept patterns, not
// positions in `patterns`.
ExclusionFilter::ExclusionFilter(const std::vector<std::string>& patterns, LetterCase letterCase)
    : letterCase_(letterCase) {
    for (const std::string& text : patterns) {
        if (text.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::string compiled = text;
        // Elsewhere a backslash is an ordinary character of a name and must stay.
        if (kPathSeparator == '\\') {
            for (char& c : compiled) {
                if (c == '\\') {
                    c = '/';
                }
            }
        }
        Pattern pattern;
        pattern.text = text;
        // Removed before the search for '/' below, so "build/" remains a name pattern that matches
        // folders at any depth.
        if (!compiled.empty() && compiled.back() == '/') {
            pattern.directoriesOnly = true;
            compiled.pop_back();
        }
        // "/build" becomes "build" tested against the whole path: it matches at the top, while
        // "src/build" fails.
        if (!compiled.empty() && compiled.front() == '/') {
            compiled.erase(0, 1);
            pattern.path = true;  // anchored at the top
        }
        if (compiled.empty()) {
            continue;
        }
        if (compiled.find('/') != std::string::npos) {
            pattern.path = true;
        }
        if (letterCase_ == LetterCase::Folded) {
            compiled = FoldLetterCase(compiled);
        }
        if (pattern.path) {
            // Without a '/', rfind gives npos and adding 1 wraps to 0, so the whole text is the
            // last level.
            pattern.last = compiled.substr(compiled.rfind('/') + 1);
            // "/a**b" matches "ax/yb" although the name "yb" does not match "a**b", so the name
            // alone cannot rule such a pattern out.
            pattern.lastIsPlain = pattern.last.find("**") == std::string::npos;
            hasPathPatterns_ = true;
        } else {
            const std::string_view body(compiled);
            if (!HasWildcard(body)) {
                // Examples of the shapes: "core" is Literal, "core*" Prefix, "*.tmp" Suffix. A
                // lone "*" or a pattern like "a*b" keeps the default, Glob.
                pattern.shape = Shape::Literal;
            } else if (body.size() > 1 && body.back() == '*' &&
                       !HasWildcard(body.substr(0, body.size() - 1))) {
                pattern.shape = Shape::Prefix;
                // `body` views `compiled`, so it must not be read after this change.
                compiled.pop_back();
            } else if (body.size() > 1 && body.front() == '*' && !HasWildcard(body.substr(1))) {
                pattern.shape = Shape::Suffix;
                compiled.erase(0, 1);
            }
        }
        pattern.compiled = std::move(compiled);
        patterns_.push_back(std::move(pattern));
    }
}

std::string ExclusionFilter::PrepareFolder(std::string_view relative) const {
    if (letterCase_ == LetterCase::Folded && !IsAscii(relative)) {
        return FoldLetterCase(relative);
    }
    std::string folder(relative);
    if (letterCase_ == LetterCase::Folded) {
        for (char& c : folder) {
            c = LowerAscii(c);
        }
    }
    return folder;
}

bool ExclusionFilter::Matches(const Pattern& pattern, std::string_view folder,
                              std::string_view name) const {
    const bool fold = letterCase_ == LetterCase::Folded;
    const std::string_view compiled = pattern.compiled;
    if (pattern.path) {
        // Tests the name first, which turns most entries away without walking the folder's path
        // again for each of them.
        if (pattern.lastIsPlain && !Glob(pattern.last, 0, Subject{{}, name, fold}, 0)) {
            return false;
        }
        return Glob(compiled, 0, Subject{folder, name, fold}, 0);
    }
    switch (pattern.shape) {
        case Shape::Literal:
            return EqualFolded(compiled, name, fold);
        case Shape::Prefix:
            return name.size() >= compiled.size() &&
                   EqualFolded(compiled, name.substr(0, compiled.size()), fold);
        case Shape::Suffix:
            return name.size() >= compiled.size() &&
                   EqualFolded(compiled, name.substr(name.size() - compiled.size()), fold);
        case Shape::Glob:
            break;
    }
    return Glob(compiled, 0, Subject{{}, name, fold}, 0);
}

// Order matters: with several matching patterns the earliest gets the entry. `folder` must come
// from PrepareFolder, as only the name is folded here.
std::size_t ExclusionFilter::Match(std::string_view folder, std::string_view name,
                                   EntryKind kind) const {
    if (patterns_.empty()) {
        return kNone;
    }
    // Names of other text are folded whole by the platform's rule; ASCII ones as they are read.
    std::string folded;
    if (letterCase_ == LetterCase::Folded && !IsAscii(name)) {
        folded = FoldLetterCase(name);
        // `name` now views `folded`, which therefore has to live until the loop ends.
        name = folded;
    }
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const Pattern& pattern = patterns_[i];
        if (pattern.directoriesOnly && kind != EntryKind::Directory) {
            continue;
        }
        if (Matches(pattern, folder, name)) {
            return i;
        }
    }
    return kNone;
}

bool ExclusionFilter::IsOwnFolder(std::string_view name) {
    constexpr std::string_view kOwn = ".vandrel";
    if (name.size() != kOwn.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c =
            name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != kOwn[i]) {
            return false;
        }
    }
    return true;
}

// "@eaDir" is protected at every depth, the others only at the top, where they would sit.
bool ExclusionFilter::IsProtected(std::string_view name, bool atTop) {
    if (name == "@eaDir") {
        return true;
    }
    if (!atTop) {
        return false;
    }
    if (IsOwnFolder(name)) {
        return true;
    }
    for (const std::string_view owned : kProtectedAtTop) {
        if (name == owned) {
            return true;
        }
    }
    // Something must follow the dash: ".Trash-1000" is protected, a bare ".Trash-" is not.
    return name.size() > 7 && name.substr(0, 7) == ".Trash-";
}

// Cuts `top` off by its length without comparing the text, so `path` must begin with it. Base
// "sub", top "/dst/" and path "/dst/a/b/" give "sub/a/b"; the top itself gives just "sub".
std::string ExclusionFilter::RelativeFolder(std::string_view base, std::string_view top,
                                            std::string_view path) {
    std::string relative(base);
    if (path.size() <= top.size()) {
        return relative;
    }
    std::string_view below = path.substr(top.size());
    // Subject adds its own '/' before the name, so one left here would double it and no path
    // pattern would fit.
    while (!below.empty() && below.back() == kPathSeparator) {
        below.remove_suffix(1);
    }
    if (below.empty()) {
        return relative;
    }
    if (!relative.empty()) {
        relative.push_back('/');
    }
    for (const char c : below) {
        relative.push_back(c == kPathSeparator ? '/' : c);
    }
    return relative;
}

std::vector<std::string> ExclusionFilter::ParseLines(std::string_view text) {
    // A UTF-8 byte order mark would otherwise become part of the first pattern.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On a last line without a line feed `end` is npos, and substr then takes all that is
        // left.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // '#' opens a comment only as the very first character. A name that starts with one can be
        // written as "[#]name".
        if (line.empty() || line.front() == '#' ||
            line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace vandrel

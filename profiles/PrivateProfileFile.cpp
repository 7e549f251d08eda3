/*
 * Keeps an INI file as a list of lines with their original endings, so that an edit leaves every
 * other line as it was. An index beside the list maps folded section and key names to line
 * numbers; reads look a line up there and parse it again, and writes change or insert a line and
 * then bring the index up to date. Load and Save convert between the stored text form and the
 * UTF-8 used here, and the form found by Load is the one Save writes.
 */
#include "profiles/PrivateProfileFile.h"

#include <algorithm>
#include <climits>

namespace vandrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The white space the Windows functions trim: the C locale's, and Ctrl-Z.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Folds ASCII letters only. The bytes of other UTF-8 characters stay as they are, so names that
// differ in the case of an accented letter are different names.
std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

std::string_view Unquote(std::string_view value) {
    // The size test keeps a lone quote from serving as both ends. Only one pair comes off, and
    // both ends must be the same character.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The text to store so that the value reads back unchanged.
std::string Encode(std::string_view value) {
    // Reading trims the value and strips one pair of quotes, so a value that either step would
    // change gets an outer pair: "x" with its own quotes is stored as ""x"" and reads back as "x".
    const bool needsQuotes =
        (!value.empty() && (IsSpace(value.front()) || IsSpace(value.back()))) ||
        Unquote(value).size() != value.size();
    return needsQuotes ? "\"" + std::string(value) + "\"" : std::string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The views point into the text given to Classify and are valid only until that line is changed or
// moved.
struct ParsedLine {
    enum class Kind { Other, Header, Key };
    Kind kind = Kind::Other;
    std::string_view name;   // section name or key, trimmed
    std::string_view value;  // trimmed, quotes still on
};

ParsedLine Classify(std::string_view text, bool firstLine) {
    // The mark is skipped for parsing only; it stays in the stored line and is written out again.
    if (firstLine && text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    text = Trim(text);
    ParsedLine parsed;
    if (text.empty() || text.front() == ';') {
        return parsed;
    }
    if (text.front() == '[') {
        // The last bracket closes the name: "[a]b]" names the section "a]b", and text after that
        // bracket is ignored. Without a closing bracket the line can still be a key.
        const std::size_t close = text.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            parsed.kind = ParsedLine::Kind::Header;
            parsed.name = Trim(text.substr(1, close - 1));
            return parsed;
        }
    }
    // The first equals sign splits the line, so "k=a=b" has the value "a=b".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return parsed;
    }
    parsed.name = Trim(text.substr(0, equals));
    if (parsed.name.empty()) {
        return parsed;
    }
    parsed.kind = ParsedLine::Kind::Key;
    parsed.value = Trim(text.substr(equals + 1));
    return parsed;
}

// A name with outer white space is refused because parsing would trim it, and it would not be
// found under the same spelling.
bool IsUsableName(std::string_view name) {
    return !name.empty() && !HasLineBreak(name) && Trim(name).size() == name.size();
}

}  // namespace

PrivateProfileFile::PrivateProfileFile(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        Line line;
        if (end == std::string_view::npos) {
            line.text = std::string(bytes);
            bytes = {};
        } else {
            // A CR LF pair is one ending, while a lone CR or LF also ends a line. Each ending is
            // kept as found, which lets Bytes() return the input unchanged.
            const std::size_t length = bytes.substr(end, 2) == "\r\n" ? 2 : 1;
            line.text = std::string(bytes.substr(0, end));
            line.ending = std::string(bytes.substr(end, length));
            bytes.remove_prefix(end + length);
        }
        lines_.push_back(std::move(line));
    }
    BuildIndex();
}

void PrivateProfileFile::BuildIndex() {
    sections_.clear();
    tailSection_.reset();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        IndexLine(i);
    }
}

// Adds line `at`, which follows every line indexed so far, to the index.
void PrivateProfileFile::IndexLine(std::size_t at) {
    const ParsedLine parsed = Classify(lines_[at].text, at == 0);
    if (parsed.kind == ParsedLine::Kind::Header) {
        std::string folded = Fold(parsed.name);
        auto [it, inserted] = sections_.try_emplace(folded);
        if (inserted) {
            it->second.header = at;
            it->second.lastKey = at;
            tailSection_ = std::move(folded);
        } else {
            // A repeated header opens no section: the first one counts, and keys below the
            // repetition are ignored until a new section name appears.
            tailSection_.reset();
        }
    } else if (parsed.kind == ParsedLine::Kind::Key && tailSection_) {
        Section& current = sections_.at(*tailSection_);
        // try_emplace leaves an existing entry alone, so the first of duplicate keys is the one
        // read and written.
        current.keys.try_emplace(Fold(parsed.name), at);
        // Duplicates count here too, since this marks where a new key is inserted: after the
        // section's last key and before any blank lines or comments that follow it.
        current.lastKey = at;
    }
}

const PrivateProfileFile::Section* PrivateProfileFile::FindSection(std::string_view section) const {
    const auto it = sections_.find(Fold(Trim(section)));
    return it == sections_.end() ? nullptr : &it->second;
}

std::string PrivateProfileFile::ReadString(std::string_view section, std::string_view key,
                                           std::string_view fallback) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return std::string(fallback);
    }
    const auto it = found->keys.find(Fold(Trim(key)));
    if (it == found->keys.end()) {
        return std::string(fallback);
    }
    return std::string(Unquote(Classify(lines_[it->second].text, it->second == 0).value));
}

// Takes an optional sign and the leading digits, so "12abc" gives 12. The fallback is returned
// when no digit is found, also for a key that is missing.
int PrivateProfileFile::ReadInt(std::string_view section, std::string_view key,
                                int fallback) const {
    const std::string text = ReadString(section, key);
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    if (at >= text.size() || text[at] < '0' || text[at] > '9') {
        return fallback;
    }
    // Accumulated as a negative number, whose range includes INT_MIN, and clamped.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 - (text[at] - '0');
        // Clamping to one below INT_MIN at every digit keeps the next multiplication in range
        // however long the number is, and still shows that the limit was passed.
        if (value < INT_MIN) {
            value = INT_MIN - 1LL;
        }
    }
    if (negative) {
        return value < INT_MIN ? INT_MIN : static_cast<int>(value);
    }
    return -value > INT_MAX ? INT_MAX : static_cast<int>(-value);
}

bool PrivateProfileFile::WriteString(std::string_view section, std::string_view key,
                                     std::string_view value, std::string& error) {
    if (HasLineBreak(value)) {
        error = "the value of " + std::string(key) + " in [" + std::string(section) +
                "] contains a line break and cannot be stored";
        return false;
    }
    // IsUsableName comes first because front() needs a key that is not empty. The other tests
    // refuse keys that would read back as a comment, a header or a shorter key.
    if (!IsUsableName(section) || !IsUsableName(key) || key.find('=') != std::string_view::npos ||
        key.front() == ';' || key.front() == '[') {
        error = "[" + std::string(section) + "] " + std::string(key) +
                " is not a usable section and key name";
        return false;
    }
    const std::string line = std::string(key) + "=" + Encode(value);
    const auto found = sections_.find(Fold(section));
    if (found == sections_.end()) {
        // The header goes in first, so that the index has the new section open when the key's line
        // is added.
        InsertLine(lines_.size(), "[" + std::string(section) + "]");
        InsertLine(lines_.size(), line);
        return true;
    }
    Section& target = found->second;
    const auto keyLine = target.keys.find(Fold(key));
    if (keyLine == target.keys.end()) {
        // Inserting may rebuild the index, which leaves `target` and `keyLine` dangling; nothing
        // may use them afterwards.
        InsertLine(target.lastKey + 1, line);
        return true;
    }
    Line& existing = lines_[keyLine->second];
    // An equal value leaves the line untouched, with its own spacing, quotes and ending.
    if (Unquote(Classify(existing.text, keyLine->second == 0).value) != value) {
        existing.text = line;
        existing.ending = "\r\n";
    }
    return true;
}

bool PrivateProfileFile::WriteInt(std::string_view section, std::string_view key, int value,
                                  std::string& error) {
    return WriteString(section, key, std::to_string(value), error);
}

void PrivateProfileFile::InsertLine(std::size_t at, std::string text) {
    // The last line of a file may have no ending; without one the new text would run on in the
    // same line.
    if (at > 0 && lines_[at - 1].ending.empty()) {
        lines_[at - 1].ending = "\r\n";
    }
    const bool atEnd = at == lines_.size();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), "\r\n"});
    if (atEnd) {
        IndexLine(at);
    } else {
        BuildIndex();  // every later line has moved
    }
}

std::string PrivateProfileFile::Bytes() const {
    std::string bytes;
    for (const Line& line : lines_) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}

std::vector<long long> PrivateProfileFile::NumberedSections() const {
    std::vector<long long> numbers;
    for (const auto& [name, section] : sections_) {
        (void)section;
        // Eighteen digits always fit a long long, so stoll cannot throw. Leading zeros are
        // refused, "0" itself is not, so each number stands for exactly one section name.
        if (name.empty() || name.size() > 18 || (name.size() > 1 && name[0] == '0') ||
            name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        numbers.push_back(std::stoll(name));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The contents are replaced whatever the read returned, so the caller has to look at the status.
ReadStatus PrivateProfileFile::Load(const std::string& path, std::string& error, FileError& cause) {
    std::string bytes;
    const ReadStatus status = ReadWholeFile(path, bytes, error, cause);
    // The platform decides how the file's characters are stored (the ANSI code page, UTF-8 or
    // UTF-16 on Windows); everything here works on UTF-8, and saving keeps the file's form.
    TextForm form = TextForm::Native;
    *this = PrivateProfileFile(DecodeStoredText(bytes, form));
    // Set after the assignment above, which replaces the whole object, this member included.
    form_ = form;
    return status;
}

bool PrivateProfileFile::Save(const std::string& path, std::string& error, FileError& cause,
                              const SinkFilter& filter) const {
    return ReplaceFileContents(path, EncodeStoredText(Bytes(), form_), error, cause, filter);
}

}  // namespace vandrel

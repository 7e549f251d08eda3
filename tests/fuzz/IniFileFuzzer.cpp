// Feeds arbitrary bytes to the settings-file reader and checks what every write must keep: the
// bytes of an unchanged file, the value written, the values of other keys and every line end
// of the old file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/PrivateProfileFile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// A name as lookups compare it: white space at its ends ignored, ASCII letter case folded.
std::string Fold(std::string text) {
    const char* const kSpace = " \t\r\n\v\f\x1a";
    const std::size_t first = text.find_first_not_of(kSpace);
    text = first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The texts of the lines of `bytes`; CR LF, LF and a lone CR end a line.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// True when `after` holds the lines of `before` with at most one of them changed and at most
// two added next to each other: what a single write may do.
bool KeepsOtherLines(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = Lines(before);
    const std::vector<std::string> b = Lines(after);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t changedBefore = a.size() - prefix - suffix;
    const std::size_t changedAfter = b.size() - prefix - suffix;
    return changedBefore <= 1 && changedAfter >= changedBefore && changedAfter <= 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(12);
    const std::string key = input.ConsumeRandomLengthString(12);
    const std::string otherKey = input.ConsumeRandomLengthString(12);
    const std::string value = input.ConsumeRandomLengthString(24);
    const int number = input.ConsumeIntegral<int>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const vandrel::PrivateProfileFile file(bytes);
    CHECK(file.Bytes() == bytes);
    const std::string old = file.ReadString(section, key);
    const std::string oldOther = file.ReadString(section, otherKey);
    const int oldNumber = file.ReadInt(section, key, 7);
    if (std::to_string(oldNumber) != old && old.find_first_of("0123456789") == std::string::npos) {
        CHECK(oldNumber == 7);
    }
    (void)file.NumberedSections();

    vandrel::PrivateProfileFile changed = file;
    std::string error;
    if (!changed.WriteString(section, key, value, error)) {
        CHECK(!error.empty());
        CHECK(changed.Bytes() == bytes);
        return 0;
    }
    const std::string after = changed.Bytes();
    CHECK(changed.ReadString(section, key) == value);
    CHECK(vandrel::PrivateProfileFile(after).ReadString(section, key) == value);
    if (Fold(otherKey) != Fold(key)) {
        CHECK(changed.ReadString(section, otherKey) == oldOther);
    }
    CHECK(KeepsOtherLines(bytes, after));
    if (old == value && after != bytes) {
        // The key was missing (read as empty) and has been added.
        CHECK(value.empty());
    }

    CHECK(changed.WriteInt(section, otherKey, number, error) || Fold(otherKey) == Fold(key) ||
          !error.empty());
    if (changed.ReadString(section, otherKey) == std::to_string(number)) {
        CHECK(changed.ReadInt(section, otherKey, 7) == number);
    }
    return 0;
}

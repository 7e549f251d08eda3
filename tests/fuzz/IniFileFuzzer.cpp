// Feeds arbitrary bytes to the settings-file reader and checks what every write must keep: the
// bytes of an unchanged file, the value written, the values of other keys and every line end
// of the old file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "profiles/PrivateProfileFile.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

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

// The part of `before` that a change to `after` removed, between their common prefix and suffix.
std::string RemovedPart(const std::string& before, const std::string& after) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    return before.substr(prefix, before.size() - prefix - suffix);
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
    Check(file.Bytes() == bytes);
    const std::string old = file.ReadString(section, key);
    const std::string oldOther = file.ReadString(section, otherKey);
    const int oldNumber = file.ReadInt(section, key, 7);
    if (std::to_string(oldNumber) != old && old.find_first_of("0123456789") == std::string::npos) {
        Check(oldNumber == 7);
    }
    (void)file.HighestNumberedSection();

    vandrel::PrivateProfileFile changed = file;
    std::string error;
    if (!changed.WriteString(section, key, value, error)) {
        Check(!error.empty());
        Check(changed.Bytes() == bytes);
        return 0;
    }
    const std::string after = changed.Bytes();
    Check(changed.ReadString(section, key) == value);
    Check(vandrel::PrivateProfileFile(after).ReadString(section, key) == value);
    if (Fold(otherKey) != Fold(key)) {
        Check(changed.ReadString(section, otherKey) == oldOther);
    }
    // No line of the old file lost its end: only the inside of one line can have gone.
    Check(RemovedPart(bytes, after).find('\n') == std::string::npos);
    if (old == value && after != bytes) {
        // The key was missing (read as empty) and has been added.
        Check(value.empty());
    }

    Check(changed.WriteInt(section, otherKey, number, error) || Fold(otherKey) == Fold(key) ||
          !error.empty());
    if (changed.ReadString(section, otherKey) == std::to_string(number)) {
        Check(changed.ReadInt(section, otherKey, 7) == number);
    }
    return 0;
}

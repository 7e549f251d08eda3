#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel {

// The separator of this platform's paths: '/' on POSIX, '\' on Windows. Report lines and
// paths use it. In UTF-8 neither byte ever occurs inside a multi-byte character, so a byte
// test finds separators correctly.
extern const char kPathSeparator;

bool EndsWithSeparator(std::string_view path);
// `path` with the separator appended when its last character is not one.
std::string WithSeparator(std::string path);

// The folder that holds the entry `path` names, without a final separator except for a root
// ("/", "C:\\"); "." when `path` names no folder. Windows takes '/' as a separator too.
std::string FolderOf(std::string_view path);

// The platform's lower-case conversion used to compare names without regard to letter case.
// Both names of a comparison go through the same conversion; bytes that are not valid text
// stay as they are.
std::string FoldLetterCase(std::string_view name);

// The name of a temporary file beside a target: ".vandrel-", the 16 hexadecimal digits of
// `random` (lowest first) and ".tmp". Each platform draws `random` from its own source.
std::string TemporaryFileName(std::uint64_t random);
// A TemporaryFileName drawn from the platform's own random source, fresh on every call from any
// thread: the one name every temporary file of the program takes.
std::string NewTemporaryFileName();
// True for a name TemporaryFileName makes: a copy an interrupted run left behind.
bool IsTemporaryFileName(std::string_view name);

}  // namespace vandrel

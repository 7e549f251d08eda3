#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// A folder given on the command line with the platform's other separator written as its own:
// on Windows `/` becomes `\`, so that report lines show one kind; on POSIX it stays as given.
std::string WithNativeSeparators(std::string path);

// True for the help switch of the platform's own programs: `/?` on Windows. POSIX has none,
// since there `/?` may name a file.
bool IsPlatformHelpSwitch(std::string_view argument);

}  // namespace vandrel

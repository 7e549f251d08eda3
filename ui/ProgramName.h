#pragma once

#include <string>
#include <string_view>

namespace vandrel::ui {

// The file name of `programPath` without folder and extension ("/usr/bin/vandrel" -> "vandrel",
// "C:\Tools\Vandrel.exe" -> "Vandrel"): the caption of every message box. Both separators are
// accepted so that either platform's path works.
std::string ProgramNameFromPath(std::string_view programPath);

}  // namespace vandrel::ui

#pragma once

#include "cli/CommandLine.h"

namespace vandrel::cli {

// Opens the program's window (provided by the window layer of this build) and returns the
// process's exit status. `arguments` carries --settings.
int RunWindow(const Arguments& arguments, int argc, char** argv);

}  // namespace vandrel::cli

#pragma once

#include "cli/CommandLine.h"
#include "ui/WindowEntry.h"

namespace vandrel::cli {

// Opens the program's window with what it takes from the command line.
inline int RunWindow(const Arguments& arguments, int argc, char** argv) {
    return ui::RunWindow(ui::WindowArguments{arguments.settingsFile}, argc, argv);
}

}  // namespace vandrel::cli

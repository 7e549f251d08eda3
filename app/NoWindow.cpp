#include <iostream>

#include "cli/CommandLine.h"
#include "ui/WindowEntry.h"

namespace vandrel::ui {

// This build has no window; only the command line runs.
int RunWindow(const WindowArguments&, int, char**) {
    std::cerr << "vandrel: this build has no window\n" << cli::UsageText();
    return 2;
}

}  // namespace vandrel::ui

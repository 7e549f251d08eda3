#include <iostream>

#include "cli/Window.h"

namespace vandrel::cli {

// This build has no window; only the command line runs.
int RunWindow(const Arguments&, int, char**) {
    std::cerr << "vandrel: this build has no window\n" << UsageText();
    return 2;
}

}  // namespace vandrel::cli

/*
 * Parses the arguments and hands them to the window or to the command line, whose result becomes
 * the exit status; a usage error ends with 2 before either starts.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Window.h"
#include "engine/PlatformLimits.h"

int main(int argc, char** argv) {
    vandrel::ShareAllocatorPools();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<vandrel::cli::Arguments> arguments =
        vandrel::cli::ParseArguments(args, error);
    if (!arguments) {
        std::cerr << "vandrel: " << error << "\n" << vandrel::cli::UsageText();
        return 2;
    }
    if (arguments->command == vandrel::cli::Command::Window) {
        return vandrel::cli::RunWindow(*arguments, argc, argv);
    }
    // Standard error is tested because progress goes there, so redirecting standard output alone
    // keeps it.
    return vandrel::cli::RunCommandLine(*arguments, std::cout, std::cerr,
                                        isatty(STDERR_FILENO) != 0);
}

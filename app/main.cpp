#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "app/Window.h"
#include "cli/CommandLine.h"
#include "engine/PlatformLimits.h"

namespace {

// A standard descriptor the caller closed is held by /dev/null, so no file the run opens (the
// report) takes its number and receives what was meant for the terminal. True when it was
// closed.
bool HoldClosedDescriptor(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // In order, so each takes the lowest free number, which is its own.
    HoldClosedDescriptor(STDIN_FILENO);
    const bool outputClosed = HoldClosedDescriptor(STDOUT_FILENO);
    HoldClosedDescriptor(STDERR_FILENO);
    if (outputClosed) {
        std::cout.setstate(std::ios::badbit);  // told at the end like any failed write
    }
    // A reader that went away (`| head -1`) is a failed write, not the end of the run.
    signal(SIGPIPE, SIG_IGN);
    vandrel::ShareAllocatorPools();
    vandrel::PrepareOpenFileTable();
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
    return vandrel::cli::RunCommandLine(*arguments, std::cout, std::cerr,
                                        isatty(STDERR_FILENO) != 0);
}

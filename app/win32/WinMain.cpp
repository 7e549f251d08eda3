// The entry of Vandrel.exe. It is a GUI-subsystem program, so a double click opens the window
// without a console flashing up. With arguments it runs without a window and writes to the
// standard handles it inherited (a file or pipe when redirected) or, when there are none, to
// the console of the process that started it (AttachConsole), so `Vandrel.exe --mirror` works
// from cmd, PowerShell, batch files and the task scheduler.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Window.h"
#include "app/win32/ConsoleStreamBuf.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "cli/CommandLine.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace {

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(vandrel::win32::Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

bool Usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return Usable(handle) && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// A standard handle to write to: the inherited one when it leads somewhere, else the parent's
// console.
HANDLE OutputHandle(DWORD which, bool& attached) {
    const HANDLE inherited = GetStdHandle(which);
    if (Usable(inherited) && (GetFileType(inherited) != FILE_TYPE_CHAR || IsConsole(inherited))) {
        return inherited;
    }
    if (!attached) {
        attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    }
    if (!attached) {
        return inherited;
    }
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        SetStdHandle(which, console);
    }
    return console;
}

// The progress line uses terminal sequences, which a console draws only in this mode.
bool EnableProgressLine(HANDLE handle) {
    DWORD mode = 0;
    if (!IsConsole(handle) || !GetConsoleMode(handle, &mode)) {
        return false;
    }
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    std::vector<std::string> all = Arguments();
    const std::vector<std::string> args(all.size() > 1 ? all.begin() + 1 : all.end(), all.end());
    std::string error;
    const std::optional<vandrel::cli::Arguments> arguments =
        vandrel::cli::ParseArguments(args, error);
    if (arguments && arguments->command == vandrel::cli::Command::Window) {
        std::vector<char*> argv;
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        return vandrel::cli::RunWindow(*arguments, static_cast<int>(all.size()), argv.data());
    }

    bool attached = false;
    const HANDLE outHandle = OutputHandle(STD_OUTPUT_HANDLE, attached);
    const HANDLE errHandle = OutputHandle(STD_ERROR_HANDLE, attached);
    int status = 2;
    {
        vandrel::cli::ConsoleStreamBuf outBuffer(outHandle);
        vandrel::cli::ConsoleStreamBuf errBuffer(errHandle);
        std::ostream out(&outBuffer);
        std::ostream err(&errBuffer);
        if (attached) {
            // The prompt of the shell that started us is already on this line.
            out << '\n';
        }
        if (!arguments) {
            err << "vandrel: " << error << "\n" << vandrel::cli::UsageText();
        } else {
            status =
                vandrel::cli::RunCommandLine(*arguments, out, err, EnableProgressLine(errHandle));
        }
        out.flush();
        err.flush();
    }
    if (attached) {
        FreeConsole();
    }
    return status;
}

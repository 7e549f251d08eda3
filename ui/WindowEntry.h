#pragma once

#include <optional>
#include <string>

namespace vandrel::ui {

// What the program's entry hands to the window: only what the window itself uses.
struct WindowArguments {
    std::optional<std::string> settingsFile;  // --settings FILE
};

// Opens the program's window (provided by the window layer of this build: ui/qt/ or ui/win32/)
// and returns the process's exit status.
int RunWindow(const WindowArguments& arguments, int argc, char** argv);

}  // namespace vandrel::ui

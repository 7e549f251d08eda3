#include <dlfcn.h>

#include <iostream>

#include "base/FileIo.h"
#include "ui/WindowEntry.h"

namespace vandrel::ui {

// The Qt window lives in a module beside the program that is loaded only when the window opens,
// so a command-line run neither pays for loading Qt nor needs its libraries installed.
int RunWindow(const WindowArguments& arguments, int argc, char** argv) {
    const std::string module = ProgramFolder() + "vandrel-window.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::cerr << "vandrel: the window cannot be opened: " << dlerror() << "\n";
        return 2;
    }
    using Entry = int (*)(const WindowArguments*, int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "vandrel_run_window"));
    if (entry == nullptr) {
        std::cerr << "vandrel: the window cannot be opened: " << module << " has no entry point\n";
        return 2;
    }
    // The module stays loaded until the process ends: Qt does not expect to be unloaded.
    return entry(&arguments, argc, argv);
}

}  // namespace vandrel::ui

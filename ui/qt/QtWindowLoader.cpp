#include <dlfcn.h>
#include <unistd.h>

#include <iostream>

#include "base/FileIo.h"
#include "profiles/FileLocations.h"
#include "ui/WindowEntry.h"

namespace vandrel::ui {

// The Qt window lives in a module of its own that is loaded only when the window opens, so a
// command-line run neither pays for loading Qt nor needs its libraries installed. An installed
// program has it in lib/vandrel/ of its tree; a built or copied one beside itself.
int RunWindow(const WindowArguments& arguments, int argc, char** argv) {
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        // A bare module name would make dlopen search the library path.
        std::cerr << "vandrel: the window cannot be opened: the program's folder is unknown\n";
        return 2;
    }
    std::string module = InstalledFilesFolder(folder) + "vandrel-window.so";
    if (access(module.c_str(), F_OK) != 0) {
        module = folder + "vandrel-window.so";
    }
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

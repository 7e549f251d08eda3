#include "base/win32/Windows.h"
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>

#include "engine/FileSystem.h"
#include "ui/CMirrorApp.h"
#include "ui/WindowEntry.h"
#include "ui/win32/Win32Toolkit.h"

namespace vandrel::ui {

int RunWindow(const WindowArguments& arguments, int, char**) {
    // The progress bar's class, drawn by common controls 6 as the manifest asks.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    win32::Win32Toolkit toolkit;
    const std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    CMirrorApp app(toolkit, *fileSystem);
    return app.Run(arguments.settingsFile);
}

}  // namespace vandrel::ui

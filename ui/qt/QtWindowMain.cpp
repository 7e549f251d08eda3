#include <QApplication>

#include "cli/Window.h"
#include "engine/FileSystem.h"
#include "ui/CMirrorApp.h"
#include "ui/Templates.h"
#include "ui/qt/QtResources.h"
#include "ui/qt/QtToolkit.h"

namespace vandrel::cli {

// The window, in its own module: see QtWindowLoader.cpp.
int RunQtWindow(const Arguments& arguments, int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ui::qt::IconResource(ui::kMainIconId));
    // Message boxes and the file dialog speak Japanese too.
    QApplication::setFont(ui::qt::DialogFont(ui::MainTemplate()));
    ui::qt::QtToolkit toolkit;
    const std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    ui::CMirrorApp app(toolkit, *fileSystem);
    return app.Run(arguments.settingsFile);
}

}  // namespace vandrel::cli

// The module's one entry point, looked up by name by the loader.
extern "C" __attribute__((visibility("default"))) int vandrel_run_window(
    const vandrel::cli::Arguments* arguments, int argc, char** argv) {
    return vandrel::cli::RunQtWindow(*arguments, argc, argv);
}

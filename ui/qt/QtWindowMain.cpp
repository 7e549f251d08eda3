#include <QApplication>

#include "engine/FileSystem.h"
#include "ui/CMirrorApp.h"
#include "ui/Templates.h"
#include "ui/WindowEntry.h"
#include "ui/qt/QtResources.h"
#include "ui/qt/QtToolkit.h"

namespace vandrel::ui {

// The window, in its own module: see QtWindowLoader.cpp.
int RunQtWindow(const WindowArguments& arguments, int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(qt::IconResource(kMainIconId));
    // Message boxes and the file dialog speak Japanese too.
    QApplication::setFont(qt::DialogFont(MainTemplate()));
    qt::InstallJapaneseTranslation();
    qt::QtToolkit toolkit;
    const std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    CMirrorApp app(toolkit, *fileSystem);
    return app.Run(arguments.settingsFile);
}

}  // namespace vandrel::ui

// The module's one entry point, looked up by name by the loader.
extern "C" __attribute__((visibility("default"))) int vandrel_run_window(
    const vandrel::ui::WindowArguments* arguments, int argc, char** argv) {
    return vandrel::ui::RunQtWindow(*arguments, argc, argv);
}

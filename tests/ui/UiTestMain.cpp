#include <gtest/gtest.h>

#include <QApplication>

#include "ui/Templates.h"
#include "ui/qt/QtResources.h"

// Real widgets need one QApplication for the whole run; the CTest properties choose the
// offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time runs without the CTest environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setFont(vandrel::ui::qt::DialogFont(vandrel::ui::MainTemplate()));
    vandrel::ui::qt::InstallJapaneseTranslation();
    return RUN_ALL_TESTS();
}

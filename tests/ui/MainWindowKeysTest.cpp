#include <QApplication>
#include <QTest>

#include "tests/ui/WindowFixture.h"

namespace vandrel::ui::test {
namespace {

using MainWindowKeys = WindowTest;

// Enter where a user types or ticks: the window stays open with what was typed, and the focus
// moves on to the next tab stop, as Tab would move it.
TEST_F(MainWindowKeys, EnterInAFieldMovesOnAndKeepsTheWindowOpen) {
    struct Case {
        const char* what;
        int control;
        Qt::Key key;
        int next;
    };
    const Case cases[] = {
        {"source folder", kSourceEdit, Qt::Key_Return, kSourceBrowseButton},
        {"destination folder", kDestinationEdit, Qt::Key_Return, kDestinationBrowseButton},
        {"profile box", kProfileBox, Qt::Key_Return, kSaveProfileButton},
        {"checkbox", kSkipSubfoldersCheck, Qt::Key_Return, kCaseSensitiveCheck},
        {"Enter of the keypad", kDestinationEdit, Qt::Key_Enter, kDestinationBrowseButton},
    };
    const int result = WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/mnt/usb/写真");
        Type(dialog, kDestinationEdit, "/home/花子/Bakcup2024");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            QWidget* control = dialog.Control(c.control);
            control->setFocus();
            ASSERT_EQ(dialog.FocusedControl(), c.control);
            QTest::keyClick(control, c.key,
                            c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_TRUE(dialog.isVisible()) << "Enter closed the window";
            EXPECT_EQ(dialog.FocusedControl(), c.next);
        }
        EXPECT_EQ(dialog.GetText(kSourceEdit), "/mnt/usb/写真");
        EXPECT_EQ(dialog.GetText(kDestinationEdit), "/home/花子/Bakcup2024");
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 0);
        EXPECT_FALSE(window.IsRunning());
        // Esc outside a run still closes, with Cancel.
        dialog.Control(kDestinationEdit)->setFocus();
        QTest::keyClick(dialog.Control(kDestinationEdit), Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_TRUE(messages.empty()) << "no box, no picker, no run";
    EXPECT_TRUE(saveAsRequests.empty());
}

}  // namespace
}  // namespace vandrel::ui::test

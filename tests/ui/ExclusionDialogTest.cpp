/*
 * Drives the exclusion dialog from the main window's button and follows its patterns into the
 * window, a saved profile and a run. A test sets onExclusionDialog before it opens the window;
 * that callback acts as the user while the dialog is up and must end it with OK or Cancel. Once
 * the click on the button returns, the dialog is done and the window's list can be checked.
 */
#include <QPlainTextEdit>
#include <QTest>

#include "tests/ui/WindowFixture.h"
#include "ui/CExclusionDlg.h"

namespace vandrel::ui::test {
namespace {

using ExclusionDialog = WindowTest;

QPlainTextEdit* Lines(qt::QtDialog& dialog) {
    return qobject_cast<QPlainTextEdit*>(dialog.Control(kExclusionEdit));
}

// Replaces the box's lines by typing them, Enter between them.
void TypeLines(qt::QtDialog& dialog, const std::vector<std::string>& lines) {
    QPlainTextEdit* box = Lines(dialog);
    // On a failure this leaves only the helper, not the calling test, and it compiles only because
    // the helper returns void.
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    for (const std::string& line : lines) {
        QTest::keyClicks(box, QString::fromStdString(line));
        // Enter follows the last line too, so the box ends with an empty line: typing "changed"
        // leaves "changed" and a line break.
        QTest::keyClick(box, Qt::Key_Return);
    }
}

TEST_F(ExclusionDialog, ANewProfileStartsWithTheReadyListAndOkTakesTheEditedLines) {
    names = {"写真"};
    std::string shown;
    bool stillOpenAfterEnter = false;
    onExclusionDialog = [&](qt::QtDialog& dialog) {
        shown = Lines(dialog)->toPlainText().toStdString();
        TypeLines(dialog, {"*.bak", "  build/  ", "", "a|b", "Photos/raw"});
        // Enter has been pressed five times by now; had one of them set off a default button, the
        // dialog would already be closed.
        stillOpenAfterEnter = dialog.isVisible();
        Click(dialog, kIdOk);
    };
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        EXPECT_EQ(window.Exclusions(), CExclusionDlg::ReadyList());
        Click(dialog, kExclusionButton);
        EXPECT_EQ(window.Exclusions(), (std::vector<std::string>{"*.bak", "build/", "Photos/raw"}))
            << "blanks trimmed, empty lines and the file's separator left out";
        Type(dialog, kSourceEdit, "/src");
        Type(dialog, kDestinationEdit, "/dst");
        Click(dialog, kSaveProfileButton);
    });
    // Captured before any typing: one ready pattern to a line, with a line break after the last as
    // well.
    EXPECT_EQ(shown, "~$*\n*.tmp\nThumbs.db\ndesktop.ini\n.~lock.*#\n");
    EXPECT_TRUE(stillOpenAfterEnter) << "Enter in the box starts a line";
    // The order counts: the exclusion button's dialog comes first, then the name dialog that
    // saving brings up.
    EXPECT_EQ(otherDialogs, (std::vector<int>{kExclusionTemplateId, kProfileNameTemplateId}));
    ASSERT_EQ(profiles.Count(), 1u);
    EXPECT_EQ(profiles.ElementAt(0)->exclusions,
              (std::vector<std::string>{"*.bak", "build/", "Photos/raw"}));
}

TEST_F(ExclusionDialog, CancelKeepsThePatternsAndAStoredProfileBringsItsOwn) {
    MirrorProfile stored = MakeProfile("Old", "/o", "/p", 0, 0, 0, 1);
    stored.exclusions = {"*.log"};
    profiles.AddTail(stored);
    profiles.AddTail(MakeProfile("None", "/n", "/m", 0, 0, 0, 1));
    std::string shown;
    onExclusionDialog = [&](qt::QtDialog& dialog) {
        shown = Lines(dialog)->toPlainText().toStdString();
        TypeLines(dialog, {"changed"});
        Click(dialog, kIdCancel);
    };
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        // Position 0 is the entry for a new profile, which brings the ready list, so the stored
        // profiles follow from 1: "Old" is 1 and "None" is 2.
        Choose(dialog, 1);
        EXPECT_EQ(window.Exclusions(), std::vector<std::string>{"*.log"});
        Click(dialog, kExclusionButton);
        EXPECT_EQ(window.Exclusions(), std::vector<std::string>{"*.log"});
        Choose(dialog, 2);
        EXPECT_TRUE(window.Exclusions().empty()) << "a stored profile without patterns has none";
        Choose(dialog, 0);
        EXPECT_EQ(window.Exclusions(), CExclusionDlg::ReadyList());
    });
    EXPECT_EQ(shown, "*.log\n");
}

TEST_F(ExclusionDialog, ARunFromTheWindowLeavesOutWhatThePatternsMatch) {
    TempTree temp;
    temp.File("src/a.txt", "alpha");
    temp.File("src/~$a.docx", "lock");
    temp.File("src/Thumbs.db", "thumbs");
    // Stands only in the destination and matches the ready pattern *.tmp. The run must neither
    // delete it nor name it in the report, although the source has no such file.
    temp.File("dst/old.tmp", "kept");
    WithMainWindow(
        [&](CMirrorDlg&, qt::QtDialog& dialog) {
            Type(dialog, kSourceEdit, temp.Path("src"));
            Type(dialog, kDestinationEdit, temp.Path("dst"));
            Click(dialog, kStartButton);
        },
        temp.Path("Report.txt"));
    // Of the three source files only a.txt arrives: "~$a.docx" matches ~$* and "Thumbs.db" matches
    // the pattern of that name.
    EXPECT_EQ(TempTree::Listing(temp.Path("dst")), "a.txt\nold.tmp\n");
    const std::string report = TempTree::Read(temp.Path("Report.txt"));
    EXPECT_EQ(report.find("old.tmp"), std::string::npos) << report;
}

}  // namespace
}  // namespace vandrel::ui::test

/*
 * Checks the dialogs from the template data down to live Qt widgets. The first tests pin the
 * arithmetic that turns dialog units into pixels, and the parameterized suite then builds a
 * QtDialog from each listed template and compares its widgets with the template's entries. The
 * remaining tests drive the main and About dialogs with key presses, mouse clicks and direct
 * calls. A RecordingHandler stands in for the program's logic, so what a dialog reports can be
 * compared as a list, and the dialog stays open because nothing ends it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <vector>

#include "ui/DialogUnits.h"
#include "ui/ProgramName.h"
#include "ui/Templates.h"
#include "ui/qt/QtDialog.h"
#include "ui/qt/QtResources.h"

namespace vandrel::ui::test {
namespace {

// Records the commands a dialog sends and never ends it.
class RecordingHandler final : public DialogHandler {
  public:
    void OnInitDialog(DialogWindow&) override {}
    void OnCommand(DialogWindow&, int id, Notification notification) override {
        commands.emplace_back(id, notification);
    }
    // Kept in order of arrival. Tests compare the whole list, so a surplus, missing or reordered
    // notification fails them as well as a wrong id.
    std::vector<std::pair<int, Notification>> commands;
};

// One row of the table below: a * b / c should round to expected.
struct MulDivCase {
    int a, b, c, expected;
};

// Halves occur with both signs because the usual shortcut of adding half the divisor and
// truncating is wrong below zero: -9 / 2 would become (-9 + 1) / 2 = -4, where -5 is wanted.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    const MulDivCase cases[] = {
        {231, 6, 4, 347},   // 346.5
        {279, 12, 8, 419},  // 418.5
        {10, 7, 4, 18},     // 17.5
        {9, 7, 4, 16},      // 15.75
        {5, 7, 4, 9},       // 8.75
        {1, 1, 3, 0},       // 0.33
        {-3, 3, 2, -5},     // -4.5
        {2, 3, 0, -1},      // division by zero, as Windows answers
    };
    for (const MulDivCase& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

// Horizontal units are quarters of base.x and vertical units eighths of base.y. With a base of 6
// by 12, x = 42 * 6 / 4 = 63 and y = 16 * 12 / 8 = 24, while the width 115 * 6 / 4 = 172.5 rounds
// up to 173. Position and size are each rounded on their own.
TEST(DialogUnits, BaseUnitsAndRectangles) {
    // 52 letters 333 px wide: 333 / 26 = 12, (12 + 1) / 2 = 6.
    const BaseUnits base = BaseUnitsFromMetrics(333, 12);
    EXPECT_EQ(base.x, 6);
    EXPECT_EQ(base.y, 12);
    // 364 / 26 = 14 and (14 + 1) / 2 = 7, so a slightly wider font moves the base by a whole pixel
    // and with it each control.
    EXPECT_EQ(BaseUnitsFromMetrics(364, 13).x, 7);
    EXPECT_EQ(ToPixels(42, 16, 115, 44, base), (PixelRect{63, 24, 173, 66}));
    EXPECT_EQ(ToPixels(20, 236, 190, 14, base), (PixelRect{30, 354, 285, 21}));
}

// Both slash styles separate folders. Only the last dot of the file name starts an extension, so
// archive.tar.gz keeps .tar; a dot in a folder name does not count, and a leading dot belongs to
// the name, so .vandrel stays whole.
TEST(ProgramName, FileNameWithoutFolderAndExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/vandrel", "vandrel"},
        {"C:\\Tools\\Vandrel.exe", "Vandrel"},
        {"vandrel", "vandrel"},
        {"/opt/my.tools/vandrel", "vandrel"},
        {"/opt/x/archive.tar.gz", "archive.tar"},
        {"/home/u/.vandrel", ".vandrel"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(ProgramNameFromPath(path), name) << path;
    }
}

// The parameter is a template id, and each TEST_P below runs once for each id in the instantiation
// further down.
class TemplateWidgets : public ::testing::TestWithParam<int> {
  protected:
    // The lookup result is dereferenced without a check, so an id added to the instantiation must
    // be one that FindTemplate knows.
    const DialogTemplate& Template() const { return *FindTemplate(GetParam()); }
};

// Maps each template kind to the Qt class that has to represent it. An icon is a QLabel too, since
// the label carries its picture. A new ControlKind needs a case here, otherwise it falls through
// to false and its template fails. Subclasses pass, because qobject_cast accepts them.
bool KindMatches(ControlKind kind, QWidget* widget) {
    switch (kind) {
        case ControlKind::Label:
        case ControlKind::Icon:
            return qobject_cast<QLabel*>(widget) != nullptr;
        case ControlKind::Edit:
            return qobject_cast<QLineEdit*>(widget) != nullptr;
        case ControlKind::PushButton:
            return qobject_cast<QPushButton*>(widget) != nullptr;
        case ControlKind::CheckBox:
            return qobject_cast<QCheckBox*>(widget) != nullptr;
        case ControlKind::RadioButton:
            return qobject_cast<QRadioButton*>(widget) != nullptr;
        case ControlKind::GroupBox:
            return qobject_cast<QGroupBox*>(widget) != nullptr;
        case ControlKind::DropDownList: {
            auto* list = qobject_cast<QComboBox*>(widget);
            // An editable combo box would let the user type free text, which a drop-down list must
            // not allow.
            return list != nullptr && !list->isEditable();
        }
        case ControlKind::ProgressBar:
            return qobject_cast<QProgressBar*>(widget) != nullptr;
        case ControlKind::MultiLineEdit:
            return qobject_cast<QPlainTextEdit*>(widget) != nullptr;
        case ControlKind::ListBox:
            return qobject_cast<QListWidget*>(widget) != nullptr;
    }
    return false;
}

// Reads the visible text whatever the widget class. The QAbstractButton branch covers push
// buttons, check boxes and radio buttons at once. Other widgets, such as a list box, give an empty
// string, so a list box matches only a template entry with empty text.
QString ShownText(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        return frame->title();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
        return lines->toPlainText();
    }
    return QString();
}

// Walks the template by index and compares widget i with entry i, so the dialog must create its
// controls in template order.
TEST_P(TemplateWidgets, EveryControlWithItsIdKindTextAndPlace) {
    RecordingHandler handler;
    qt::QtDialog dialog(Template(), handler, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(Template().caption));
    // The expected pixels come from the dialog's own base units, not fixed numbers, so the
    // comparison follows the metrics of the font in use.
    const BaseUnits base = dialog.Units();
    EXPECT_EQ(dialog.size(), QSize(HorizontalPixels(Template().width, base),
                                   VerticalPixels(Template().height, base)));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a modal frame is not resizable";

    for (std::size_t i = 0; i < Template().controls.size(); ++i) {
        const ControlTemplate& control = Template().controls[i];
        QWidget* widget = dialog.ControlAt(i);
        ASSERT_NE(widget, nullptr);
        // Names the control in each failure message of this pass, as the expectations themselves
        // show only values.
        SCOPED_TRACE(std::string("control ") + std::to_string(i) + " " + control.text);
        EXPECT_EQ(widget->property("vandrelControlId").toInt(), control.id);
        // Several static controls share kStaticId, so a lookup by that id cannot tell them apart;
        // only ControlAt reaches each of them.
        if (control.id != kStaticId) {
            EXPECT_EQ(dialog.Control(control.id), widget);
        }
        EXPECT_TRUE(KindMatches(control.kind, widget));
        // These kinds are left out because ShownText has no branch for a combo box or a progress
        // bar, and an icon shows a picture instead of text.
        if (control.kind != ControlKind::Icon && control.kind != ControlKind::ProgressBar &&
            control.kind != ControlKind::DropDownList) {
            EXPECT_EQ(ShownText(widget), QString::fromUtf8(control.text));
        }
        const PixelRect expected = ToPixels(control.x, control.y, control.w, control.h, base);
        EXPECT_EQ(widget->x(), expected.x);
        EXPECT_EQ(widget->y(), expected.y);
        // An icon keeps its 32 by 32 pixels whatever size the template gives, so only its position
        // scales with the font.
        if (control.kind == ControlKind::Icon) {
            EXPECT_EQ(widget->size(), QSize(32, 32));
        } else {
            EXPECT_EQ(widget->width(), expected.width);
            // In a Windows dialog template a combo box's height includes its opened list, so it
            // says nothing about the height of the closed widget.
            if (control.kind != ControlKind::DropDownList) {
                EXPECT_EQ(widget->height(), expected.height);
            }
        }
        // Qt's focus policies are bit sets: StrongFocus contains TabFocus along with others, hence
        // the mask instead of a comparison for equality. Both sides become bool, so a missing tab
        // stop and a surplus one fail alike.
        EXPECT_EQ((widget->focusPolicy() & Qt::TabFocus) != 0, (control.style & kTabStop) != 0);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->isDefault(), (control.style & kDefault) != 0);
        }
    }
}

TEST_P(TemplateWidgets, JapaneseGothicFontDrawsEveryCharacter) {
    RecordingHandler handler;
    qt::QtDialog dialog(Template(), handler, nullptr);
    // QFontInfo describes the font actually matched, whereas dialog.font() only repeats the
    // request. A machine with none of the listed families therefore fails here instead of silently
    // passing with a substitute.
    const QFontInfo info(dialog.font());
    const QStringList gothic{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                             QStringLiteral("IPAGothic")};
    EXPECT_TRUE(gothic.contains(info.family())) << info.family().toStdString();
    EXPECT_EQ(info.pointSize(), 9);
    const QFontMetrics metrics(dialog.font());
    QString all = QString::fromUtf8(Template().caption);
    for (const ControlTemplate& control : Template().controls) {
        all += QString::fromUtf8(control.text);
    }
    // The About menu text is not part of a template but needs the same glyphs, so it joins the
    // characters to check.
    all += QString::fromUtf8(LoadStringResource(kAboutMenuStringId));
    // Converting to UCS-4 joins surrogate pairs, so a character beyond U+FFFF is checked as one
    // code point and not as two halves.
    for (const char32_t code : all.toUcs4()) {
        EXPECT_TRUE(metrics.inFontUcs4(code))
            << "missing glyph U+" << std::hex << static_cast<unsigned>(code);
    }
}

TEST_P(TemplateWidgets, TabOrderIsTemplateOrderOverTheTabStops) {
    RecordingHandler handler;
    qt::QtDialog dialog(Template(), handler, nullptr);
    dialog.show();
    dialog.activateWindow();
    // Key presses go to the application's focus widget, which exists only once the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    std::vector<int> expected;
    for (const ControlTemplate& control : Template().controls) {
        if ((control.style & kTabStop) != 0) {
            expected.push_back(control.id);
        }
    }
    // Guards the front() call below, which is undefined on an empty vector.
    ASSERT_FALSE(expected.empty());
    dialog.FocusFirstTabStop();
    std::vector<int> seen{dialog.FocusedControl()};
    // One press for each stop brings the focus back to the start: with stops a, b, c the first
    // focus plus three presses gives a, b, c, a.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(dialog.FocusedControl());
    }
    expected.push_back(expected.front());  // and round again
    EXPECT_EQ(seen, expected);
}

// A new template gets the three parameterized tests only when its id is listed here.
INSTANTIATE_TEST_SUITE_P(AllTemplates, TemplateWidgets,
                         ::testing::Values(kAboutTemplateId, kMainTemplateId,
                                           kProfileNameTemplateId, kExclusionTemplateId,
                                           kPlanPreviewTemplateId));

TEST(Icon, ResourceIsDrawnInTheAboutBoxAndIsTheWindowsIcon) {
    const QIcon icon = qt::IconResource(kMainIconId);
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    // An unknown id yields a null icon, not a substitute picture.
    EXPECT_TRUE(qt::IconResource(999).isNull());

    RecordingHandler handler;
    qt::QtDialog about(AboutTemplate(), handler, nullptr);
    // The picture is expected to be the first control of the About template; moving it there
    // breaks this lookup.
    auto* picture = qobject_cast<QLabel*>(about.ControlAt(0));
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    // Not blank: the icon's corner is transparent and its middle is not.
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2)), 200);

    qt::QtDialog main(MainTemplate(), handler, nullptr);
    main.SetIcon(kMainIconId);
    EXPECT_FALSE(main.windowIcon().isNull());
}

// Pins ids, texts and their order, because the order of the entries also sets the tab order and
// the index used by ControlAt.
TEST(MainTemplate, ControlsInTemplateOrderWithTheirTexts) {
    const std::vector<std::pair<int, std::string>> expected = {
        {kStaticId, "設定名："},
        {1013, ""},
        {1014, "保存"},
        {1015, "削除"},
        {kStaticId, "転送元："},
        {1000, ""},
        {1002, "参照"},
        {kStaticId, "転送先："},
        {1001, ""},
        {1003, "参照"},
        {kStaticId, "サブフォルダ："},
        {1009, "含めない"},
        {kStaticId, "ファイル名の大文字小文字："},
        {1010, "区別する"},
        {kStaticId, "ファイルサイズの違い："},
        {1011, "区別する"},
        {kStaticId, "オプション"},
        {1017, "作成しない"},
        {1018, "上書き"},
        {1019, "付け足し"},
        {kStaticId, "レポートファイル"},
        {1004, "ミラーリング開始"},
        {1022, "実行前に確認する"},
        {kStaticId, "進行状況"},
        {1006, ""},
        {1, "終了"},
        {1020, "除外..."},
    };
    const DialogTemplate& main = MainTemplate();
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(main.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(main.controls[i].id, expected[i].first) << i;
        EXPECT_EQ(main.controls[i].text, expected[i].second) << i;
    }
    // The texts are C strings, so STREQ is needed to compare characters; EXPECT_EQ on two pointers
    // would compare addresses.
    EXPECT_STREQ(main.caption, "ミラーリングツール ”Vandrel”");
    EXPECT_EQ(main.width, 231);
    EXPECT_EQ(main.height, 279);
    EXPECT_STREQ(main.fontName, "ＭＳ Ｐゴシック");
    EXPECT_STREQ(LoadStringResource(kAboutMenuStringId), "ﾊﾞｰｼﾞｮﾝ情報(Vandrel) (&A)...");
    EXPECT_STREQ(AboutTemplate().controls[1].text, "ミラーリングツール ”Vandrel”  Ver. 1.0");
    EXPECT_STREQ(ProfileNameTemplate().controls[0].text, "保存のための設定名を入力してください。");
    EXPECT_STREQ(ProfileNameTemplate().controls[3].text, "ｷｬﾝｾﾙ");
}

// The keys go to an edit box, yet Return must arrive as kIdOk and Esc as kIdCancel. Closing the
// window gives kIdCancel again, so the handler cannot tell it from Esc.
TEST(MainTemplate, EnterEscAndTheCloseBoxBecomeCommandsOneAndTwo) {
    RecordingHandler handler;
    qt::QtDialog dialog(MainTemplate(), handler, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.Control(kSourceEdit)->setFocus();
    QTest::keyClick(dialog.Control(kSourceEdit), Qt::Key_Return);
    QTest::keyClick(dialog.Control(kSourceEdit), Qt::Key_Escape);
    dialog.close();
    const std::vector<std::pair<int, Notification>> expected = {
        {kIdOk, Notification::Clicked},
        {kIdCancel, Notification::Clicked},
        {kIdCancel, Notification::Clicked},
    };
    EXPECT_EQ(handler.commands, expected);
    EXPECT_TRUE(dialog.isVisible()) << "only the handler ends a dialog";
}

// Choosing a radio button clears the others of its group, but only the clicked one notifies: three
// clicks give exactly three commands, with none for the button that lost its check.
TEST(MainTemplate, RadioButtonsFormOneGroupAndAreNoTabStops) {
    RecordingHandler handler;
    qt::QtDialog dialog(MainTemplate(), handler, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.Control(kOverwriteReportRadio), Qt::LeftButton);
    QTest::mouseClick(dialog.Control(kAppendReportRadio), Qt::LeftButton);
    EXPECT_EQ(dialog.GetCheck(kNoReportRadio), 0);
    EXPECT_EQ(dialog.GetCheck(kOverwriteReportRadio), 0);
    EXPECT_EQ(dialog.GetCheck(kAppendReportRadio), 1);
    // A click inside a group box reaches the checkbox under it, not the frame.
    QTest::mouseClick(dialog.Control(kCompareSizeCheck), Qt::LeftButton);
    EXPECT_EQ(dialog.GetCheck(kCompareSizeCheck), 1);
    const std::vector<std::pair<int, Notification>> expected = {
        {kOverwriteReportRadio, Notification::Clicked},
        {kAppendReportRadio, Notification::Clicked},
        {kCompareSizeCheck, Notification::Clicked},
    };
    EXPECT_EQ(handler.commands, expected);
}

TEST(MainTemplate, ProgressBarTakesThirtyTwoBitRangesAndStopsAtItsEnd) {
    RecordingHandler handler;
    qt::QtDialog dialog(MainTemplate(), handler, nullptr);
    auto* bar = qobject_cast<QProgressBar*>(dialog.Control(kProgressBar));
    ASSERT_NE(bar, nullptr);
    // Step, range and position are set so that one step lands exactly on the end: 99999 + 1 =
    // 100000. The second step must stay there and neither wrap to the start nor overshoot.
    dialog.SetProgressStep(kProgressBar, 1);
    dialog.SetProgressRange(kProgressBar, 100000);
    dialog.SetProgressPosition(kProgressBar, 99999);
    dialog.StepProgress(kProgressBar);
    EXPECT_EQ(bar->maximum(), 100000);
    EXPECT_EQ(bar->value(), 100000);
    dialog.StepProgress(kProgressBar);
    EXPECT_EQ(dialog.ProgressPosition(kProgressBar), 100000);
    // Beyond the widget's int range the bar shows the same fraction.
    dialog.SetProgressRange(kProgressBar, 6'000'000'000);
    dialog.SetProgressPosition(kProgressBar, 3'000'000'000);
    // 6,000,000,000 does not fit the int that QProgressBar holds. The dialog must keep the real
    // limit itself and give the bar scaled values, here 3,000,000,000 / 6,000,000,000 = 0.5.
    EXPECT_EQ(dialog.ProgressUpper(kProgressBar), 6'000'000'000);
    EXPECT_NEAR(static_cast<double>(bar->value()) / bar->maximum(), 0.5, 1e-6);
}

// QComboBox by itself selects the first item added to an empty box and picks a neighbour when the
// current item is removed. The dialog has to suppress both, and each expectation on -1 checks
// that.
TEST(MainTemplate, ListKeepsWindowsSelectionRules) {
    RecordingHandler handler;
    qt::QtDialog dialog(MainTemplate(), handler, nullptr);
    EXPECT_EQ(dialog.AddListItem(kProfileBox, "（無題）"), 0);
    EXPECT_EQ(dialog.GetListSelection(kProfileBox), -1) << "adding selects nothing";
    EXPECT_EQ(dialog.AddListItem(kProfileBox, "A"), 1);
    EXPECT_EQ(dialog.AddListItem(kProfileBox, "B"), 2);
    dialog.SetListSelection(kProfileBox, 2);
    // Removing A at index 1 shifts B from 2 to 1, and the selection follows the item, not the
    // number. The next deletion hits B itself, which leaves no selection.
    EXPECT_TRUE(dialog.DeleteListItem(kProfileBox, 1));
    EXPECT_EQ(dialog.GetListSelection(kProfileBox), 1) << "the selected item stays selected";
    EXPECT_TRUE(dialog.DeleteListItem(kProfileBox, 1));
    EXPECT_EQ(dialog.GetListSelection(kProfileBox), -1) << "a removed selection is none";
    EXPECT_FALSE(dialog.DeleteListItem(kProfileBox, 5));
    EXPECT_EQ(dialog.ListItemText(kProfileBox, 5), "");
    EXPECT_TRUE(handler.commands.empty()) << "programmatic changes send no command";
}

}  // namespace
}  // namespace vandrel::ui::test

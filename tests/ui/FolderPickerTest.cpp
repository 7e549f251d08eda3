#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "tests/ui/WindowFixture.h"
#include "ui/FolderChoice.h"

namespace vandrel::ui::test {
namespace {

struct ChoiceCase {
    char separator;
    const char* open;
    const char* typed;
    const char* chosen;
};

TEST(FolderChoice, WhatWasTypedDecidesTheFolder) {
    const ChoiceCase cases[] = {
        // The proposed name, or nothing typed: the open folder.
        {'/', "/home/me/parent", "SelectTargetFolder", "/home/me/parent"},
        {'/', "/home/me/parent", "", "/home/me/parent"},
        {'/', "/", "SelectTargetFolder", "/"},
        {'/', "/home/me", "/srv/SelectTargetFolder", "/srv"},
        // Any other text: that folder itself, existing or not.
        {'/', "/home/me/parent", "/home/me/parent/newbackup", "/home/me/parent/newbackup"},
        {'/', "/home/me/parent", "newbackup", "/home/me/parent/newbackup"},
        {'/', "/home/me/parent", "sub/deeper/", "/home/me/parent/sub/deeper"},
        {'/', "/home/me/parent", "../sibling", "/home/me/sibling"},
        {'/', "/home/me/parent", "./x/../y", "/home/me/parent/y"},
        {'/', "/home/me/parent", "/", "/"},
        {'/', "/home/me/parent", "//srv//data/", "/srv/data"},
        {'/', "/", "..", "/"},
        {'/', "/home", "新しいフォルダ", "/home/新しいフォルダ"},
        // Windows paths.
        {'\\', "D:\\Backup", "SelectTargetFolder", "D:\\Backup"},
        {'\\', "D:\\", "SelectTargetFolder", "D:"},
        {'\\', "D:\\Backup", "C:\\Data\\new", "C:\\Data\\new"},
        {'\\', "D:\\Backup", "C:/Data/new/", "C:\\Data\\new"},
        {'\\', "D:\\Backup", "sub\\new", "D:\\Backup\\sub\\new"},
        {'\\', "D:\\Backup", "\\Other", "D:\\Other"},
        {'\\', "D:\\Backup", "..", "D:"},
        {'\\', "\\\\server\\share\\dir", "new", "\\\\server\\share\\dir\\new"},
        {'\\', "D:\\Backup", "\\\\server\\share\\SelectTargetFolder", "\\\\server\\share"},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(ChosenFolder(c.open, c.typed, "SelectTargetFolder", c.separator), c.chosen)
            << "open " << c.open << ", typed " << c.typed;
    }
}

using FolderPicker = WindowTest;

TEST_F(FolderPicker, TheRealDialogReturnsTheFolderTypedIntoIt) {
    TempTree temp;
    temp.Dir("open/existing");
    temp.Dir("elsewhere/there");
    struct Case {
        std::optional<std::string> typed;
        std::string field;  // the destination field afterwards
    };
    const Case cases[] = {
        {temp.Path("elsewhere/newbackup"), temp.Path("elsewhere/newbackup")},  // absolute, new
        {std::string("relative"), temp.Path("open/relative")},                 // relative, new
        {temp.Path("elsewhere/there"), temp.Path("elsewhere/there")},          // existing, at once
        {std::string("existing"), temp.Path("open/existing")},                 // existing, relative
        {std::string("SelectTargetFolder"), temp.Path("open")},                // the proposed name
        {std::nullopt, temp.Path("open")},  // cancel keeps the field
    };
    std::size_t next = 0;
    toolkit.SetSaveAsResponder([&](const SaveAsRequest&) -> std::optional<std::string> {
        // The user opens the folder, then types.
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (picker == nullptr || next >= std::size(cases)) {
            ADD_FAILURE() << "no file dialog, or one too many";
            return std::nullopt;
        }
        picker->setDirectory(QString::fromStdString(temp.Path("open")));
        return cases[next++].typed;
    });
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        for (const Case& c : cases) {
            Click(dialog, kDestinationBrowseButton);
            EXPECT_EQ(dialog.GetText(kDestinationEdit), c.field)
                << (c.typed ? *c.typed : "(cancelled)");
        }
    });
    EXPECT_EQ(next, std::size(cases));
    EXPECT_FALSE(TempTree::Exists(temp.Path("elsewhere/newbackup"))) << "nothing is created";
    EXPECT_FALSE(TempTree::Exists(temp.Path("open/SelectTargetFolder")));
}

TEST_F(FolderPicker, TheFileDialogSpeaksJapanese) {
    std::vector<QString> texts;
    toolkit.SetSaveAsResponder([&](const SaveAsRequest&) -> std::optional<std::string> {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog";
            return std::nullopt;
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        auto* fileName = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        auto* fileType = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        if (buttons == nullptr || lookIn == nullptr || fileName == nullptr || fileType == nullptr) {
            ADD_FAILURE() << "not Qt's own file dialog";
            return std::nullopt;
        }
        texts = {buttons->button(QDialogButtonBox::Save)->text(),
                 buttons->button(QDialogButtonBox::Cancel)->text(),
                 lookIn->text(),
                 fileName->text(),
                 fileType->text(),
                 dialog->windowTitle()};
        return std::nullopt;
    });
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) { Click(dialog, kSourceBrowseButton); });
    ASSERT_EQ(texts.size(), 6u);
    const std::vector<QString> japanese = {
        QString::fromUtf8("保存(&S)"),        QString::fromUtf8("キャンセル"),
        QString::fromUtf8("アドレス:"),       QString::fromUtf8("ファイル名(&N):"),
        QString::fromUtf8("ファイルの種類:"), QString::fromUtf8("対象のフォルダを選択してください"),
    };
    EXPECT_EQ(texts, japanese);
}

TEST_F(FolderPicker, BoxesHaveTheJapaneseButtonsOfWindows) {
    std::vector<QStringList> shown;
    std::vector<QString> defaults;
    toolkit.SetMessageResponder([&](const MessageBoxInfo& info) {
        QStringList labels;
        for (QAbstractButton* button :
             QApplication::activeModalWidget()->findChildren<QAbstractButton*>()) {
            labels << button->text();
        }
        labels.sort();
        shown.push_back(labels);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        defaults.push_back(box != nullptr && box->defaultButton() != nullptr
                               ? box->defaultButton()->text()
                               : QString());
        return info.style == MessageStyle::Question ? MessageResult::Cancel : MessageResult::No;
    });
    const MessageStyle styles[] = {MessageStyle::Plain, MessageStyle::Question,
                                   MessageStyle::YesNoWarning, MessageStyle::YesNoQuestion};
    std::vector<MessageResult> results;
    for (const MessageStyle style : styles) {
        results.push_back(toolkit.MessageBox(nullptr, "text", style));
    }
    const QString ok = QStringLiteral("OK");
    const QString cancel = QString::fromUtf8("キャンセル");
    const QString yes = QString::fromUtf8("はい(&Y)");
    const QString no = QString::fromUtf8("いいえ(&N)");
    QStringList okCancel{ok, cancel};
    okCancel.sort();
    QStringList yesNo{yes, no};
    yesNo.sort();
    EXPECT_EQ(shown, (std::vector<QStringList>{{ok}, okCancel, yesNo, yesNo}));
    EXPECT_EQ(defaults, (std::vector<QString>{ok, ok, no, no})) << "No is the default";
    EXPECT_EQ(results, (std::vector<MessageResult>{MessageResult::Ok, MessageResult::Cancel,
                                                   MessageResult::No, MessageResult::No}));
}

TEST_F(FolderPicker, TheEditBoxesMenuSpeaksJapanese) {
    QStringList texts;
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        QMenu* menu = Edit(dialog, kSourceEdit)->createStandardContextMenu();
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
            }
        }
        delete menu;
    });
    EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
              "元に戻す(&U)|やり直す(&R)|切り取り(&T)|コピー(&C)|貼り付け(&P)|削除|すべてを選択");
}

}  // namespace
}  // namespace vandrel::ui::test

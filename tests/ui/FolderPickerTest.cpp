#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <deque>
#include <map>

#include "tests/ui/WindowFixture.h"
#include "ui/FolderChoice.h"
#include "ui/qt/QtResources.h"

namespace vandrel::ui::test {
namespace {

std::string FromQt(const QString& text) {
    return qt::FromQString(text);
}

// Serves two tests: for ChosenFolder the last field is the folder taken, for ParentFolder it is
// the parent and the typed text stays empty.
struct ChoiceCase {
    char separator;
    const char* open;
    const char* typed;
    const char* chosen;
};

TEST(FolderChoice, WhatWasTypedDecidesTheFolder) {
    // Relative text is joined to the open folder and then tidied: "../sibling" in /home/me/parent
    // becomes /home/me/sibling, and doubled or trailing separators go. The proposed name counts
    // only as the last part, where it is dropped: "/srv/SelectTargetFolder" gives "/srv". Going up
    // from the root stays at the root.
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
    // In the Windows rows forward slashes turn into backslashes, text that begins with a single
    // backslash keeps the open folder's drive, and a bare drive comes out as "D:" without its
    // separator.
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(ChosenFolder(c.open, c.typed, "SelectTargetFolder", c.separator), c.chosen)
            << "open " << c.open << ", typed " << c.typed;
    }
}

TEST(FolderChoice, ParentsByTheText) {
    // Roots have no parent and give empty text, which is what ends a walk upwards; a drive and a
    // \\server\share pair count as roots too. Unlike ChosenFolder, the parent of a folder directly
    // on a drive keeps the separator after the colon.
    const ChoiceCase cases[] = {
        // separator, path, (unused), parent
        {'/', "/home/me/x", "", "/home/me"},
        {'/', "/home/me/x/", "", "/home/me"},
        {'/', "/home", "", "/"},
        {'/', "/", "", ""},
        {'/', "", "", ""},
        {'/', "sub/deeper", "", "sub"},
        {'/', "sub", "", ""},
        {'/', "/srv//data", "", "/srv"},
        {'\\', "D:\\Backup\\x", "", "D:\\Backup"},
        {'\\', "D:\\Backup", "", "D:\\"},
        {'\\', "D:/Backup/x", "", "D:\\Backup"},
        {'\\', "D:\\", "", ""},
        {'\\', "D:", "", ""},
        {'\\', "\\\\server\\share\\dir", "", "\\\\server\\share"},
        {'\\', "\\\\server\\share", "", ""},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(ParentFolder(c.open, c.separator), c.chosen) << c.open;
    }
}

TEST(FolderChoice, TheNearestExistingFolderOpensAndTheMissingOnesAreCreated) {
    const std::vector<std::string> existing = {"/", "/mnt", "/mnt/usb", "D:\\", "D:\\Data"};
    // Compares the exact text, so the test also fixes how the functions spell a path when they
    // ask. The list holds the drive D only with its separator, so "D:" must be completed before
    // the question or it would count as missing.
    const FolderExists exists = [&](const std::string& path) {
        return std::find(existing.begin(), existing.end(), path) != existing.end();
    };
    EXPECT_EQ(OpeningFolder("/mnt/usb", '/', exists), "/mnt/usb");
    // Goes up one parent at a time: x is missing, Bakcup2024 is missing, /mnt/usb exists and is
    // taken.
    EXPECT_EQ(OpeningFolder("/mnt/usb/Bakcup2024/x", '/', exists), "/mnt/usb");
    EXPECT_EQ(OpeningFolder("/nothing/here", '/', exists), "/");
    EXPECT_EQ(OpeningFolder("", '/', exists), "");
    EXPECT_EQ(OpeningFolder("relative/name", '/', exists), "") << "the current folder";
    EXPECT_EQ(OpeningFolder("D:", '\\', exists), "D:\\");
    EXPECT_EQ(OpeningFolder("D:\\Data\\new", '\\', exists), "D:\\Data");
    EXPECT_EQ(OpeningFolder("E:\\Backup", '\\', exists), "") << "a drive that is not there";

    // The outermost folder comes first, so that creating them in this order gives each one an
    // existing parent.
    EXPECT_EQ(MissingFolders("/mnt/usb/a/b", '/', exists),
              (std::vector<std::string>{"/mnt/usb/a", "/mnt/usb/a/b"}));
    EXPECT_EQ(MissingFolders("/mnt/usb", '/', exists), std::vector<std::string>{});
    EXPECT_EQ(MissingFolders("D:\\Data\\new", '\\', exists),
              std::vector<std::string>{"D:\\Data\\new"});
    // With no existing ancestor the walk runs up to the root, so the absent drive itself is listed
    // as well.
    EXPECT_EQ(MissingFolders("E:\\Backup", '\\', exists),
              (std::vector<std::string>{"E:\\", "E:\\Backup"}));
}

using FolderPicker = WindowTest;

// The file dialog on the screen, while a Save-As responder runs.
QFileDialog* ShownFileDialog() {
    // Gives null both when no modal widget is up and when the top one is of another class, so
    // callers test the result before using it.
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

TEST_F(FolderPicker, TheDialogOpensAtTheFieldsFolderOrItsNearestExistingParent) {
    TempTree temp;
    temp.Dir("usb/photos");
    struct Case {
        const char* what;
        std::string field;
        std::string opensAt;
    };
    const Case cases[] = {
        {"an existing folder", temp.Path("usb/photos"), temp.Path("usb/photos")},
        {"a missing one", temp.Path("usb/photos/Bakcup2024/deeper"), temp.Path("usb/photos")},
        {"an empty field", "", ""},
    };
    std::vector<std::string> shownAt;
    // This responder adds the request to saveAsRequests itself, because the checks after the
    // window closes compare one request with each case.
    toolkit.SetSaveAsResponder([&](const SaveAsRequest& request) -> std::optional<std::string> {
        saveAsRequests.push_back(request);
        QFileDialog* picker = ShownFileDialog();
        if (picker == nullptr) {
            // ADD_FAILURE notes the error and goes on to the return; the ASSERT macros would not
            // compile in a lambda that returns a value.
            ADD_FAILURE() << "no file dialog";
            return std::nullopt;
        }
        // Read from the dialog itself, not from the request, to show that the requested folder was
        // really opened.
        shownAt.push_back(FromQt(picker->directory().absolutePath()));
        return std::nullopt;
    });
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        for (const Case& c : cases) {
            Type(dialog, kSourceEdit, c.field);
            Click(dialog, kSourceBrowseButton);
            // The missing folder's path must survive the cancel too, though the dialog opened at a
            // parent of it.
            EXPECT_EQ(dialog.GetText(kSourceEdit), c.field) << c.what << ": cancelled";
        }
    });
    // Stops the test here if a click brought no dialog or more than one, since the loop below
    // indexes by case.
    ASSERT_EQ(saveAsRequests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(saveAsRequests[i].initialFolder, cases[i].opensAt) << cases[i].what;
        // An empty request leaves the choice of folder to the dialog, so there is no fixed path to
        // compare with.
        if (!cases[i].opensAt.empty()) {
            EXPECT_EQ(shownAt[i], cases[i].opensAt) << cases[i].what;
        }
    }
    EXPECT_FALSE(TempTree::Exists(temp.Path("usb/photos/Bakcup2024")));
}

// A typed folder that does not exist is asked about: No returns to the dialog as the user left
// it, Yes creates the folder (and its missing parents) and takes it, and a folder that cannot
// be created is said so, back in the dialog.
TEST_F(FolderPicker, AMissingTypedFolderIsCreatedOnYesAndOnNoTheDialogComesBack) {
    TempTree temp;
    temp.Dir("open");
    // A plain file, so no folder can be made beneath it; "afile/new" is bound to fail even after a
    // Yes.
    temp.File("open/afile");
    // State of the dialog each time it comes up, taken before the responder changes anything.
    struct Shown {
        std::string folder;
        std::string nameBox;
        std::string proposed;
    };
    std::vector<Shown> shown;
    // One entry for each time the dialog comes up. The first click uses two: Bakcup2024 is refused
    // with No, then the 月次 path is accepted. The second click uses the other two: "afile/new"
    // cannot be created, and the dialog that returns is cancelled.
    std::deque<std::optional<std::string>> typed = {std::string("Bakcup2024"),
                                                    std::string("Backup2024/月次"),
                                                    std::string("afile/new"), std::nullopt};
    toolkit.SetSaveAsResponder([&](const SaveAsRequest& request) -> std::optional<std::string> {
        QFileDialog* picker = ShownFileDialog();
        auto* nameBox = picker == nullptr
                            ? nullptr
                            : picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameBox == nullptr || typed.empty()) {
            ADD_FAILURE() << "no file dialog, or one too many";
            return std::nullopt;
        }
        shown.push_back({FromQt(picker->directory().absolutePath()), FromQt(nameBox->text()),
                         request.fileName});
        // Showings 1 and 3 are the first of their click, where the user goes to "open". Showings 2
        // and 4 are returns and are left alone, so that the checks on shown[1] and shown[3] prove
        // the dialog came back to that folder by itself.
        if (shown.size() == 1 || shown.size() == 3) {
            picker->setDirectory(QString::fromStdString(temp.Path("open")));
        }
        std::optional<std::string> next = typed.front();
        typed.pop_front();
        return next;
    });
    // No and Yes answer the questions of the first click. The second click takes Yes for its
    // question and Ok for the box saying that the folder could not be created.
    answers = {MessageResult::No, MessageResult::Yes, MessageResult::Yes, MessageResult::Ok};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kDestinationEdit, "kept");
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), temp.Path("open/Backup2024/月次"));
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), temp.Path("open/Backup2024/月次"))
            << "cancelled after the failed creation";
    });
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].proposed, "SelectTargetFolder");
    EXPECT_EQ(shown[1].folder, temp.Path("open")) << "No returns to the dialog where it was";
    EXPECT_EQ(shown[1].nameBox, "Bakcup2024") << "with what was typed";
    EXPECT_EQ(shown[1].proposed, "Bakcup2024");
    EXPECT_EQ(shown[2].folder, temp.Path("open/Backup2024/月次")) << "opens at the field";
    EXPECT_EQ(shown[3].folder, temp.Path("open"));
    EXPECT_EQ(shown[3].nameBox, "SelectTargetFolder") << "after a path, the proposed name";
    const std::string question = "」はありません。作成しますか？";
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{
                  "フォルダ「" + temp.Path("open/Bakcup2024") + question,
                  "フォルダ「" + temp.Path("open/Backup2024/月次") + question,
                  "フォルダ「" + temp.Path("open/afile/new") + question,
                  "フォルダ「" + temp.Path("open/afile/new") + "」を作成できませんでした。"}));
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].style, MessageStyle::YesNoQuestion);
    EXPECT_EQ(messages[3].style, MessageStyle::Plain);
    EXPECT_EQ(messages[0].caption, "Vandrel");
    EXPECT_FALSE(TempTree::Exists(temp.Path("open/Bakcup2024"))) << "No creates nothing";
    EXPECT_TRUE(TempTree::Exists(temp.Path("open/Backup2024/月次")));
    // The failed creation must leave the file in its place with its content unchanged.
    EXPECT_EQ(TempTree::Read(temp.Path("open/afile")), "x");
}

TEST_F(FolderPicker, TheRealDialogReturnsTheFolderTypedIntoIt) {
    TempTree temp;
    temp.Dir("open/existing");
    temp.Dir("elsewhere/there");
    struct Case {
        std::optional<std::string> typed;
        std::string field;  // the destination field afterwards
    };
    // The order matters, as all rows use one window and the field carries over: the cancelled last
    // row expects the folder that the row before it put there.
    const Case cases[] = {
        {temp.Path("elsewhere/newbackup"), temp.Path("elsewhere/newbackup")},  // absolute, new
        {std::string("relative"), temp.Path("open/relative")},                 // relative, new
        {temp.Path("elsewhere/there"), temp.Path("elsewhere/there")},          // existing, at once
        {std::string("existing"), temp.Path("open/existing")},                 // existing, relative
        {std::string("SelectTargetFolder"), temp.Path("open")},                // the proposed name
        {std::nullopt, temp.Path("open")},  // cancel keeps the field
    };
    // Counts the showings. Were the dialog to come back after an existing folder, the rows would
    // shift and one showing would be too many, so the final count shows that each click needed
    // just one.
    std::size_t next = 0;
    toolkit.SetSaveAsResponder([&](const SaveAsRequest&) -> std::optional<std::string> {
        // The user opens the folder, then types.
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (picker == nullptr || next >= std::size(cases)) {
            ADD_FAILURE() << "no file dialog, or one too many";
            return std::nullopt;
        }
        // Relative names are taken from this folder; without the move they would start from
        // wherever the previous row's field made the dialog open.
        picker->setDirectory(QString::fromStdString(temp.Path("open")));
        return cases[next++].typed;
    });
    // Two answers for the two new folders; existing folders and the proposed name bring up no
    // question.
    answers = {MessageResult::Yes, MessageResult::Yes};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        for (const Case& c : cases) {
            Click(dialog, kDestinationBrowseButton);
            EXPECT_EQ(dialog.GetText(kDestinationEdit), c.field)
                << (c.typed ? *c.typed : "(cancelled)");
        }
    });
    EXPECT_EQ(next, std::size(cases));
    // The two new folders were asked about, answered yes and created; nothing else.
    EXPECT_EQ(
        MessageTexts(),
        (std::vector<std::string>{
            "フォルダ「" + temp.Path("elsewhere/newbackup") + "」はありません。作成しますか？",
            "フォルダ「" + temp.Path("open/relative") + "」はありません。作成しますか？"}));
    EXPECT_TRUE(TempTree::Exists(temp.Path("elsewhere/newbackup")));
    EXPECT_TRUE(TempTree::Exists(temp.Path("open/relative")));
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
        // These are the object names inside Qt's own file dialog. A native dialog of the system
        // has no such children, which the null check below reports.
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        auto* fileName = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        auto* fileType = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        if (buttons == nullptr || lookIn == nullptr || fileName == nullptr || fileType == nullptr) {
            ADD_FAILURE() << "not Qt's own file dialog";
            return std::nullopt;
        }
        // Copied out now, since the widgets can be gone once the click returns; the order has to
        // match the expected list below.
        texts = {buttons->button(QDialogButtonBox::Save)->text(),
                 buttons->button(QDialogButtonBox::Cancel)->text(),
                 lookIn->text(),
                 fileName->text(),
                 fileType->text(),
                 dialog->windowTitle()};
        return std::nullopt;
    });
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) { Click(dialog, kSourceBrowseButton); });
    // Also catches a responder that never ran or gave up early, as the list is then still empty.
    ASSERT_EQ(texts.size(), 6u);
    const std::vector<QString> japanese = {
        QString::fromUtf8("保存(&S)"),        QString::fromUtf8("キャンセル"),
        QString::fromUtf8("アドレス:"),       QString::fromUtf8("ファイル名(&N):"),
        QString::fromUtf8("ファイルの種類:"), QString::fromUtf8("対象のフォルダを選択してください"),
    };
    EXPECT_EQ(texts, japanese);
}

// What the file dialog shows besides the names: no English word, the type, size and date
// columns included (Qt's own provider calls a folder "Folder", and the system's locale gives
// "5 bytes" and "21 Dec 2026").
TEST_F(FolderPicker, TheFileDialogsListAndToolsHaveNoEnglish) {
    TempTree temp;
    temp.Dir("open/写真");
    temp.File("open/メモ.txt", "hello");
    temp.File("open/データ.zzq", std::string(5000, 'x'));
    // An English word: two Latin letters in a row, after the mnemonics "(&S)" are taken out
    // and the size unit.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    // Takes the text by value because remove changes it in place. The unit goes only at the very
    // end: "5 KB" loses it, while a KB in the middle would still count as English.
    const auto clean = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
        text.remove(QRegularExpression(QStringLiteral("\\bKB$")));
        return text;
    };
    QStringList shown;
    std::map<std::string, QStringList> rows;  // name: size, type, date
    toolkit.SetSaveAsResponder([&](const SaveAsRequest&) -> std::optional<std::string> {
        QFileDialog* picker = ShownFileDialog();
        auto* tree =
            picker == nullptr ? nullptr : picker->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (tree == nullptr) {
            ADD_FAILURE() << "not Qt's own file dialog";
            return std::nullopt;
        }
        picker->setDirectory(QString::fromStdString(temp.Path("open")));
        QAbstractItemModel* model = tree->model();
        // The folder is read by a thread of its own.
        const auto filled = [&] {
            const QModelIndex root = tree->rootIndex();
            if (model->rowCount(root) != 3) {
                return false;
            }
            for (int row = 0; row < 3; ++row) {
                if (model->index(row, 2, root).data().toString().isEmpty()) {
                    return false;
                }
            }
            return true;
        };
        // Keeps the event loop running while it waits, without which the reading thread's results
        // would never reach the model. It returns as soon as the rows are filled, or after 20
        // seconds at the latest.
        EXPECT_TRUE(QTest::qWaitFor(filled, 20000)) << "the dialog did not list the folder";
        const QModelIndex root = tree->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            QStringList columns;
            // Starts after the name column, so in the stored list value(0) is the size, value(1)
            // the type and value(2) the date.
            for (int column = 1; column < model->columnCount(root); ++column) {
                columns << model->index(row, column, root).data().toString();
            }
            rows[FromQt(model->index(row, 0, root).data().toString())] = columns;
        }
        for (int column = 0; column < model->columnCount(); ++column) {
            shown << model->headerData(column, Qt::Horizontal).toString();
        }
        for (QWidget* widget : picker->findChildren<QWidget*>()) {
            // Asks whether the widget would show with the picker, so parts the dialog keeps hidden
            // may hold any text.
            if (!widget->isVisibleTo(picker)) {
                continue;
            }
            shown << widget->toolTip();
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                shown << label->text();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                shown << button->text();
            } else if (auto* types = qobject_cast<QComboBox*>(widget);
                       types != nullptr && types->objectName() == QStringLiteral("fileTypeCombo")) {
                // Only the file type box gives its items. Other combo boxes can list folder paths,
                // whose Latin letters are not words of the dialog.
                for (int i = 0; i < types->count(); ++i) {
                    shown << types->itemText(i);
                }
            }
        }
        // Actions count whether or not they are on show at the moment, which takes in menu entries
        // nobody has opened.
        for (QAction* action : picker->findChildren<QAction*>()) {
            shown << action->text();
        }
        return std::nullopt;
    });
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) { Click(dialog, kSourceBrowseButton); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["写真"].value(0), QString()) << "a folder has no size";
    EXPECT_EQ(rows["写真"].value(1), QString::fromUtf8("ファイル フォルダー"));
    // Sizes are rounded up to whole units of 1024 bytes: the 5 bytes of "hello" give 1, and 5000
    // bytes, about 4.9 units, give 5.
    EXPECT_EQ(rows["メモ.txt"].value(0), QStringLiteral("1 KB"));
    EXPECT_EQ(rows["データ.zzq"].value(0), QStringLiteral("5 KB"));
    // Needed besides the search for English below, which an empty type text would pass.
    EXPECT_FALSE(rows["メモ.txt"].value(1).isEmpty());
    EXPECT_FALSE(rows["データ.zzq"].value(1).isEmpty());
    const QString date = rows["メモ.txt"].value(2);
    // The year comes first and the hour may have one digit, as in "2026/12/21 9:05".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}$"))
                    .match(date)
                    .hasMatch())
        << date.toStdString();
    // The names are used only in the failure message: "データ.zzq" has Latin letters of its own and
    // would match.
    for (const auto& [name, columns] : rows) {
        for (const QString& text : columns) {
            EXPECT_FALSE(english.match(clean(text)).hasMatch())
                << name << ": " << text.toStdString();
        }
    }
    // Keeps the loop below from passing with next to nothing collected.
    EXPECT_GT(shown.size(), 10);
    for (const QString& text : shown) {
        EXPECT_FALSE(english.match(clean(text)).hasMatch()) << text.toStdString();
    }
}

TEST_F(FolderPicker, BoxesHaveTheJapaneseButtonsOfWindows) {
    std::vector<QStringList> shown;
    std::vector<QString> defaults;
    toolkit.SetMessageResponder([&](const MessageBoxInfo& info) {
        QStringList labels;
        // The responder runs while the box is up, so the active modal widget is the box being
        // asked about.
        for (QAbstractButton* button :
             QApplication::activeModalWidget()->findChildren<QAbstractButton*>()) {
            labels << button->text();
        }
        // The order of buttons depends on the platform's style, so the labels are sorted here and
        // the expected pairs in the same way.
        labels.sort();
        shown.push_back(labels);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        defaults.push_back(box != nullptr && box->defaultButton() != nullptr
                               ? box->defaultButton()->text()
                               : QString());
        // The plain box has no button for No, yet its expected result is Ok: a box with a single
        // button ends in that button's result whatever the responder says.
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
    // One entry for each style in the order of the array: OK is the default for the plain box and
    // the question, No for both kinds with Yes and No.
    EXPECT_EQ(defaults, (std::vector<QString>{ok, ok, no, no})) << "No is the default";
    EXPECT_EQ(results, (std::vector<MessageResult>{MessageResult::Ok, MessageResult::Cancel,
                                                   MessageResult::No, MessageResult::No}));
}

TEST_F(FolderPicker, TheEditBoxesMenuSpeaksJapanese) {
    QStringList texts;
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        // Qt hands this menu over to the caller, hence the delete after its texts are read.
        QMenu* menu = Edit(dialog, kSourceEdit)->createStandardContextMenu();
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                // Qt puts the shortcut after a tab in the same text; only the part before it is
                // compared, so key names do not matter.
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
            }
        }
        delete menu;
    });
    // Joined into one string, so a missing, extra or misplaced entry fails as well and the message
    // shows the whole menu.
    EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
              "元に戻す(&U)|やり直す(&R)|切り取り(&T)|コピー(&C)|貼り付け(&P)|削除|すべてを選択");
}

}  // namespace
}  // namespace vandrel::ui::test

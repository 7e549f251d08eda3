/*
 * Runs the real main window under a script and answers the boxes and dialogs it opens. The
 * constructor hooks the toolkit's message and Save-As boxes, and WithMainWindow adds an observer
 * that passes the main dialog to the script and the others to OnOtherDialog. Answers come from
 * queues that a test fills beforehand, taken from the front one by one. A Save-As or other dialog
 * nobody planned for fails the test and is cancelled, so the modal call still returns. The free
 * functions at the end act on controls by id.
 */
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include "ui/qt/QtResources.h"

namespace vandrel::ui::test {

WindowTest::WindowTest() {
    InstallHooks();
}

void WindowTest::InstallHooks() {
    toolkit.SetMessageResponder([this](const MessageBoxInfo& shown) {
        // The summary's counts line goes apart, so the summary reads as its two lines.
        MessageBoxInfo info = shown;
        // Cuts the text at the line break before the counts. For "A\r\nB\r\nコピー 1" the message
        // keeps "A\r\nB", and the + 2 skips the break so that summaryCounts gets "コピー 1".
        const std::size_t counts = info.text.find("\r\nコピー ");
        if (counts != std::string::npos) {
            summaryCounts.push_back(info.text.substr(counts + 2));
            info.text.erase(counts);
        }
        messages.push_back(info);
        // Runs after the box is recorded and before an answer is taken, so the callback may still
        // inspect messages or add to answers.
        if (onMessage) {
            onMessage(info);
        }
        if (answers.empty()) {
            return MessageResult::Ok;
        }
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    });
    toolkit.SetSaveAsResponder([this](const SaveAsRequest& request) {
        saveAsRequests.push_back(request);
        if (paths.empty()) {
            ADD_FAILURE() << "unexpected Save-As dialog";
            // An empty optional counts as Cancel, so the window goes on after the failure.
            return std::optional<std::string>();
        }
        std::optional<std::string> answer = paths.front();
        paths.pop_front();
        return answer;
    });
}

void WindowTest::OnOtherDialog(int templateId, qt::QtDialog& dialog) {
    otherDialogs.push_back(templateId);
    if (templateId == kProfileNameTemplateId) {
        std::optional<std::string> name;
        if (names.empty()) {
            ADD_FAILURE() << "unexpected profile-name dialog";
        } else {
            name = names.front();
            names.pop_front();
        }
        // Reached with no name both when the test queued nullopt and when the queue was empty;
        // either way Cancel closes the dialog.
        if (!name) {
            Click(dialog, kIdCancel);
            return;
        }
        Type(dialog, kProfileNameEdit, *name);
        Click(dialog, kIdOk);
        return;
    }
    if (templateId == kAboutTemplateId) {
        for (std::size_t i = 0; i < dialog.Template().controls.size(); ++i) {
            // Skips the icon and the button, so aboutTexts holds the label texts alone, in
            // template order.
            if (dialog.Template().controls[i].kind == ControlKind::Label) {
                aboutTexts.push_back(
                    qt::FromQString(dialog.ControlAt(i)->property("vandrelText").toString()));
            }
        }
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return;
    }
    // Without a callback the condition fails and control falls to the end, where the dialog counts
    // as unexpected.
    if (templateId == kExclusionTemplateId && onExclusionDialog) {
        onExclusionDialog(dialog);
        return;
    }
    if (templateId == kPlanPreviewTemplateId && onPlanPreview) {
        onPlanPreview(dialog);
        return;
    }
    ADD_FAILURE() << "unexpected dialog " << templateId;
    // Ends the modal loop after the failure; otherwise the test would hang on a dialog that nobody
    // closes.
    dialog.EndDialog(kIdCancel);
}

int WindowTest::WithMainWindow(const std::function<void(CMirrorDlg&, qt::QtDialog&)>& script,
                               const std::string& reportPath) {
    // A decorator set by the test takes precedence over the native file system. The window keeps
    // working on the fixture's profiles, so a test can inspect them afterwards.
    CMirrorDlg window(toolkit, profiles, runFileSystem != nullptr ? *runFileSystem : *fileSystem,
                      reportPath);
    window.SetProfileSaver(saver);
    // Called for nested dialogs too: when the script opens one from the main window, this lambda
    // runs again while the outer call is still inside script.
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& dialogWindow) {
        auto& dialog = dynamic_cast<qt::QtDialog&>(dialogWindow);
        if (templateId != kMainTemplateId) {
            OnOtherDialog(templateId, dialog);
            return;
        }
        mainDialog = &dialog;
        dialog.activateWindow();
        // Typed keys need an active window, so the script starts only after activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        script(window, dialog);
        // The script may have closed the window itself, and then its own result must stand.
        if (dialog.isVisible()) {
            dialog.EndDialog(kIdCancel);
        }
        mainDialog = nullptr;
    });
    const int result = window.DoModal(nullptr);
    // The observer holds references to locals of this function, so it must be removed before they
    // go out of scope.
    toolkit.SetDialogObserver({});
    return result;
}

std::vector<std::string> WindowTest::MessageTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxInfo& info : messages) {
        texts.push_back(info.text);
    }
    return texts;
}

// Like Edit and List below, gives null when the control has another class, which lets Click and
// Type report a wrong id instead of crashing.
QAbstractButton* Button(qt::QtDialog& dialog, int id) {
    return qobject_cast<QAbstractButton*>(dialog.Control(id));
}

QLineEdit* Edit(qt::QtDialog& dialog, int id) {
    return qobject_cast<QLineEdit*>(dialog.Control(id));
}

QComboBox* List(qt::QtDialog& dialog, int id) {
    return qobject_cast<QComboBox*>(dialog.Control(id));
}

void Click(qt::QtDialog& dialog, int id) {
    QAbstractButton* button = Button(dialog, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

void Type(qt::QtDialog& dialog, int id, const std::string& text) {
    QLineEdit* edit = Edit(dialog, id);
    ASSERT_NE(edit, nullptr) << "no edit box " << id;
    edit->setFocus();
    edit->selectAll();
    // Selecting all and pressing Delete empties the box first, so typing an empty text clears it.
    QTest::keyClick(edit, Qt::Key_Delete);
    // Letters of the keyboard arrive as key presses, the rest as an input method commits it.
    for (const QChar c : qt::ToQString(text)) {
        // Covers the printable ASCII characters, space to tilde. For "a設" the a is a key press and
        // 設 a commit event.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

void Choose(qt::QtDialog& dialog, int index) {
    List(dialog, kProfileBox)->setCurrentIndex(index);
}

// Reads through the dialog's own list calls, so the order is that of the box's indices.
std::vector<std::string> ListItems(qt::QtDialog& dialog) {
    std::vector<std::string> items;
    for (int i = 0; i < dialog.ListCount(kProfileBox); ++i) {
        items.push_back(dialog.ListItemText(kProfileBox, i));
    }
    return items;
}

// The four trailing arguments are plain ints in a row, so the compiler will not notice swapped
// ones; keep the order skip, caseSensitive, size, report.
MirrorProfile MakeProfile(const std::string& name, const std::string& source,
                          const std::string& destination, int skip, int caseSensitive, int size,
                          int report) {
    MirrorProfile profile;
    profile.name = name;
    profile.source = source;
    profile.destination = destination;
    profile.skipSubfolders = skip;
    profile.caseSensitive = caseSensitive;
    profile.compareSize = size;
    profile.reportMode = report;
    return profile;
}

}  // namespace vandrel::ui::test

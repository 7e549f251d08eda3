/*
 * Runs the program's dialogs, message boxes and folder picker as modal Qt windows, each call
 * blocking in exec() until its window closes. The observer and responders are started by zero
 * timers, so they run inside that modal loop, when the window can already be read and clicked. A
 * session's end arrives either as a signal, passed through a pipe to the event loop, or as Qt's
 * commit-data request. Both paths meet in EndSession, which rejects the open windows so that the
 * blocked calls return one after another. The pipe and the saved signal actions are shared by the
 * whole process.
 */
#include "ui/qt/QtToolkit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

#include "ui/Templates.h"
#include "ui/UiTexts.h"
#include "ui/qt/JapaneseFileColumns.h"
#include "ui/qt/JapaneseFileTypes.h"
#include "ui/qt/QtDialog.h"
#include "ui/qt/QtResources.h"

namespace vandrel::ui::qt {

namespace {

// Null for a null owner or one that is not a QtDialog; the window then opens without a parent.
QWidget* OwnerWidget(DialogWindow* owner) {
    return dynamic_cast<QtDialog*>(owner);
}

// What a built box shows, read back from the widget.
MessageStyle StyleOf(const QMessageBox& box) {
    // The icon alone is not enough: Plain and YesNoWarning both carry the Warning icon and differ
    // only in their buttons.
    const bool yesNo = box.button(QMessageBox::Yes) != nullptr;
    if (box.icon() == QMessageBox::Question) {
        return yesNo ? MessageStyle::YesNoQuestion : MessageStyle::Question;
    }
    if (yesNo) {
        return MessageStyle::YesNoWarning;
    }
    return box.icon() == QMessageBox::Information ? MessageStyle::Information : MessageStyle::Plain;
}

QMessageBox::StandardButton ButtonOf(MessageResult result) {
    switch (result) {
        case MessageResult::Ok:
            return QMessageBox::Ok;
        case MessageResult::Cancel:
            return QMessageBox::Cancel;
        case MessageResult::Yes:
            return QMessageBox::Yes;
        case MessageResult::No:
            return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// The texts Windows gives these buttons on a Japanese system.
// Qt's own button that shows the detailed text reads "Show Details..." without its translation,
// and Qt labels it again when the box is shown and on each click: labelled after Qt, each time.
void LabelDetailsButton(QMessageBox& box) {
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
        // The standard buttons used here have accept, reject, yes or no roles, so the action role
        // singles out the details button.
        if (box.buttonRole(button) != QMessageBox::ActionRole) {
            continue;
        }
        const auto label = [button] { button->setText(QString::fromUtf8(texts::kDetailsButton)); };
        label();
        // The button is the timer's context, so a label still pending when the box is destroyed is
        // dropped.
        QTimer::singleShot(0, button, label);
        QObject::connect(button, &QPushButton::clicked, button,
                         [button, label] { QTimer::singleShot(0, button, label); });
    }
}

void LabelButtons(QMessageBox& box) {
    const std::pair<QMessageBox::StandardButton, const char*> labels[] = {
        {QMessageBox::Ok, "OK"},
        {QMessageBox::Cancel, "キャンセル"},
        {QMessageBox::Yes, "はい(&Y)"},
        {QMessageBox::No, "いいえ(&N)"},
    };
    for (const auto& [which, text] : labels) {
        // button() gives null for a button the box does not have, so one table serves all styles.
        if (QAbstractButton* button = box.button(which)) {
            button->setText(QString::fromUtf8(text));
        }
    }
}

// The Save-As dialog of the folder picker: accepting ends it with the open folder and the
// typed text as they are, without Qt's own handling of a typed folder (which navigates into
// it and keeps the dialog open).
class FolderPickerDialog final : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    // Looks up a child of Qt's own dialog by its object name. A native dialog has no such child,
    // so callers must handle null.
    QLineEdit* FileNameEdit() const {
        return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }
    QAbstractButton* AcceptButton() const {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        return buttons == nullptr ? nullptr : buttons->button(QDialogButtonBox::Save);
    }
    const SaveAsAnswer& Answer() const { return answer_; }

    // Runs when Save is clicked. The answer is stored before the dialog ends, because SaveAsDialog
    // reads it once exec() returns.
    void accept() override {
        QLineEdit* edit = FileNameEdit();
        answer_.folder = FromQString(directory().absolutePath());
        answer_.typed = edit == nullptr ? std::string() : FromQString(edit->text());
        // The qualified call goes past QFileDialog's own handling straight to ending the modal
        // loop.
        QDialog::done(QDialog::Accepted);
    }

  private:
    // Stays empty until accept() runs, so it means something only after an Accepted result.
    SaveAsAnswer answer_;
};

// The write end of the signal pipe; the handler does nothing but write the signal's number.
int gSignalPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Entry i belongs to kEndSignals[i]; the destructor relies on the two arrays keeping the same
// order.
struct sigaction gPreviousActions[std::size(kEndSignals)];

// Runs in signal context, where Qt calls, locks and allocation are off limits; write() is
// async-signal-safe. The real work happens later in the notifier's slot.
extern "C" void OnEndSignal(int number) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t written = write(gSignalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

}  // namespace

QtToolkit::QtToolkit() : context_(std::make_unique<QObject>()) {
    // An open pipe means another toolkit already holds the signals. This one then gets no
    // notifier, and its destructor uses that to leave the pipe and signal actions alone.
    // O_NONBLOCK keeps the handler from blocking on a full pipe and lets the slot's read loop end
    // on an empty one.
    if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, context_.get(),
                         [this] {
                             unsigned char bytes[16];
                             // Empties the pipe first, so SIGTERM and SIGHUP arriving together
                             // lead to one EndSession, and the notifier does not fire again for
                             // bytes already handled.
                             while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
                             }
                             EndSession();
                         });
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        // Lets restartable system calls resume after the handler instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
            sigaction(kEndSignals[i], &action, &gPreviousActions[i]);
        }
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(application, &QGuiApplication::commitDataRequest, context_.get(),
                         [this](QSessionManager&) { EndSession(); });
    }
}

QtToolkit::~QtToolkit() {
    if (signalNotifier_ == nullptr) {
        return;
    }
    // The order matters: the old actions return first, so that later signals no longer reach the
    // pipe, then the notifier goes, and only then are its descriptors closed.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        sigaction(kEndSignals[i], &gPreviousActions[i], nullptr);
    }
    signalNotifier_.reset();
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    // Back to -1, so that a toolkit created later can set up the pipe again.
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void QtToolkit::EndSession() {
    if (sessionEndHandler_) {
        // Calls a copy, so the running function survives even if it replaces the stored handler.
        const SessionEndHandler handler = sessionEndHandler_;
        handler();
    }
    // What is still open waits for a user who is leaving.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // Message boxes and the file dialog are QDialogs too, so this test keeps them in the loop;
        // hidden dialogs are left alone.
        if (dialog == nullptr || !dialog->isVisible()) {
            continue;
        }
        auto* ours = dynamic_cast<QtDialog*>(dialog);
        if (ours != nullptr && ours->TemplateId() == kMainTemplateId) {
            continue;
        }
        // Rejecting only ends the window's modal loop. The waiting RunModal, ShowBox or
        // SaveAsDialog call goes on after control has returned to that loop.
        dialog->reject();
    }
}

int QtToolkit::RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                        DialogWindow* owner) {
    QtDialog dialog(dialogTemplate, handler, OwnerWidget(owner));
    handler.OnInitDialog(dialog);
    dialog.FocusFirstTabStop();
    if (dialogObserver_) {
        const DialogObserver observer = dialogObserver_;
        // The timer cannot fire before an event loop runs, which is in exec() below. With the
        // dialog as its context, it is dropped if the dialog is gone first.
        QTimer::singleShot(0, &dialog,
                           [observer, &dialog] { observer(dialog.TemplateId(), dialog); });
    }
    const int result = dialog.exec();
    // Every result other than kIdOk is reported as kIdCancel, so callers have two cases to handle.
    return result == kIdOk ? kIdOk : kIdCancel;
}

MessageResult QtToolkit::MessageBox(DialogWindow* owner, const std::string& text,
                                    MessageStyle style) {
    return ShowBox(owner, text, style, {});
}

MessageResult QtToolkit::DetailsBox(DialogWindow* owner, const std::string& text,
                                    const std::string& details) {
    return ShowBox(owner, text, MessageStyle::Information, details);
}

MessageResult QtToolkit::ShowBox(DialogWindow* owner, const std::string& text, MessageStyle style,
                                 const std::string& details) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox::Icon icon = QMessageBox::Warning;
    // These defaults are the Plain box: a warning icon and one OK button that answers both Enter
    // and Esc. The switch changes only what differs.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    QMessageBox::StandardButton escapeButton = QMessageBox::Ok;
    switch (style) {
        case MessageStyle::Plain:
            break;
        case MessageStyle::Information:
            icon = QMessageBox::Information;
            break;
        case MessageStyle::Question:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            escapeButton = QMessageBox::Cancel;
            break;
        case MessageStyle::YesNoWarning:
        case MessageStyle::YesNoQuestion:
            icon =
                style == MessageStyle::YesNoWarning ? QMessageBox::Warning : QMessageBox::Question;
            buttons = QMessageBox::Yes | QMessageBox::No;
            // Enter and Esc both answer No, so Yes takes a deliberate choice.
            defaultButton = QMessageBox::No;
            escapeButton = QMessageBox::No;
            break;
    }
    QMessageBox box(icon, ToQString(ApplicationName()), shown, buttons, OwnerWidget(owner));
    // Qt would otherwise guess the format, and a text containing something like <b> could be shown
    // as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(escapeButton);
    box.setWindowIcon(IconResource(kMainIconId));
    LabelButtons(box);
    if (!details.empty()) {
        // Setting a detailed text is what creates the details button, so it can be labelled only
        // afterwards.
        box.setDetailedText(ToQString(details));
        LabelDetailsButton(box);
    }
    if (messageResponder_) {
        const MessageResponder responder = messageResponder_;
        // The responder gets the caller's text with its \r\n intact, not the converted one on
        // display. The other values are read back from the box.
        QTimer::singleShot(0, &box, [responder, &box, text] {
            const MessageBoxInfo info{FromQString(box.windowTitle()), text, StyleOf(box),
                                      FromQString(box.detailedText())};
            const MessageResult answer = responder(info);
            QAbstractButton* button = box.button(ButtonOf(answer));
            // An answer the box does not offer, such as Yes for a box with only OK, presses the
            // escape button, so the modal loop still ends.
            if (button == nullptr) {
                button = box.escapeButton();
            }
            button->click();
        });
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const MessageResult result :
         {MessageResult::Ok, MessageResult::Cancel, MessageResult::Yes, MessageResult::No}) {
        // The null test matters: button() is null for an absent button, so a Yes/No box closed
        // without a click would otherwise match the missing OK and return Ok.
        if (clicked != nullptr && clicked == box.button(ButtonOf(result))) {
            return result;
        }
    }
    // Closed without a button (the session ended): the answer that changes nothing.
    return (buttons & QMessageBox::No) != 0 ? MessageResult::No : MessageResult::Cancel;
}

std::optional<SaveAsAnswer> QtToolkit::SaveAsDialog(DialogWindow* owner,
                                                    const SaveAsRequest& request) {
    // Outlives the dialog, which does not own it.
    JapaneseFileTypes fileTypes;
    FolderPickerDialog dialog(OwnerWidget(owner), ToQString(request.title));
    // Qt's own dialog, never a desktop portal: only it lets the typed text decide. It has no
    // read-only checkbox, so hideReadOnly needs nothing.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&fileTypes);
    // The dialog is the model's parent and frees it.
    dialog.setProxyModel(new JapaneseFileColumns(&dialog));
    // Save mode gives the dialog the Save button that AcceptButton looks for.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // With no initial folder, Qt's own starting directory stays.
    if (!request.initialFolder.empty()) {
        dialog.setDirectory(ToQString(request.initialFolder));
    }
    dialog.selectFile(ToQString(request.fileName));
    if (saveAsResponder_) {
        const SaveAsResponder responder = saveAsResponder_;
        QTimer::singleShot(0, &dialog, [responder, request, &dialog] {
            const std::optional<std::string> typed = responder(request);
            QLineEdit* edit = dialog.FileNameEdit();
            // No answer from the responder means Cancel: exec() returns Rejected and the caller
            // gets nullopt.
            if (!typed || edit == nullptr) {
                dialog.reject();
                return;
            }
            // Typed as a user types, then Save pressed (a disabled Save accepts nothing).
            edit->setText(ToQString(*typed));
            QAbstractButton* save = dialog.AcceptButton();
            if (save != nullptr && save->isEnabled()) {
                save->click();
            } else {
                dialog.reject();
            }
        });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.Answer();
}

std::string QtToolkit::ApplicationName() const {
    return texts::kProgramName;
}

void QtToolkit::SetSessionEndHandler(SessionEndHandler handler) {
    sessionEndHandler_ = std::move(handler);
}

// ShowBox copies the responder when a box opens, so a change affects later boxes only; an empty
// function turns it off.
void QtToolkit::SetMessageResponder(MessageResponder responder) {
    messageResponder_ = std::move(responder);
}

void QtToolkit::SetSaveAsResponder(SaveAsResponder responder) {
    saveAsResponder_ = std::move(responder);
}

void QtToolkit::SetDialogObserver(DialogObserver observer) {
    dialogObserver_ = std::move(observer);
}

}  // namespace vandrel::ui::qt

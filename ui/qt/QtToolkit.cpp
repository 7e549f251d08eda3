#include "ui/qt/QtToolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "ui/ProgramName.h"
#include "ui/Templates.h"
#include "ui/qt/QtDialog.h"
#include "ui/qt/QtResources.h"

namespace vandrel::ui::qt {

namespace {

QWidget* OwnerWidget(DialogWindow* owner) {
    return dynamic_cast<QtDialog*>(owner);
}

// What a built box shows, read back from the widget.
MessageStyle StyleOf(const QMessageBox& box) {
    if (box.icon() == QMessageBox::Question) {
        return MessageStyle::Question;
    }
    return box.icon() == QMessageBox::Information ? MessageStyle::Information : MessageStyle::Plain;
}

}  // namespace

QtToolkit::QtToolkit() = default;

int QtToolkit::RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                        DialogWindow* owner) {
    QtDialog dialog(dialogTemplate, handler, OwnerWidget(owner));
    handler.OnInitDialog(dialog);
    dialog.FocusFirstTabStop();
    if (dialogObserver_) {
        const DialogObserver observer = dialogObserver_;
        QTimer::singleShot(0, &dialog,
                           [observer, &dialog] { observer(dialog.TemplateId(), dialog); });
    }
    const int result = dialog.exec();
    return result == kIdOk ? kIdOk : kIdCancel;
}

MessageResult QtToolkit::MessageBox(DialogWindow* owner, const std::string& text,
                                    MessageStyle style) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (style == MessageStyle::Information) {
        icon = QMessageBox::Information;
    } else if (style == MessageStyle::Question) {
        icon = QMessageBox::Question;
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    }
    QMessageBox box(icon, ToQString(ApplicationName()), shown, buttons, OwnerWidget(owner));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(style == MessageStyle::Question ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setWindowIcon(IconResource(kMainIconId));
    if (messageResponder_) {
        const MessageResponder responder = messageResponder_;
        QTimer::singleShot(0, &box, [responder, &box, text] {
            const MessageBoxInfo info{FromQString(box.windowTitle()), text, StyleOf(box)};
            const MessageResult answer = responder(info);
            QAbstractButton* button =
                box.button(answer == MessageResult::Ok ? QMessageBox::Ok : QMessageBox::Cancel);
            if (button == nullptr) {
                button = box.escapeButton();
            }
            button->click();
        });
    }
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Ok) ? MessageResult::Ok
                                                              : MessageResult::Cancel;
}

std::optional<std::string> QtToolkit::SaveAsDialog(DialogWindow* owner,
                                                   const SaveAsRequest& request) {
    QFileDialog dialog(OwnerWidget(owner), ToQString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Qt's own dialog has no read-only checkbox, so hideReadOnly needs nothing; a test drives
    // the widget dialog, never a desktop portal.
    if (saveAsResponder_) {
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    }
    dialog.selectFile(ToQString(request.fileName));
    if (saveAsResponder_) {
        const SaveAsResponder responder = saveAsResponder_;
        QTimer::singleShot(0, &dialog, [responder, request, &dialog] {
            const std::optional<std::string> answer = responder(request);
            if (!answer) {
                dialog.reject();
                return;
            }
            dialog.selectFile(ToQString(*answer));
            QMetaObject::invokeMethod(&dialog, "accept");
        });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return FromQString(files.front());
}

std::string QtToolkit::ApplicationName() const {
    return ProgramNameFromPath(FromQString(QCoreApplication::applicationFilePath()));
}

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

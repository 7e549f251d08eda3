/*
 * Runs a dialog and routes the toolkit's callbacks to the virtual methods that derived dialogs
 * override. DoModal hands this object to RunModal, which calls back into OnInitDialog and
 * OnCommand; both store the window that UpdateData, EndDialog and MessageBox use. The template is
 * held by reference and must outlive the dialog.
 */
#include "ui/Dialog.h"

#include "ui/Templates.h"

namespace vandrel::ui {

Dialog::Dialog(Toolkit& toolkit, const DialogTemplate& dialogTemplate)
    : toolkit_(toolkit), template_(dialogTemplate) {}

int Dialog::DoModal(DialogWindow* owner) {
    const int result = toolkit_.RunModal(template_, *this, owner);
    // Once the loop has ended, UpdateData and EndDialog must find no window and do nothing.
    window_ = nullptr;
    return result;
}

void Dialog::UpdateData(bool saveAndValidate) {
    if (window_ == nullptr) {
        return;
    }
    const std::vector<Binding> bindings = Bindings();
    ExchangeData(*window_, template_, bindings,
                 saveAndValidate ? ExchangeDirection::ControlsToFields
                                 : ExchangeDirection::FieldsToControls);
}

void Dialog::OnInitDialog(DialogWindow& window) {
    window_ = &window;
    // Needs `window_` set first, and runs before the hook so that a derived dialog can adjust
    // controls already filled.
    UpdateData(false);
    OnInitDialog();
}

void Dialog::OnCommand(DialogWindow& window, int id, Notification notification) {
    window_ = &window;
    if (id == kIdOk && notification == Notification::Clicked) {
        OnOK();
    } else if (id == kIdCancel && notification == Notification::Clicked) {
        OnCancel();
    } else {
        OnControlCommand(id, notification);
    }
}

void Dialog::OnOK() {
    UpdateData(true);
    EndDialog(kIdOk);
}

void Dialog::OnCancel() {
    EndDialog(kIdCancel);
}

void Dialog::EndDialog(int result) {
    if (window_ != nullptr) {
        window_->EndDialog(result);
    }
}

MessageResult Dialog::MessageBox(const std::string& text, MessageStyle style) {
    return toolkit_.MessageBox(window_, text, style);
}

}  // namespace vandrel::ui

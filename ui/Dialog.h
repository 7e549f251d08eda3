#pragma once

#include <vector>

#include "ui/DataExchange.h"
#include "ui/DialogHandler.h"
#include "ui/DialogTemplate.h"
#include "ui/Toolkit.h"

namespace vandrel::ui {

// The base of the program's dialogs: a template, the bindings of its fields and the standard
// OK and Cancel behaviour. Portable: it talks to the toolkit only through Toolkit and
// DialogWindow.
class Dialog : public DialogHandler {
  public:
    Dialog(Toolkit& toolkit, const DialogTemplate& dialogTemplate);

    // Runs the dialog modally over `owner`; 1 OK, 2 Cancel.
    int DoModal(DialogWindow* owner = nullptr);

    // Data exchange over Bindings(): true reads the controls into the fields, false writes
    // the fields to the controls. Does nothing while the dialog is not open.
    void UpdateData(bool saveAndValidate);

    // The open window, nullptr outside DoModal.
    DialogWindow* Window() const { return window_; }
    const DialogTemplate& Template() const { return template_; }
    Toolkit& GetToolkit() const { return toolkit_; }

    // DialogHandler: the window is remembered and the fields written to the controls; commands
    // 1 and 2 go to OnOK and OnCancel.
    void OnInitDialog(DialogWindow& window) override;
    void OnCommand(DialogWindow& window, int id, Notification notification) override;

  protected:
    // The fields and the controls they are bound to, in exchange order.
    virtual std::vector<Binding> Bindings() { return {}; }
    // After the toolkit's own initialisation (fields written once).
    virtual void OnInitDialog() {}
    // Commands other than 1 and 2.
    virtual void OnControlCommand(int id, Notification notification) {
        (void)id;
        (void)notification;
    }
    // Reads the controls into the fields and closes with 1.
    virtual void OnOK();
    // Closes with 2.
    virtual void OnCancel();

    void EndDialog(int result);
    MessageResult MessageBox(const std::string& text, MessageStyle style);

  private:
    Toolkit& toolkit_;
    const DialogTemplate& template_;
    DialogWindow* window_ = nullptr;
};

}  // namespace vandrel::ui

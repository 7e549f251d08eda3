#pragma once

#include "ui/Toolkit.h"

namespace vandrel::ui::win32 {

// The toolkit services on Win32: dialogs from in-memory templates, MessageBoxW captioned with
// the program's name, GetSaveFileNameW. The common controls must be initialised (RunWindow
// does it). The test hooks answer the real boxes and dialogs from inside their modal loops.
class Win32Toolkit final : public Toolkit {
  public:
    int RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                 DialogWindow* owner) override;
    MessageResult MessageBox(DialogWindow* owner, const std::string& text,
                             MessageStyle style) override;
    // A task dialog with its expanded-information area where comctl32 6 offers one; else a
    // plain box with the details below the text.
    MessageResult DetailsBox(DialogWindow* owner, const std::string& text,
                             const std::string& details) override;
    std::optional<SaveAsAnswer> SaveAsDialog(DialogWindow* owner,
                                             const SaveAsRequest& request) override;
    std::string ApplicationName() const override;
    // Reaches the main window's WM_QUERYENDSESSION and WM_ENDSESSION.
    void SetSessionEndHandler(SessionEndHandler handler) override;

    void SetMessageResponder(MessageResponder responder) override;
    void SetSaveAsResponder(SaveAsResponder responder) override;
    void SetDialogObserver(DialogObserver observer) override;

  private:
    MessageResponder messageResponder_;
    SaveAsResponder saveAsResponder_;
    DialogObserver dialogObserver_;
    SessionEndHandler sessionEnd_;
};

}  // namespace vandrel::ui::win32

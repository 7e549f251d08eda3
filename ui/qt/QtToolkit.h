#pragma once

#include "ui/Toolkit.h"

namespace vandrel::ui::qt {

// The toolkit services on Qt 6 Widgets. Needs a QApplication for its whole life.
class QtToolkit final : public Toolkit {
  public:
    QtToolkit();

    int RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                 DialogWindow* owner) override;
    MessageResult MessageBox(DialogWindow* owner, const std::string& text,
                             MessageStyle style) override;
    std::optional<std::string> SaveAsDialog(DialogWindow* owner,
                                            const SaveAsRequest& request) override;
    std::string ApplicationName() const override;

    void SetMessageResponder(MessageResponder responder) override;
    void SetSaveAsResponder(SaveAsResponder responder) override;
    void SetDialogObserver(DialogObserver observer) override;

  private:
    MessageResponder messageResponder_;
    SaveAsResponder saveAsResponder_;
    DialogObserver dialogObserver_;
};

}  // namespace vandrel::ui::qt

#pragma once

#include <memory>

#include "ui/Toolkit.h"

class QObject;
class QSocketNotifier;

namespace vandrel::ui::qt {

// The toolkit services on Qt 6 Widgets. Needs a QApplication for its whole life. One toolkit
// at a time catches SIGTERM, SIGHUP and SIGINT for the session-end handler (the previous
// dispositions return when it is destroyed).
class QtToolkit final : public Toolkit {
  public:
    QtToolkit();
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    int RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                 DialogWindow* owner) override;
    MessageResult MessageBox(DialogWindow* owner, const std::string& text,
                             MessageStyle style) override;
    MessageResult DetailsBox(DialogWindow* owner, const std::string& text,
                             const std::string& details) override;
    std::optional<SaveAsAnswer> SaveAsDialog(DialogWindow* owner,
                                             const SaveAsRequest& request) override;
    std::string ApplicationName() const override;
    void SetSessionEndHandler(SessionEndHandler handler) override;

    void SetMessageResponder(MessageResponder responder) override;
    void SetSaveAsResponder(SaveAsResponder responder) override;
    void SetDialogObserver(DialogObserver observer) override;

    // The session's end as the desktop's logout or a signal delivers it: the handler, then
    // every box and dialog but the main window closed as if by Esc.
    void EndSession();

  private:
    MessageResult ShowBox(DialogWindow* owner, const std::string& text, MessageStyle style,
                          const std::string& details);

    MessageResponder messageResponder_;
    SaveAsResponder saveAsResponder_;
    DialogObserver dialogObserver_;
    SessionEndHandler sessionEndHandler_;
    // The connections' context: they end with the toolkit, whatever outlives it.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};

}  // namespace vandrel::ui::qt

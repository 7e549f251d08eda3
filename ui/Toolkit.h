#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/MessageStyle.h"
#include "ui/DialogHandler.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogWindow.h"

namespace vandrel::ui {

// What a message box showed, handed to a test's responder.
struct MessageBoxInfo {
    std::string caption;
    std::string text;
    MessageStyle style = MessageStyle::Plain;
    std::string details;  // a DetailsBox's text behind its 詳細 button
};

// A Save-As file dialog: the proposed file name, the title and the folder it opens at; no
// filter, no default extension, no question before replacing an existing file.
struct SaveAsRequest {
    std::string fileName;
    std::string title;
    std::string initialFolder;  // "": where the platform opens it (the current folder)
    bool hideReadOnly = true;   // hide the "open read-only" checkbox where the platform has one
};

// What the user accepted in the Save-As dialog: the folder the dialog had open and the text of
// its file-name box exactly as typed (a name, a relative or an absolute path). The core decides
// from these what was meant (ui/FolderChoice.h). Accepting a typed path of an existing folder
// ends the dialog at once with that text; the dialog does not navigate into it.
struct SaveAsAnswer {
    std::string folder;
    std::string typed;
};

// The dialog toolkit services the program's dialogs use, one implementation per platform
// (ui/qt/, ui/win32/). Every box and dialog is modal.
class Toolkit {
  public:
    virtual ~Toolkit() = default;

    // Builds a dialog from `dialogTemplate`, calls handler.OnInitDialog, shows it and runs its
    // modal loop until the handler calls EndDialog; returns that result (1 OK, 2 Cancel).
    // `owner` is the dialog it is modal to (nullptr for the main window).
    virtual int RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                         DialogWindow* owner) = 0;

    // A message box with `text` captioned with ApplicationName(): Plain is OK with the warning
    // icon, Information OK with the information icon, Question OK and Cancel with the question
    // icon, YesNoWarning and YesNoQuestion Yes and No with the warning or question icon and No
    // as the default button. Returns the button pressed: Cancel for Esc or the close box of an
    // OK/Cancel box, No for those of a Yes/No box (Ok for a box with OK alone). The buttons
    // read as Windows labels them in Japanese: "OK", "キャンセル", "はい(&Y)", "いいえ(&N)".
    virtual MessageResult MessageBox(DialogWindow* owner, const std::string& text,
                                     MessageStyle style) = 0;

    // An information box with OK, as MessageBox shows it, whose 詳細 button shows `details`
    // below the text (the summary's first failures). Without details it is that MessageBox.
    virtual MessageResult DetailsBox(DialogWindow* owner, const std::string& text,
                                     const std::string& details) = 0;

    // The Save-As file dialog; what was accepted, or nullopt when cancelled.
    virtual std::optional<SaveAsAnswer> SaveAsDialog(DialogWindow* owner,
                                                     const SaveAsRequest& request) = 0;

    // The program's name, "Vandrel", whatever its file is called ("vandrel" on Linux, which a
    // narrow box would cut short): the caption of every message box.
    virtual std::string ApplicationName() const = 0;

    // Called when the process is asked to end: SIGTERM, SIGHUP and SIGINT on Linux (caught by
    // an async-signal-safe handler, delivered later from the event processing), the desktop's
    // logout (Qt's commitDataRequest), Windows' WM_QUERYENDSESSION and WM_ENDSESSION. Always on
    // the toolkit's thread from its event processing, never inside a signal handler; also while
    // a run is going on (from DialogWindow::ProcessRunEvents) and while a box is open. The
    // handler saves what must not be lost before it returns, asks a run in progress to stop and
    // closes the main window as soon as that run has ended. It returns true when the program may
    // end now, false while a run is still stopping (WM_QUERYENDSESSION may then keep the session
    // waiting and ask again). A box open at that moment is closed by the toolkit as if by Esc.
    using SessionEndHandler = std::function<bool()>;
    virtual void SetSessionEndHandler(SessionEndHandler handler) = 0;

    // Test hooks. The real box or dialog is still built and shown; the hook then answers it
    // the way a user would (pressing the button it returns, accepting the path it returns).
    using MessageResponder = std::function<MessageResult(const MessageBoxInfo&)>;
    // The Save-As responder returns the text to type into the file-name box (the dialog still
    // has the folder it opened with), or nullopt to cancel; the dialog is then accepted as if
    // by the user, so the typed-path rules of SaveAsAnswer apply.
    using SaveAsResponder = std::function<std::optional<std::string>(const SaveAsRequest&)>;
    // Called once each modal dialog is shown and its loop runs; it may drive the dialog's
    // controls and must end with the dialog closed (or leave closing to the user).
    using DialogObserver = std::function<void(int templateId, DialogWindow& window)>;
    virtual void SetMessageResponder(MessageResponder responder) = 0;
    virtual void SetSaveAsResponder(SaveAsResponder responder) = 0;
    virtual void SetDialogObserver(DialogObserver observer) = 0;
};

}  // namespace vandrel::ui

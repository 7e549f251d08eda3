#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/MirrorHost.h"
#include "ui/DialogHandler.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogWindow.h"

namespace vandrel::ui {

// What a message box showed, handed to a test's responder.
struct MessageBoxInfo {
    std::string caption;
    std::string text;
    MessageStyle style = MessageStyle::Plain;
};

// A Save-As file dialog: the proposed file name and the title; no filter, no default
// extension, no initial folder, no question before replacing an existing file.
struct SaveAsRequest {
    std::string fileName;
    std::string title;
    bool hideReadOnly = true;  // hide the "open read-only" checkbox where the platform has one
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
    // icon. Returns the button pressed (Cancel also for Esc or the close box).
    virtual MessageResult MessageBox(DialogWindow* owner, const std::string& text,
                                     MessageStyle style) = 0;

    // The Save-As file dialog; the chosen full path, or nullopt when cancelled.
    virtual std::optional<std::string> SaveAsDialog(DialogWindow* owner,
                                                    const SaveAsRequest& request) = 0;

    // The program file's name without its extension: the caption of every message box.
    virtual std::string ApplicationName() const = 0;

    // Test hooks. The real box or dialog is still built and shown; the hook then answers it
    // the way a user would (pressing the button it returns, accepting the path it returns).
    using MessageResponder = std::function<MessageResult(const MessageBoxInfo&)>;
    using SaveAsResponder = std::function<std::optional<std::string>(const SaveAsRequest&)>;
    // Called once each modal dialog is shown and its loop runs; it may drive the dialog's
    // controls and must end with the dialog closed (or leave closing to the user).
    using DialogObserver = std::function<void(int templateId, DialogWindow& window)>;
    virtual void SetMessageResponder(MessageResponder responder) = 0;
    virtual void SetSaveAsResponder(SaveAsResponder responder) = 0;
    virtual void SetDialogObserver(DialogObserver observer) = 0;
};

}  // namespace vandrel::ui

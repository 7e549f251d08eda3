#pragma once

#include "ui/DialogWindow.h"

namespace vandrel::ui {

enum class Notification {
    Clicked,           // a button was pressed (also id 1 by Enter, id 2 by Esc or the close box)
    SelectionChanged,  // the user changed the selection of a drop-down list
};

// What Enter does where the focus is not on a push button (an edit box, a checkbox, the
// drop-down list while it is closed).
enum class EnterKey {
    PressDefaultButton,  // as Windows does: command 1
    NextControl,         // the focus moves on to the next tab stop, as Tab moves it
};

// What a dialog's code provides to the toolkit: called by the backend's modal loop. The toolkit
// never ends the dialog on its own; Enter, Esc and the close box arrive as commands 1 and 2.
class DialogHandler {
  public:
    virtual ~DialogHandler() = default;

    // The controls exist and the window is not shown yet.
    virtual void OnInitDialog(DialogWindow& window) = 0;
    // A command from control `id`: clicks, selection changes; 1 for the default button or
    // Enter, 2 for Esc and the close box.
    virtual void OnCommand(DialogWindow& window, int id, Notification notification) = 0;
    // Enter in control `id` (kStaticId when no control has the focus), which is not a push
    // button; asked by the backend before it acts on the key.
    virtual EnterKey OnEnterKey(DialogWindow& window, int id) {
        (void)window;
        (void)id;
        return EnterKey::PressDefaultButton;
    }
    // A system-menu command (see DialogWindow::AppendSystemMenuItem).
    virtual void OnSysCommand(DialogWindow& window, unsigned command) {
        (void)window;
        (void)command;
    }
    // Paint: true when the handler drew the window itself, false for default painting.
    virtual bool OnPaint(DialogWindow& window) {
        (void)window;
        return false;
    }
};

}  // namespace vandrel::ui

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::ui {

// One open dialog, as the dialogs' code and the data exchange see it: its controls addressed
// by the template's control ids. Implemented by each backend (Qt, Win32). Calls that name an id
// the dialog does not have, or a control of another kind, do nothing and read as empty/0/-1.
// Programmatic changes never notify the handler (as with Win32 messages sent by the program).
class DialogWindow {
  public:
    virtual ~DialogWindow() = default;

    // Resource number of the template this dialog was built from.
    virtual int TemplateId() const = 0;

    // Text of an edit box, label or button (UTF-8).
    virtual std::string GetText(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;

    // Checkbox or radio button: 1 on, 0 off. Setting a radio button changes only that button,
    // and may turn every button of its group off.
    virtual int GetCheck(int id) const = 0;
    virtual void SetCheck(int id, int state) = 0;

    // Drop-down list, unsorted: items keep the order they were added in. ListCount and
    // ListItemText read a list box as well.
    // Appends an item; returns its index.
    virtual int AddListItem(int id, const std::string& text) = 0;
    // Removes the item at `index`; false when there is none. The selection of a removed
    // selected item becomes -1.
    virtual bool DeleteListItem(int id, int index) = 0;
    virtual int ListCount(int id) const = 0;
    // Text of the item at `index`, "" when there is none.
    virtual std::string ListItemText(int id, int index) const = 0;
    // Selected index, -1 when none.
    virtual int GetListSelection(int id) const = 0;
    // Selects `index`; -1 or an index out of range clears the selection.
    virtual void SetListSelection(int id, int index) = 0;
    // List box: its lines replaced by `items` in one go, drawn once, for lists of many
    // thousands of lines.
    virtual void SetListItems(int id, const std::vector<std::string>& items) = 0;

    // Progress bar with a 64-bit range 0..upper (the backend scales when its widget's range is
    // narrower), a step and a position. Step advances by the step and stops at the upper bound.
    virtual void SetProgressRange(int id, std::int64_t upper) = 0;
    virtual void SetProgressStep(int id, int step) = 0;
    virtual void SetProgressPosition(int id, std::int64_t position) = 0;
    virtual void StepProgress(int id) = 0;
    virtual std::int64_t ProgressPosition(int id) const = 0;
    virtual std::int64_t ProgressUpper(int id) const = 0;
    // The bar's busy state (Qt: range 0..0; Win32: PBS_MARQUEE) while a run plans and its total
    // is not known yet. Leaving it shows the range and position set meanwhile.
    virtual void SetProgressBusy(int id, bool busy) = 0;
    virtual bool IsProgressBusy(int id) const = 0;

    // Enable or disable a control; a disabled control takes no input and no focus.
    virtual void EnableControl(int id, bool enabled) = 0;
    virtual bool IsControlEnabled(int id) const = 0;
    // The control that has the keyboard focus in this dialog, kStaticId (-1) when none of the
    // addressed ones.
    virtual int FocusedControl() const = 0;

    // Whether the window has a system menu (a caption with the menu and the close box).
    virtual bool HasSystemMenu() const = 0;
    // Appends an item with `command` and `text` to the system menu, after a separator when it
    // starts a new group; choosing it reaches DialogHandler::OnSysCommand. Where the window
    // manager owns the system menu (Linux) the item goes to the context menu of the window's
    // background instead.
    enum class MenuGroup { New, Same };
    virtual void AppendSystemMenuItem(unsigned command, const std::string& text,
                                      MenuGroup group) = 0;

    // Sets the window's big and small icon to icon resource `resourceId`.
    virtual void SetIcon(int resourceId) = 0;
    virtual bool IsMinimized() const = 0;
    // Client size in pixels, and the size of a standard (big) icon, for drawing the icon of a
    // minimised window.
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual int SystemIconWidth() const = 0;
    virtual int SystemIconHeight() const = 0;
    // Draws icon `resourceId` at client position x, y over an erased background; only valid
    // inside DialogHandler::OnPaint.
    virtual void DrawIcon(int resourceId, int x, int y) = 0;

    // Ends the modal loop; Toolkit::RunModal returns `result` (1 OK, 2 Cancel).
    virtual void EndDialog(int result) = 0;

    // The wait cursor over the whole window (its controls included) while `on`, for a run.
    virtual void SetWaitCursor(bool on) = 0;
    virtual bool HasWaitCursor() const = 0;

    // The event processing of a run, called by the run's handler between steps (at most every
    // 30 ms) so the window keeps its look and never shows as hung. Processes paint, window-
    // manager, timer and notifier events (so a session end arrives here too). User input is
    // discarded, except a request to stop the run: Esc, the close box, and the exit button
    // (id 1) pressed by a click or by Enter. Such a request reaches no handler; it is returned
    // as true (once per request) so the caller can ask whether to stop. Never calls
    // DialogHandler::OnCommand.
    virtual bool ProcessRunEvents() = 0;
    // True when the request the last ProcessRunEvents returned was the close box (or Alt+F4):
    // the user wants the window gone once the run has stopped.
    virtual bool StopByClose() const = 0;
};

}  // namespace vandrel::ui

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "base/win32/Windows.h"
#include "ui/DialogHandler.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogWindow.h"

namespace vandrel::ui::win32 {

// A modal dialog built from a template with DialogBoxIndirectParamW, its controls addressed
// by the template's ids. Enter, Esc and the close box reach the handler as commands 1 and 2;
// the handler alone ends the dialog.
class Win32Dialog final : public DialogWindow {
  public:
    // Called once the dialog's modal loop runs (a test drives the dialog from here).
    using Started = std::function<void(Win32Dialog&)>;

    Win32Dialog(const DialogTemplate& dialogTemplate, DialogHandler& handler);
    ~Win32Dialog() override;
    Win32Dialog(const Win32Dialog&) = delete;
    Win32Dialog& operator=(const Win32Dialog&) = delete;

    // Runs the modal loop over `owner`; the value given to EndDialog, or -1 when the dialog
    // could not be created.
    INT_PTR Run(HWND owner, Started started);

    HWND Handle() const { return window_; }
    // True once EndDialog was called: the loop is ending.
    bool Ended() const { return ended_; }
    HWND Control(int id) const;
    const DialogTemplate& Template() const { return template_; }

    // DialogWindow
    int TemplateId() const override;
    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    int GetCheck(int id) const override;
    void SetCheck(int id, int state) override;
    int AddListItem(int id, const std::string& text) override;
    bool DeleteListItem(int id, int index) override;
    int ListCount(int id) const override;
    std::string ListItemText(int id, int index) const override;
    int GetListSelection(int id) const override;
    void SetListSelection(int id, int index) override;
    void SetListItems(int id, const std::vector<std::string>& items) override;
    void SetProgressRange(int id, std::int64_t upper) override;
    void SetProgressStep(int id, int step) override;
    void SetProgressPosition(int id, std::int64_t position) override;
    void StepProgress(int id) override;
    std::int64_t ProgressPosition(int id) const override;
    std::int64_t ProgressUpper(int id) const override;
    void EnableControl(int id, bool enabled) override;
    bool IsControlEnabled(int id) const override;
    int FocusedControl() const override;
    bool HasSystemMenu() const override;
    void AppendSystemMenuItem(unsigned command, const std::string& text, MenuGroup group) override;
    void SetIcon(int resourceId) override;
    bool IsMinimized() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    int SystemIconWidth() const override;
    int SystemIconHeight() const override;
    void DrawIcon(int resourceId, int x, int y) override;
    void SetProgressBusy(int id, bool busy) override;
    bool IsProgressBusy(int id) const override;
    void EndDialog(int result) override;
    void SetWaitCursor(bool on) override;
    bool HasWaitCursor() const override;
    bool ProcessRunEvents() override;
    bool StopByClose() const override { return stopByClose_; }

    // Called on WM_QUERYENDSESSION and WM_ENDSESSION (the main window's, set by the toolkit);
    // true when the program may end now.
    void SetSessionEndHandler(std::function<bool()> handler);

  private:
    // A progress bar's own range is 32-bit; a larger logical range is shown scaled.
    struct Progress {
        std::int64_t upper = 100;
        std::int64_t position = 0;
        int step = 10;
    };

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The controls that are not push buttons, subclassed: where the handler wants Enter to move
    // the focus on, the control takes the key from the dialog manager, which would otherwise
    // press the default button.
    static LRESULT CALLBACK EnterKeyProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR subclass, DWORD_PTR data);
    // Whether Enter in `control` moves the focus on (asks the handler).
    bool EnterMovesOn(HWND control);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    HWND ControlOfKind(int id, ControlKind kind) const;
    void ShowProgress(int id);
    HICON Icon(int resourceId, bool big);
    // What of the input that arrives during a run still counts: a request to stop (Esc,
    // Enter, Alt+F4, the close box, a click on the exit button) and the window manager's own
    // handling of the frame (moving, minimising). Everything else is dropped.
    bool TakeDuringRun(const MSG& message);
    // During ProcessRunEvents: commands and the close become a stop request instead of
    // reaching the handler. True when `message` was taken so.
    bool TakeRunCommand(UINT message, WPARAM wParam);
    void OnSessionEnd(UINT message, WPARAM wParam);

    const DialogTemplate& template_;
    DialogHandler& handler_;
    HWND window_ = nullptr;
    Started started_;
    std::map<int, Progress> progress_;
    std::set<unsigned> systemCommands_;
    std::map<std::pair<int, bool>, HICON> icons_;
    HDC paintDc_ = nullptr;
    bool ended_ = false;
    bool waitCursor_ = false;
    bool inRunEvents_ = false;
    bool stopRequested_ = false;
    bool closeRequested_ = false;  // the request came from the close box or Alt+F4
    bool stopByClose_ = false;
    std::function<bool()> sessionEnd_;
};

}  // namespace vandrel::ui::win32

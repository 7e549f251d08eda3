/*
 * Drives a modal Win32 dialog from a DialogTemplate and passes its events to a DialogHandler,
 * which calls back through the same object to read and change the controls. Windows messages enter
 * at DialogProc, which finds the object stored in the window, and go on to OnMessage. Control
 * calls work only while `window_` is set, from WM_INITDIALOG to WM_NCDESTROY, and many also check
 * the control's kind in the template first. During a long run the handler's thread calls
 * ProcessRunEvents, which pumps the queue itself, drops most input and turns closing into a stop
 * request that its return value reports. Progress values, loaded icons and added system menu
 * commands are kept in maps and sets beside the window.
 */
#include "ui/win32/Win32Dialog.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "base/win32/WideText.h"
#include "ui/win32/DialogTemplateBuilder.h"

namespace vandrel::ui::win32 {
namespace {

using vandrel::win32::Narrow;
using vandrel::win32::Widen;

// Posted to the dialog once its modal loop runs.
constexpr UINT kStartedMessage = WM_APP + 1;

// Text of a window, or an empty string for a null one. The buffer has one place more than the
// reported length for the terminator: for 5 characters it holds 6, GetWindowTextW returns 5, and
// the resize cuts the terminator off again.
std::string WindowText(HWND window) {
    if (window == nullptr) {
        return {};
    }
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    // The length asked for first may be larger than what was copied, so the count actually copied
    // decides the size.
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return Narrow(text);
}

}  // namespace

// Both arguments are kept as references, so the template and the handler must outlive this object.
Win32Dialog::Win32Dialog(const DialogTemplate& dialogTemplate, DialogHandler& handler)
    : template_(dialogTemplate), handler_(handler) {}

// The icons were loaded without LR_SHARED, so this object owns them and must free them. WM_SETICON
// does not take ownership, which is why they stay alive until here rather than being freed after
// SetIcon.
Win32Dialog::~Win32Dialog() {
    for (const auto& [key, icon] : icons_) {
        (void)key;
        DestroyIcon(icon);
    }
}

// `this` travels as the init parameter and comes back as the lParam of WM_INITDIALOG, where
// DialogProc stores it. `started_` is set before the window exists because the first WM_SHOWWINDOW
// already looks at it.
INT_PTR Win32Dialog::Run(HWND owner, Started started) {
    started_ = std::move(started);
    const std::vector<unsigned long> layout = BuildDialogTemplate(template_);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<LPCDLGTEMPLATEW>(layout.data()), owner,
                                   &Win32Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK Win32Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Win32Dialog*>(lParam);
        // Later messages carry no object pointer, so it is kept in the dialog's user slot. Both
        // this and `window_` must be set before OnMessage runs, since the init handler already
        // addresses controls.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
    } else {
        self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG, when the slot is still
    // zero; they get the default handling.
    if (self == nullptr) {
        return FALSE;
    }
    const INT_PTR result = self->OnMessage(message, wParam, lParam);
    // The last message a window receives. The handle is cleared only after OnMessage has used it;
    // from then on Control returns null and ProcessRunEvents stops pumping.
    if (message == WM_NCDESTROY) {
        self->window_ = nullptr;
    }
    return result;
}

// TRUE means the message was handled, FALSE leaves it to the dialog manager. Messages whose result
// matters to the sender also need DWLP_MSGRESULT, except the few, such as WM_QUERYDRAGICON, whose
// value is returned directly.
INT_PTR Win32Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Must come before the switch: during a run, commands and closing may not reach the handler,
    // whose own work is what is running.
    if (inRunEvents_ && TakeRunCommand(message, wParam)) {
        return TRUE;
    }
    switch (message) {
        case WM_INITDIALOG:
            for (const ControlTemplate& control : template_.controls) {
                if (control.kind == ControlKind::Edit) {
                    // No length limit on the folder fields and the profile name.
                    SendMessageW(Control(control.id), EM_SETLIMITTEXT, 0, 0);
                }
                if (control.id != kStaticId &&
                    (control.kind == ControlKind::Edit || control.kind == ControlKind::CheckBox ||
                     control.kind == ControlKind::RadioButton ||
                     control.kind == ControlKind::DropDownList)) {
                    // Subclassed before OnInitDialog. The object pointer goes along as reference
                    // data, so EnterKeyProc needs no lookup through the parent window.
                    SetWindowSubclass(Control(control.id), &Win32Dialog::EnterKeyProc, 1,
                                      reinterpret_cast<DWORD_PTR>(this));
                }
            }
            handler_.OnInitDialog(*this);
            return TRUE;  // the focus goes to the first tab stop
        case WM_SHOWWINDOW:
            // The dialog manager shows the dialog once its loop first waits for input.
            if (wParam != FALSE && started_) {
                // Posted, not called directly, so that the callback runs from the message loop
                // after the showing is done. Showing the dialog twice before the message arrives
                // posts it twice, but the second finds `started_` empty.
                PostMessageW(window_, kStartedMessage, 0, 0);
            }
            return FALSE;
        case kStartedMessage:
            if (started_) {
                // Moved out and cleared before the call, so the callback runs once even if it
                // pumps messages or shows the dialog again.
                const Started started = std::move(started_);
                started_ = nullptr;
                started(*this);
            }
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            // CBN_SELCHANGE has the value 1, which is also the code of an accelerator command.
            // Accelerators have a zero lParam, controls pass their window handle, so the lParam
            // tells them apart.
            if (code == CBN_SELCHANGE && lParam != 0) {
                handler_.OnCommand(*this, id, Notification::SelectionChanged);
            } else if (code == BN_CLICKED) {
                handler_.OnCommand(*this, id, Notification::Clicked);
            }
            return TRUE;
        }
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of a system command itself, so they are masked off
            // before the lookup: 0x0122 is found as 0x0120. The handler gets the unmasked value.
            if (systemCommands_.count(static_cast<unsigned>(wParam & 0xFFF0)) != 0) {
                handler_.OnSysCommand(*this, static_cast<unsigned>(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_PAINT: {
            // A dialog's own painting is the erased background alone, which BeginPaint does.
            PAINTSTRUCT paint{};
            // `paintDc_` is valid only between BeginPaint and EndPaint; DrawIcon relies on it
            // being null at any other time. BeginPaint also validates the update region, without
            // which WM_PAINT would keep coming.
            paintDc_ = BeginPaint(window_, &paint);
            handler_.OnPaint(*this);
            EndPaint(window_, &paint);
            paintDc_ = nullptr;
            return TRUE;
        }
        case WM_QUERYENDSESSION:
        case WM_ENDSESSION:
            OnSessionEnd(message, wParam);
            return TRUE;
        case WM_SETCURSOR:
            // Controls ask their dialog first, so this covers them as well.
            if (waitCursor_) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                // A dialog procedure's return value only says that the message was handled. The
                // TRUE that stops a control from setting its own cursor has to go through
                // DWLP_MSGRESULT.
                SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(
                reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_BIG, 0)));
        default:
            return FALSE;
    }
}

// Asks the handler afresh for each message of a key press, WM_GETDLGCODE, WM_KEYDOWN and WM_CHAR,
// so one press can call OnEnterKey several times.
bool Win32Dialog::EnterMovesOn(HWND control) {
    const int id = GetDlgCtrlID(control);
    // An open list takes Enter itself, to close.
    if (ControlOfKind(id, ControlKind::DropDownList) == control &&
        SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != FALSE) {
        return false;
    }
    return handler_.OnEnterKey(*this, id) == EnterKey::NextControl;
}

LRESULT CALLBACK Win32Dialog::EnterKeyProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR subclass, DWORD_PTR data) {
    auto* self = reinterpret_cast<Win32Dialog*>(data);
    switch (message) {
        case WM_GETDLGCODE: {
            LRESULT code = DefSubclassProc(control, message, wParam, lParam);
            const auto* queued = reinterpret_cast<const MSG*>(lParam);
            // The dialog manager passes the queued message in lParam when it asks about a
            // particular key; a null lParam is a general question and keeps the default answer. A
            // control that already wants the message is left alone. Setting the flag makes the
            // manager deliver Enter here as WM_KEYDOWN instead of pressing the default button.
            if (queued != nullptr && queued->message == WM_KEYDOWN && queued->wParam == VK_RETURN &&
                (code & DLGC_WANTMESSAGE) == 0 && self->EnterMovesOn(control)) {
                code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN && self->EnterMovesOn(control)) {
                // On from the control that took the key, whatever has the focus by now.
                HWND dialog = GetParent(control);
                HWND next = GetNextDlgTabItem(dialog, control, FALSE);
                if (next != nullptr) {
                    // WM_NEXTDLGCTL rather than SetFocus, so that the dialog manager also keeps
                    // its default button border right. TRUE says that wParam is a window handle,
                    // not a direction.
                    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
                }
                return 0;
            }
            break;
        case WM_CHAR:
            // The key's character, which an edit box would answer with a beep.
            if (wParam == L'\r' && self->EnterMovesOn(control)) {
                return 0;
            }
            break;
        case WM_NCDESTROY:
            // A subclass has to be removed before its window is gone. The message still goes on to
            // DefSubclassProc below, so the control can finish its own cleanup.
            RemoveWindowSubclass(control, &Win32Dialog::EnterKeyProc, subclass);
            break;
        default:
            break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

// Null before the window exists, after it is destroyed, for kStaticId and for an id the dialog
// does not have. Callers either test for null or rely on the API's answer for a null window.
HWND Win32Dialog::Control(int id) const {
    return window_ != nullptr && id != kStaticId ? GetDlgItem(window_, id) : nullptr;
}

// The template decides the kind, not the window class. Control messages have meaning only for
// their own class, so the list and progress methods come through here and do nothing when the id
// belongs to another kind.
HWND Win32Dialog::ControlOfKind(int id, ControlKind kind) const {
    const ControlTemplate* control = template_.FindControl(id);
    return control != nullptr && control->kind == kind ? Control(id) : nullptr;
}

int Win32Dialog::TemplateId() const {
    return template_.id;
}

std::string Win32Dialog::GetText(int id) const {
    return WindowText(Control(id));
}

void Win32Dialog::SetText(int id, const std::string& text) {
    if (HWND control = Control(id)) {
        SetWindowTextW(control, Widen(text).c_str());
    }
}

// 1 only for a checked button; an indeterminate state, another kind of control or an unknown id
// reads as 0.
int Win32Dialog::GetCheck(int id) const {
    const ControlTemplate* control = template_.FindControl(id);
    if (control == nullptr ||
        (control->kind != ControlKind::CheckBox && control->kind != ControlKind::RadioButton)) {
        return 0;
    }
    return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

// Any nonzero state checks the button. Only this button changes: BM_SETCHECK does not clear the
// other radio buttons of a group.
void Win32Dialog::SetCheck(int id, int state) {
    const ControlTemplate* control = template_.FindControl(id);
    if (control == nullptr ||
        (control->kind != ControlKind::CheckBox && control->kind != ControlKind::RadioButton)) {
        return;
    }
    SendMessageW(Control(id), BM_SETCHECK, state != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Index of the new item, or -1 when the id is no drop-down list. Errors of the list itself come
// through as its negative codes, CB_ERR (-1) or CB_ERRSPACE (-2).
int Win32Dialog::AddListItem(int id, const std::string& text) {
    HWND list = ControlOfKind(id, ControlKind::DropDownList);
    if (list == nullptr) {
        return -1;
    }
    const std::wstring wide = Widen(text);
    return static_cast<int>(
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

bool Win32Dialog::DeleteListItem(int id, int index) {
    HWND list = ControlOfKind(id, ControlKind::DropDownList);
    if (list == nullptr || index < 0 || index >= ListCount(id)) {
        return false;
    }
    // On success the message returns the number of items left, so deleting the last one gives 0.
    // Only CB_ERR means failure.
    return SendMessageW(list, CB_DELETESTRING, static_cast<WPARAM>(index), 0) != CB_ERR;
}

// Answers for both list boxes and drop-down lists, which take different messages; any other id
// counts as 0.
int Win32Dialog::ListCount(int id) const {
    if (HWND lines = ControlOfKind(id, ControlKind::ListBox)) {
        return static_cast<int>(SendMessageW(lines, LB_GETCOUNT, 0, 0));
    }
    HWND list = ControlOfKind(id, ControlKind::DropDownList);
    return list == nullptr ? 0 : static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
}

// Empty for an index out of range or an id that is no list. A list box reports an index that is
// too high through LB_GETTEXTLEN, while a drop-down list is checked against ListCount first. Both
// then copy into a buffer one place longer than the text, for the terminator, and trim it to the
// copied length.
std::string Win32Dialog::ListItemText(int id, int index) const {
    if (HWND lines = ControlOfKind(id, ControlKind::ListBox)) {
        const LRESULT length =
            index < 0 ? LB_ERR : SendMessageW(lines, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length == LB_ERR) {
            return {};
        }
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT got = SendMessageW(lines, LB_GETTEXT, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(text.data()));
        text.resize(got == LB_ERR ? 0 : static_cast<std::size_t>(got));
        return Narrow(text);
    }
    HWND list = ControlOfKind(id, ControlKind::DropDownList);
    if (list == nullptr || index < 0 || index >= ListCount(id)) {
        return {};
    }
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(got == CB_ERR ? 0 : static_cast<std::size_t>(got));
    return Narrow(text);
}

// -1 stands both for no selection, since CB_ERR is -1, and for an id that is no drop-down list.
int Win32Dialog::GetListSelection(int id) const {
    HWND list = ControlOfKind(id, ControlKind::DropDownList);
    return list == nullptr ? -1 : static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
}

// An index of -1 clears the selection.
void Win32Dialog::SetListSelection(int id, int index) {
    if (HWND list = ControlOfKind(id, ControlKind::DropDownList)) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// Replaces all lines of a list box; an empty vector leaves it empty.
void Win32Dialog::SetListItems(int id, const std::vector<std::string>& items) {
    HWND lines = ControlOfKind(id, ControlKind::ListBox);
    if (lines == nullptr) {
        return;
    }
    // Drawn once at the end, with room for all lines taken at once.
    SendMessageW(lines, WM_SETREDRAW, FALSE, 0);
    SendMessageW(lines, LB_RESETCONTENT, 0, 0);
    // Each item counts its size plus one for the terminator: "ab" and "cde" give 3 + 4 = 7
    // characters, so 14 bytes with a two-byte wchar_t. The figure only reserves memory, it does
    // not limit the list.
    std::size_t characters = 0;
    for (const std::string& item : items) {
        characters += item.size() + 1;
    }
    SendMessageW(lines, LB_INITSTORAGE, static_cast<WPARAM>(items.size()),
                 static_cast<LPARAM>(characters * sizeof(wchar_t)));
    // The widest line decides how far the list scrolls sideways.
    HDC context = GetDC(lines);
    // A device context from GetDC starts with the system font, so the list's own font must be
    // selected for the widths to match what is drawn. The old font goes back before the context is
    // released.
    HGDIOBJ oldFont =
        SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(lines, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const std::string& item : items) {
        const std::wstring wide = Widen(item);
        SendMessageW(lines, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        SIZE extent{};
        if (GetTextExtentPoint32W(context, wide.c_str(), static_cast<int>(wide.size()), &extent) !=
            FALSE) {
            widest = std::max(widest, extent.cx);
        }
    }
    SelectObject(context, oldFont);
    ReleaseDC(lines, context);
    // A list box does not work out its scroll width from its lines. 8 pixels are added to the
    // widest: 120 becomes 128.
    SendMessageW(lines, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
    // Switching redraw back on does not repaint by itself, hence the InvalidateRect after it.
    SendMessageW(lines, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lines, nullptr, TRUE);
}

// Sends the stored 64-bit values to the bar, which holds only 32-bit ones. Other methods change
// `progress_` and then call this, so the bar is never the source of a value.
void Win32Dialog::ShowProgress(int id) {
    HWND bar = ControlOfKind(id, ControlKind::ProgressBar);
    if (bar == nullptr) {
        return;
    }
    const Progress& progress = progress_[id];
    // The divisor brings `upper` down to INT_MAX or less. For 5,000,000,000 the division gives 2,
    // plus 1 makes 3, so the bar runs to 1,666,666,666 and a position of 3,000,000,000 shows as
    // 1,000,000,000. Up to INT_MAX the scale is 1 and nothing is lost.
    const std::int64_t scale = progress.upper > INT_MAX ? progress.upper / INT_MAX + 1 : 1;
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(progress.upper / scale));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(progress.position / scale), 0);
}

// A negative limit becomes 0, and the position is pulled down to the new limit: at position 70, a
// range of 40 leaves 40. SetProgressPosition needs `upper` at 0 or more for its clamp.
void Win32Dialog::SetProgressRange(int id, std::int64_t upper) {
    if (ControlOfKind(id, ControlKind::ProgressBar) == nullptr) {
        return;
    }
    Progress& progress = progress_[id];
    progress.upper = std::max<std::int64_t>(upper, 0);
    progress.position = std::min(progress.position, progress.upper);
    ShowProgress(id);
}

void Win32Dialog::SetProgressStep(int id, int step) {
    if (ControlOfKind(id, ControlKind::ProgressBar) != nullptr) {
        progress_[id].step = step;
    }
}

void Win32Dialog::SetProgressPosition(int id, std::int64_t position) {
    if (ControlOfKind(id, ControlKind::ProgressBar) == nullptr) {
        return;
    }
    Progress& progress = progress_[id];
    progress.position = std::clamp<std::int64_t>(position, 0, progress.upper);
    ShowProgress(id);
}

// Stops at the upper limit: with the default step of 10 and limit of 100, position 95 goes to 100,
// not 105.
void Win32Dialog::StepProgress(int id) {
    if (ControlOfKind(id, ControlKind::ProgressBar) == nullptr) {
        return;
    }
    Progress& progress = progress_[id];
    progress.position = std::min(progress.position + progress.step, progress.upper);
    ShowProgress(id);
}

// Read from the stored value, not from the bar, whose position may be scaled. `find` keeps the
// query from creating an entry.
std::int64_t Win32Dialog::ProgressPosition(int id) const {
    const auto found = progress_.find(id);
    return found == progress_.end() ? 0 : found->second.position;
}

std::int64_t Win32Dialog::ProgressUpper(int id) const {
    const auto found = progress_.find(id);
    if (found != progress_.end()) {
        return found->second.upper;
    }
    // A bar that was never given a value reports the default limit of 100; an id that is no
    // progress bar reports 0.
    return ControlOfKind(id, ControlKind::ProgressBar) != nullptr ? Progress{}.upper : 0;
}

void Win32Dialog::EnableControl(int id, bool enabled) {
    HWND control = Control(id);
    if (control == nullptr) {
        return;
    }
    // A control about to be disabled gives the focus on, so the keyboard never sticks there.
    if (!enabled && GetFocus() == control) {
        SendMessageW(window_, WM_NEXTDLGCTL, 0, FALSE);
    }
    EnableWindow(control, enabled ? TRUE : FALSE);
}

bool Win32Dialog::IsControlEnabled(int id) const {
    HWND control = Control(id);
    return control != nullptr && IsWindowEnabled(control) != 0;
}

// Only direct children of the dialog that appear in the template count. Everything else, including
// no focus at all, gives kStaticId.
int Win32Dialog::FocusedControl() const {
    HWND focus = GetFocus();
    if (focus == nullptr || window_ == nullptr || GetParent(focus) != window_) {
        return kStaticId;
    }
    const int id = GetDlgCtrlID(focus);
    return template_.FindControl(id) != nullptr ? id : kStaticId;
}

bool Win32Dialog::HasSystemMenu() const {
    return window_ != nullptr && (GetWindowLongPtrW(window_, GWL_STYLE) & WS_SYSMENU) != 0;
}

// GetSystemMenu with FALSE returns this window's own copy of the menu, so the items appear in this
// dialog alone.
void Win32Dialog::AppendSystemMenuItem(unsigned command, const std::string& text, MenuGroup group) {
    HMENU menu = window_ != nullptr ? GetSystemMenu(window_, FALSE) : nullptr;
    if (menu == nullptr) {
        return;
    }
    if (group == MenuGroup::New) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, command, Widen(text).c_str());
    // Stored masked, as WM_SYSCOMMAND looks it up. Commands that differ only in their low four
    // bits share one entry, so values should be multiples of 16.
    systemCommands_.insert(command & 0xFFF0u);
}

// Loads each icon once per resource and size and keeps the handle in `icons_`, which owns it;
// callers must not destroy it. A failed load returns null and is not stored, so the next call
// tries again.
HICON Win32Dialog::Icon(int resourceId, bool big) {
    const auto key = std::make_pair(resourceId, big);
    const auto found = icons_.find(key);
    if (found != icons_.end()) {
        return found->second;
    }
    const int width = GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int height = GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    HICON icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId),
                                      IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
    if (icon != nullptr) {
        icons_[key] = icon;
    }
    return icon;
}

void Win32Dialog::SetIcon(int resourceId) {
    if (window_ == nullptr) {
        return;
    }
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Icon(resourceId, true)));
    SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(Icon(resourceId, false)));
}

bool Win32Dialog::IsMinimized() const {
    return window_ != nullptr && IsIconic(window_) != 0;
}

int Win32Dialog::ClientWidth() const {
    RECT client{};
    return window_ != nullptr && GetClientRect(window_, &client) ? client.right : 0;
}

int Win32Dialog::ClientHeight() const {
    RECT client{};
    return window_ != nullptr && GetClientRect(window_, &client) ? client.bottom : 0;
}

int Win32Dialog::SystemIconWidth() const {
    return GetSystemMetrics(SM_CXICON);
}

int Win32Dialog::SystemIconHeight() const {
    return GetSystemMetrics(SM_CYICON);
}

// Draws only while OnMessage handles WM_PAINT, so it has to be called from OnPaint; elsewhere it
// does nothing. The background under the icon is filled first.
void Win32Dialog::DrawIcon(int resourceId, int x, int y) {
    if (paintDc_ == nullptr) {
        return;
    }
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paintDc_), 0);
    ::DrawIcon(paintDc_, x, y, Icon(resourceId, true));
}

// `::EndDialog` does not destroy the window at once: it marks the dialog as ending, and the modal
// loop stops after the current handler returns. Code after this call can therefore still use the
// controls.
void Win32Dialog::EndDialog(int result) {
    ended_ = true;
    if (window_ != nullptr) {
        ::EndDialog(window_, result);
    }
}

namespace {

bool IsKeyboardInput(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

bool IsMouseInput(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

// The hover and leave messages lie outside the numeric range of the others, so they are named one
// by one.
bool IsNonClientMouseInput(UINT message) {
    return (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           message == WM_NCMOUSEHOVER || message == WM_NCMOUSELEAVE;
}

bool IsOtherInput(UINT message) {
    return message == WM_INPUT || message == WM_MOUSEHOVER || message == WM_MOUSELEAVE ||
           (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_KEYLAST) ||
           (message >= WM_IME_SETCONTEXT && message <= WM_IME_KEYUP);
}

// Decides what ProcessRunEvents may drop. Whatever is not matched here, painting and timers for
// instance, is dispatched without passing TakeDuringRun.
bool IsInput(UINT message) {
    return IsKeyboardInput(message) || IsMouseInput(message) || IsNonClientMouseInput(message) ||
           IsOtherInput(message);
}

// Messages taken per call at most, so that a window that never stops asking to be painted
// cannot hold the run.
constexpr int kMaxMessagesPerPump = 512;

}  // namespace

// True lets the message be dispatched, false drops it. Keys are always dropped, even those that
// set a stop request, so the request is recorded here and not by a later command. Input for the
// thread's other windows is dropped too.
bool Win32Dialog::TakeDuringRun(const MSG& message) {
    const bool ours = message.hwnd == window_ || IsChild(window_, message.hwnd) != 0;
    if (!ours) {
        return false;
    }
    if (IsKeyboardInput(message.message)) {
        // Esc and Enter (the exit button is the default button), and Alt+F4 for the close box.
        if ((message.message == WM_KEYDOWN &&
             (message.wParam == VK_ESCAPE || message.wParam == VK_RETURN)) ||
            (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4)) {
            stopRequested_ = true;
            closeRequested_ = closeRequested_ || message.message == WM_SYSKEYDOWN;
        }
        return false;
    }
    if (IsMouseInput(message.message)) {
        // The exit button alone takes clicks; its command becomes a stop request.
        return GetDlgCtrlID(message.hwnd) == IDOK && GetParent(message.hwnd) == window_;
    }
    if (IsNonClientMouseInput(message.message)) {
        // The frame belongs to the window manager: moving, minimising, the close box.
        return message.hwnd == window_;
    }
    return false;
}

// Called by OnMessage while ProcessRunEvents dispatches. A click let through by TakeDuringRun ends
// here as WM_COMMAND, and one on the close box as SC_CLOSE. Returning false lets the message take
// its normal way, which moving and minimising need.
bool Win32Dialog::TakeRunCommand(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_COMMAND:
            // Commands of a click on the exit button, or a close the dialog manager turned
            // into Cancel; any other reaches no handler during a run.
            if (HIWORD(wParam) == BN_CLICKED &&
                (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                stopRequested_ = true;
            }
            return true;
        case WM_CLOSE:
            stopRequested_ = true;
            closeRequested_ = true;
            return true;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                stopRequested_ = true;
                closeRequested_ = true;
                return true;
            }
            // The program's own items (About) wait for the run's end; the window manager's
            // (move, minimise, restore) work.
            return systemCommands_.count(static_cast<unsigned>(wParam & 0xFFF0)) != 0;
        default:
            return false;
    }
}

// Returns true once for each stop request: the flags are cleared on the way out, so the caller
// must act on the result. `stopByClose_` describes the latest pump and is overwritten by the next
// one.
bool Win32Dialog::ProcessRunEvents() {
    // A thread's queue holds only its own windows' messages: from a copying thread there is
    // nothing of this window to take.
    if (window_ == nullptr || GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId()) {
        return false;
    }
    inRunEvents_ = true;
    // Input that is not taken is dropped, never delivered late: a click queued now would
    // otherwise land on whatever the window shows after the run.
    MSG message{};
    for (int taken = 0;
         taken < kMaxMessagesPerPump && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++taken) {
        if (message.message == WM_QUIT) {
            // Not ours to consume: the loop that owns the thread ends on it after the run.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // Messages go straight to DispatchMessageW, without IsDialogMessage or TranslateMessage,
        // so Tab and the default button do not work during a run.
        if (IsInput(message.message) && !TakeDuringRun(message)) {
            continue;
        }
        DispatchMessageW(&message);
        // A dispatched message may have destroyed the window; the checks in TakeDuringRun need a
        // live handle.
        if (window_ == nullptr) {
            break;
        }
    }
    inRunEvents_ = false;
    const bool stop = stopRequested_;
    stopByClose_ = stop && closeRequested_;
    stopRequested_ = false;
    closeRequested_ = false;
    return stop;
}

// The flag is set first because the WM_SETCURSOR sent below comes back to OnMessage, which reads
// it. When switched off, that same message lets the control under the pointer choose its cursor
// again.
void Win32Dialog::SetWaitCursor(bool on) {
    waitCursor_ = on;
    if (window_ == nullptr) {
        return;
    }
    // Show the change at once where the pointer is, without waiting for it to move.
    POINT pointer{};
    if (!GetCursorPos(&pointer)) {
        return;
    }
    HWND under = WindowFromPoint(pointer);
    if (under != window_ && IsChild(window_, under) == 0) {
        return;
    }
    // WM_SETCURSOR carries the hit-test code in its low word and the mouse message in its high
    // word, so the window is asked for the code first, as for a real movement.
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pointer.x, pointer.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

// The marquee style has to be present while PBM_SETMARQUEE is sent, so it is added before the
// animation starts and removed after it stops. ShowProgress then restores range and position,
// including changes stored while the bar was busy.
void Win32Dialog::SetProgressBusy(int id, bool busy) {
    HWND bar = ControlOfKind(id, ControlKind::ProgressBar);
    if (bar == nullptr) {
        return;
    }
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    if (busy) {
        SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
        SendMessageW(bar, PBM_SETMARQUEE, TRUE, 30);
        return;
    }
    SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    ShowProgress(id);
}

// The window style itself is the state, so there is no separate flag to keep in step.
bool Win32Dialog::IsProgressBusy(int id) const {
    HWND bar = ControlOfKind(id, ControlKind::ProgressBar);
    return bar != nullptr && (GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
}

bool Win32Dialog::HasWaitCursor() const {
    return waitCursor_;
}

void Win32Dialog::SetSessionEndHandler(std::function<bool()> handler) {
    sessionEnd_ = std::move(handler);
}

// Without a handler the session may end. The handler's answer counts only for WM_QUERYENDSESSION;
// for WM_ENDSESSION it is called to let the program finish, and the result is 0 either way.
void Win32Dialog::OnSessionEnd(UINT message, WPARAM wParam) {
    // WM_ENDSESSION with FALSE: the logout was called off, nothing to do.
    bool mayEnd = true;
    if (sessionEnd_ && (message == WM_QUERYENDSESSION || wParam != FALSE)) {
        mayEnd = sessionEnd_();
    }
    // A run still stopping keeps the session waiting; Windows asks again or ends it anyway.
    SetWindowLongPtrW(window_, DWLP_MSGRESULT,
                      message == WM_QUERYENDSESSION ? (mayEnd ? TRUE : FALSE) : 0);
}

}  // namespace vandrel::ui::win32

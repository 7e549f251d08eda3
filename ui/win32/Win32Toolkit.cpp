#include "ui/win32/Win32Toolkit.h"

#include "base/win32/Windows.h"
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cwchar>
#include <vector>

#include "base/win32/WideText.h"
#include "ui/Templates.h"
#include "ui/UiTexts.h"
#include "ui/win32/Win32Dialog.h"

namespace vandrel::ui::win32 {
namespace {

using vandrel::win32::Narrow;
using vandrel::win32::Widen;

HWND OwnerWindow(DialogWindow* owner) {
    auto* dialog = dynamic_cast<Win32Dialog*>(owner);
    return dialog != nullptr ? dialog->Handle() : nullptr;
}

std::string TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    return Narrow(text);
}

// The message box being answered by a test's responder. Its modal loop dispatches the thread
// timer, which finds the box the user would see and presses the button the responder names.
struct PendingAnswer {
    Toolkit::MessageResponder responder;
    UINT_PTR timer = 0;
};
thread_local std::vector<PendingAnswer*> pendingAnswers;

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // The message text is static control 0xFFFF of a "#32770" dialog.
    if (std::wstring(className) == L"#32770" && IsWindowVisible(window) &&
        GetDlgItem(window, 0xFFFF) != nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The style a box shows: its buttons, and the shared system icon of its kind, in static
// control 20 on Windows and 0x440 on Wine.
MessageStyle StyleOf(HWND box) {
    HICON icon = nullptr;
    for (const int id : {20, 0x440}) {
        icon = reinterpret_cast<HICON>(SendDlgItemMessageW(box, id, STM_GETICON, 0, 0));
        if (icon != nullptr) {
            break;
        }
    }
    if (GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr) {
        return icon == LoadIconW(nullptr, IDI_QUESTION) ? MessageStyle::YesNoQuestion
                                                        : MessageStyle::YesNoWarning;
    }
    if (GetDlgItem(box, IDCANCEL) != nullptr) {
        return MessageStyle::Question;
    }
    return icon == LoadIconW(nullptr, IDI_INFORMATION) ? MessageStyle::Information
                                                       : MessageStyle::Plain;
}

// The button of `box` that gives `answer`. A box without that button gets its nearest: OK
// or Cancel to a Yes/No box are Yes or No, anything to an OK box is OK.
int ButtonFor(HWND box, MessageResult answer) {
    const bool yesNo = GetDlgItem(box, IDYES) != nullptr;
    switch (answer) {
        case MessageResult::Ok:
        case MessageResult::Yes:
            return yesNo ? IDYES : IDOK;
        case MessageResult::Cancel:
        case MessageResult::No:
            if (yesNo) {
                return IDNO;
            }
            return GetDlgItem(box, IDCANCEL) != nullptr ? IDCANCEL : IDOK;
    }
    return IDOK;
}

void CALLBACK AnswerMessageBox(HWND, UINT, UINT_PTR timer, DWORD) {
    if (pendingAnswers.empty() || pendingAnswers.back()->timer != timer) {
        return;
    }
    PendingAnswer& pending = *pendingAnswers.back();
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindMessageBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) {
        return;  // not shown yet: the next tick looks again
    }
    KillTimer(nullptr, timer);
    pending.timer = 0;
    const MessageBoxInfo info{TextOf(box), TextOf(GetDlgItem(box, 0xFFFF)), StyleOf(box), {}};
    const MessageResult answer = pending.responder(info);
    const int button = ButtonFor(box, answer);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

// A task dialog being shown: the test's responder answers it once it is created.
struct PendingTaskDialog {
    Toolkit::MessageResponder responder;
    MessageBoxInfo info;
};

HRESULT CALLBACK TaskDialogEvents(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    auto* pending = reinterpret_cast<PendingTaskDialog*>(data);
    if (notification == TDN_CREATED && pending != nullptr && pending->responder) {
        // The box as it stands: its caption, and the details only when a control of it holds
        // them (the expanded area, shown by the 詳細 button).
        pending->info.caption = TextOf(window);
        const std::string wanted = std::move(pending->info.details);
        pending->info.details.clear();
        struct Search {
            const std::string* wanted;
            bool found = false;
        } search{&wanted};
        EnumChildWindows(
            window,
            [](HWND child, LPARAM into) -> BOOL {
                auto* found = reinterpret_cast<Search*>(into);
                found->found = found->found || TextOf(child) == *found->wanted;
                return !found->found;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            pending->info.details = wanted;
        }
        pending->responder(pending->info);
        PostMessageW(window, TDM_CLICK_BUTTON, IDOK, 0);
    }
    return S_OK;
}

using TaskDialogCall = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only comctl32 6 has task dialogs; the program's manifest asks for it, a test program may not.
TaskDialogCall FindTaskDialog() {
    HMODULE module = GetModuleHandleW(L"comctl32.dll");
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<TaskDialogCall>(
        reinterpret_cast<void*>(GetProcAddress(module, "TaskDialogIndirect")));
}

// One open Save-As dialog: what was accepted, and a test's responder if any.
struct PendingSaveAs {
    Toolkit::SaveAsResponder responder;
    SaveAsRequest request;
    std::optional<SaveAsAnswer> answer;
    WNDPROC dialogProcedure = nullptr;
};
constexpr UINT kAnswerSaveAs = WM_APP + 2;
constexpr wchar_t kPendingProperty[] = L"Vandrel.SaveAs";

std::wstring DialogText(HWND dialog, UINT message) {
    const LRESULT length = SendMessageW(dialog, message, 0, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    SendMessageW(dialog, message, static_cast<WPARAM>(length),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// Whether the keyboard is in the dialog's list of files, where Enter opens the selected folder.
bool FocusInFileList(HWND dialog) {
    for (HWND window = GetFocus(); window != nullptr && window != dialog;
         window = GetParent(window)) {
        wchar_t className[32] = {};
        GetClassNameW(window, className, 32);
        if (std::wstring(className) == L"SHELLDLL_DefView" || GetDlgCtrlID(window) == lst1 ||
            GetDlgCtrlID(window) == lst2) {
            return true;
        }
    }
    return false;
}

// The Save-As dialog's own window procedure, wrapped: accepting (Save, Enter) ends the dialog
// with the open folder and the text of the file-name box as typed. The dialog itself would
// navigate into a typed folder that exists and keep the text, or take the parent of a path.
LRESULT CALLBACK AcceptingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* pending = static_cast<PendingSaveAs*>(GetPropW(dialog, kPendingProperty));
    if (pending == nullptr) {
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
    const WNDPROC original = pending->dialogProcedure;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED &&
        !FocusInFileList(dialog)) {
        const std::wstring typed = DialogText(dialog, CDM_GETSPEC);
        const std::wstring folder = DialogText(dialog, CDM_GETFOLDERPATH);
        // A pattern filters the list and a virtual folder (This PC) has no path: the dialog's.
        if (typed.find_first_of(L"*?") == std::wstring::npos && !folder.empty()) {
            pending->answer = SaveAsAnswer{Narrow(folder), Narrow(typed)};
            return CallWindowProcW(original, dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    if (message == WM_NCDESTROY) {
        RemovePropW(dialog, kPendingProperty);
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return CallWindowProcW(original, dialog, message, wParam, lParam);
}

UINT_PTR CALLBACK SaveAsHook(HWND child, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* dialog = reinterpret_cast<const OPENFILENAMEW*>(lParam);
        SetWindowLongPtrW(child, DWLP_USER, static_cast<LONG_PTR>(dialog->lCustData));
        return 0;
    }
    auto* pending = reinterpret_cast<PendingSaveAs*>(GetWindowLongPtrW(child, DWLP_USER));
    HWND dialog = GetParent(child);
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
        SetPropW(dialog, kPendingProperty, pending);
        pending->dialogProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AcceptingProcedure)));
        if (pending->responder) {
            PostMessageW(child, kAnswerSaveAs, 0, 0);
        }
        return 0;
    }
    if (message != kAnswerSaveAs) {
        return 0;
    }
    const std::optional<std::string> typed = pending->responder(pending->request);
    if (!typed) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    // Typed into the file-name box, then Save pressed.
    const std::wstring text = Widen(*typed);
    SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return 0;
}

// The boxes and dialogs open over the main window when the session ends, closed as Esc
// would: Cancel, No for a Yes/No box, OK for a box with OK alone.
BOOL CALLBACK CloseOwnedDialog(HWND window, LPARAM main) {
    if (window == reinterpret_cast<HWND>(main) || !IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) != L"#32770") {
        return TRUE;
    }
    int button = IDCANCEL;
    if (GetDlgItem(window, IDCANCEL) == nullptr) {
        button = GetDlgItem(window, IDNO) != nullptr ? IDNO : IDOK;
    }
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

}  // namespace

int Win32Toolkit::RunModal(const DialogTemplate& dialogTemplate, DialogHandler& handler,
                           DialogWindow* owner) {
    Win32Dialog dialog(dialogTemplate, handler);
    if (owner == nullptr && sessionEnd_) {
        const SessionEndHandler sessionEnd = sessionEnd_;
        dialog.SetSessionEndHandler([sessionEnd, &dialog] {
            const bool mayEnd = sessionEnd();
            EnumThreadWindows(GetCurrentThreadId(), &CloseOwnedDialog,
                              reinterpret_cast<LPARAM>(dialog.Handle()));
            return mayEnd;
        });
    }
    Win32Dialog::Started started;
    if (dialogObserver_) {
        const DialogObserver observer = dialogObserver_;
        started = [observer](Win32Dialog& shown) { observer(shown.TemplateId(), shown); };
    }
    const INT_PTR result = dialog.Run(OwnerWindow(owner), std::move(started));
    return result == kIdOk ? kIdOk : kIdCancel;
}

MessageResult Win32Toolkit::MessageBox(DialogWindow* owner, const std::string& text,
                                       MessageStyle style) {
    UINT type = MB_OK | MB_ICONWARNING;
    switch (style) {
        case MessageStyle::Plain:
            break;
        case MessageStyle::Information:
            type = MB_OK | MB_ICONINFORMATION;
            break;
        case MessageStyle::Question:
            type = MB_OKCANCEL | MB_ICONQUESTION;
            break;
        case MessageStyle::YesNoWarning:
            type = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
            break;
        case MessageStyle::YesNoQuestion:
            type = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
            break;
    }
    const std::wstring caption = Widen(ApplicationName());
    PendingAnswer pending{messageResponder_};
    if (messageResponder_) {
        pending.timer = SetTimer(nullptr, 0, 10, &AnswerMessageBox);
        pendingAnswers.push_back(&pending);
    }
    const int pressed = MessageBoxW(OwnerWindow(owner), Widen(text).c_str(), caption.c_str(), type);
    if (messageResponder_) {
        if (pending.timer != 0) {
            KillTimer(nullptr, pending.timer);
        }
        pendingAnswers.pop_back();
    }
    switch (pressed) {
        case IDOK:
            return MessageResult::Ok;
        case IDYES:
            return MessageResult::Yes;
        case IDNO:
            return MessageResult::No;
        default:
            // Cancel, Esc, the close box; a box that could not be shown changes nothing.
            return style == MessageStyle::YesNoWarning || style == MessageStyle::YesNoQuestion
                       ? MessageResult::No
                       : MessageResult::Cancel;
    }
}

MessageResult Win32Toolkit::DetailsBox(DialogWindow* owner, const std::string& text,
                                       const std::string& details) {
    const TaskDialogCall taskDialog = details.empty() ? nullptr : FindTaskDialog();
    if (taskDialog == nullptr) {
        return MessageBox(owner, details.empty() ? text : text + "\r\n\r\n" + details,
                          MessageStyle::Information);
    }
    const std::wstring caption = Widen(ApplicationName());
    const std::wstring content = Widen(text);
    const std::wstring expanded = Widen(details);
    const std::wstring expand = Widen(texts::kDetailsButton);
    PendingTaskDialog pending{
        messageResponder_,
        MessageBoxInfo{ApplicationName(), text, MessageStyle::Information, details}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = OwnerWindow(owner);
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_EXPAND_FOOTER_AREA;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszContent = content.c_str();
    config.pszExpandedInformation = expanded.c_str();
    config.pszExpandedControlText = expand.c_str();
    config.pszCollapsedControlText = expand.c_str();
    config.pfCallback = &TaskDialogEvents;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&pending);
    int pressed = 0;
    if (FAILED(taskDialog(&config, &pressed, nullptr, nullptr))) {
        return MessageBox(owner, text + "\r\n\r\n" + details, MessageStyle::Information);
    }
    return MessageResult::Ok;
}

std::optional<SaveAsAnswer> Win32Toolkit::SaveAsDialog(DialogWindow* owner,
                                                       const SaveAsRequest& request) {
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring proposed = Widen(request.fileName);
    std::copy(
        proposed.begin(),
        proposed.begin() + static_cast<std::ptrdiff_t>(std::min(proposed.size(), file.size() - 1)),
        file.begin());
    const std::wstring title = Widen(request.title);
    const std::wstring initialFolder = Widen(request.initialFolder);
    PendingSaveAs pending{saveAsResponder_, request, std::nullopt, nullptr};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = OwnerWindow(owner);
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    // No filter, no default extension, no question before replacing; no test file is created
    // either, so a read-only folder can be chosen as well. The hook takes what was accepted
    // before the dialog interprets it.
    dialog.Flags =
        OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_NOTESTFILECREATE | OFN_ENABLEHOOK;
    if (request.hideReadOnly) {
        dialog.Flags |= OFN_HIDEREADONLY;
    }
    dialog.lpfnHook = &SaveAsHook;
    dialog.lCustData = reinterpret_cast<LPARAM>(&pending);
    if (GetSaveFileNameW(&dialog)) {
        // Accepted past the hook (it was not installed): the full path is all there is.
        const std::wstring path(file.data());
        const std::size_t last = path.find_last_of(L"\\/");
        if (last == std::wstring::npos) {
            return SaveAsAnswer{std::string(), Narrow(path)};
        }
        return SaveAsAnswer{Narrow(path.substr(0, last)), Narrow(path.substr(last + 1))};
    }
    return pending.answer;
}

std::string Win32Toolkit::ApplicationName() const {
    return texts::kProgramName;
}

void Win32Toolkit::SetMessageResponder(MessageResponder responder) {
    messageResponder_ = std::move(responder);
}

void Win32Toolkit::SetSessionEndHandler(SessionEndHandler handler) {
    sessionEnd_ = std::move(handler);
}

void Win32Toolkit::SetSaveAsResponder(SaveAsResponder responder) {
    saveAsResponder_ = std::move(responder);
}

void Win32Toolkit::SetDialogObserver(DialogObserver observer) {
    dialogObserver_ = std::move(observer);
}

}  // namespace vandrel::ui::win32

// The Win32 backend on real windows: the templates as Windows builds them, the main window's
// controls driven by messages as a user's clicks would send them, the real message boxes,
// profile-name dialog, About box and Save-As dialog answered from inside their loops.
#include <gtest/gtest.h>

#include "base/win32/Windows.h"
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/win32/WideText.h"
#include "engine/FileSystem.h"
#include "engine/ForwardingFileSystem.h"
#include "engine/PlanPreview.h"
#include "engine/RunPlan.h"
#include "profiles/ProfileStore.h"
#include "support/FailingCopy.h"
#include "support/SlowFileSystem.h"
#include "support/TempTree.h"
#include "ui/CMirrorApp.h"
#include "ui/CMirrorDlg.h"
#include "ui/CPlanPreviewDlg.h"
#include "ui/Dialog.h"
#include "ui/Templates.h"
#include "ui/UiTexts.h"
#include "ui/win32/Win32Dialog.h"
#include "ui/win32/Win32Toolkit.h"

namespace vandrel::ui {
namespace {

using vandrel::testing::SlowFileSystem;
using vandrel::testing::TempTree;
using vandrel::win32::Narrow;
using vandrel::win32::Widen;
using win32::Win32Dialog;
using win32::Win32Toolkit;

// Reads at most 1023 characters plus the terminator, so a longer text comes back cut. Within one
// process GetWindowTextW asks the window by message, which is why it works for child controls as
// well as for captions.
std::string TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return Narrow(text);
}

// The name comes back in the case the class was registered with, and the tests compare it exactly,
// so "Static" and "STATIC" would differ.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The dialog's children in creation order, which is template order.
std::vector<HWND> Children(HWND dialog) {
    // GW_CHILD and GW_HWNDNEXT walk direct children only. The parts a control makes inside itself
    // do not appear, so an index here can be matched with an index into the template's controls.
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

// The ASSERT leaves only this helper, not the test that called it: a missing control is recorded
// as a failure and the test carries on. The same holds for Type below.
void Click(Win32Dialog& dialog, int id) {
    HWND button = dialog.Control(id);
    ASSERT_NE(button, nullptr) << "no control " << id;
    // SendMessageW returns only when the button's command has been handled in full, with the run
    // or the nested dialog it started. Checks placed after Click therefore see the finished result
    // and need no waiting.
    SendMessageW(button, BM_CLICK, 0, 0);
}

// Replaces the whole content of the field rather than adding to it, and sends no key messages.
// Tests about keys post WM_KEYDOWN themselves.
void Type(Win32Dialog& dialog, int id, const std::string& text) {
    HWND edit = dialog.Control(id);
    ASSERT_NE(edit, nullptr) << "no control " << id;
    SetWindowTextW(edit, Widen(text).c_str());
}

// A handler that only closes the dialog, for looking at what a template became.
class ClosingHandler final : public DialogHandler {
  public:
    void OnInitDialog(DialogWindow&) override {}
    // Ending with the command's own id makes RunModal return which of the two closed the dialog.
    // Other commands are ignored, so a test may press buttons without any effect of a real
    // handler.
    void OnCommand(DialogWindow& window, int id, Notification) override {
        if (id == kIdOk || id == kIdCancel) {
            window.EndDialog(id);
        }
    }
};

class TemplateOnWindows : public ::testing::TestWithParam<int> {};

// The checks run in the observer, while RunModal has the real window up. The handles are valid
// only there, so everything about the window is read before WM_CLOSE ends it.
TEST_P(TemplateOnWindows, EveryControlIsBuiltAsTheTableSays) {
    // The pointer is dereferenced unchecked, so each id in the list of parameters below must
    // belong to an existing template.
    const DialogTemplate& layout = *FindTemplate(GetParam());
    Win32Toolkit toolkit;
    ClosingHandler handler;
    bool looked = false;
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& window) {
        // A cast to a reference throws std::bad_cast when the window is of another type, so no
        // null check is needed here or in the other observers.
        auto& dialog = dynamic_cast<Win32Dialog&>(window);
        HWND hwnd = dialog.Handle();
        EXPECT_EQ(templateId, layout.id);
        EXPECT_EQ(TextOf(hwnd), layout.caption);

        // The font the template asks for, 9 pt.
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        // The face name is compared in full-width letters, as the font itself spells it. A
        // substituted font would change the dialog units and with them each size checked below.
        EXPECT_EQ(Narrow(font.lfFaceName), "ＭＳ Ｐゴシック");
        HDC screen = GetDC(nullptr);
        // A negative lfHeight means the height of the characters without the internal leading. At
        // 96 pixels per inch, 9 points are 9 * 96 / 72 = 12 pixels, so the expected value is -12.
        EXPECT_EQ(font.lfHeight, -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72));
        ReleaseDC(nullptr, screen);

        // The template's size is that of the client area in dialog units. With left and top at
        // zero, the mapped right and bottom are the width and height in pixels, comparable with
        // GetClientRect, whose origin is zero too.
        RECT size{0, 0, layout.width, layout.height};
        MapDialogRect(hwnd, &size);
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);

        const std::vector<HWND> children = Children(hwnd);
        // This must be an ASSERT: the loop indexes layout.controls by the child's position, and
        // with more children than entries it would read past the end.
        ASSERT_EQ(children.size(), layout.controls.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            const ControlTemplate& control = layout.controls[i];
            HWND child = children[i];
            SCOPED_TRACE("control " + std::to_string(i) + " " + control.text);
            EXPECT_EQ(GetDlgCtrlID(child), control.id);
            // The dialog manager converts position and size each on its own, as here.
            RECT wanted{control.x, control.y, control.w, control.h};
            // `wanted` carries width and height in right and bottom, not edges. Mapping edges
            // would round differently: at 7 pixels per 4 units, x = 3 and w = 3 give a width of 5
            // (5.25 rounded), while the edges 5 and 11 (10.5 rounded) would give 6.
            MapDialogRect(hwnd, &wanted);
            RECT placed{};
            GetWindowRect(child, &placed);
            // GetWindowRect answers in screen coordinates; a null source window means the screen,
            // and the RECT is passed as two points. Afterwards `placed` is relative to the
            // dialog's client area, as the template's positions are.
            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&placed), 2);
            EXPECT_EQ(placed.left, wanted.left);
            EXPECT_EQ(placed.top, wanted.top);
            if (control.kind != ControlKind::Icon) {
                EXPECT_EQ(placed.right - placed.left, wanted.right);
            }
            // A combo box's height is its dropped list's; an icon control takes the icon's size.
            if (control.kind != ControlKind::DropDownList && control.kind != ControlKind::Icon) {
                EXPECT_EQ(placed.bottom - placed.top, wanted.bottom);
            }
            const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
            // Both sides are reduced to a bool because the template's flags and the Windows style
            // bits are separate sets of constants. Only whether a flag is set can be compared, not
            // its value.
            EXPECT_EQ((style & WS_TABSTOP) != 0, (control.style & kTabStop) != 0);
            EXPECT_EQ((style & WS_GROUP) != 0, (control.style & kGroup) != 0);
            const std::wstring className = ClassOf(child);
            switch (control.kind) {
                case ControlKind::Label:
                    EXPECT_EQ(className, L"Static");
                    EXPECT_EQ(TextOf(child), control.text);
                    EXPECT_EQ((style & SS_NOPREFIX) != 0, (control.style & kNoPrefix) != 0);
                    break;
                case ControlKind::Icon:
                    EXPECT_EQ(className, L"Static");
                    // STM_GETICON returns the icon handle the control holds, and zero when the
                    // resource could not be loaded, which would otherwise show only as an empty
                    // spot.
                    EXPECT_NE(SendMessageW(child, STM_GETICON, 0, 0), 0) << "icon 128 missing";
                    break;
                case ControlKind::Edit:
                    EXPECT_EQ(className, L"Edit");
                    EXPECT_EQ((style & ES_AUTOHSCROLL) != 0, (control.style & kAutoHScroll) != 0);
                    // An edit control starts with a limit of about 32,000 characters. A value
                    // above a million shows that the limit was raised, so long paths can be
                    // entered.
                    EXPECT_GT(SendMessageW(child, EM_GETLIMITTEXT, 0, 0), 1'000'000);
                    break;
                case ControlKind::MultiLineEdit:
                    EXPECT_EQ(className, L"Edit");
                    EXPECT_NE(style & ES_MULTILINE, 0);
                    EXPECT_NE(style & ES_WANTRETURN, 0);
                    break;
                case ControlKind::PushButton:
                    EXPECT_EQ(className, L"Button");
                    EXPECT_EQ(TextOf(child), control.text);
                    // The button type is a number in the low bits, not a set of flags, so it is
                    // masked and compared as a whole. BS_AUTOCHECKBOX is 3, for example, and a
                    // plain bit test for BS_DEFPUSHBUTTON, which is 1, would accept it.
                    EXPECT_EQ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON,
                              (control.style & kDefault) != 0);
                    break;
                case ControlKind::CheckBox:
                    EXPECT_EQ(className, L"Button");
                    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
                    EXPECT_EQ(TextOf(child), control.text);
                    break;
                case ControlKind::RadioButton:
                    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTORADIOBUTTON);
                    EXPECT_EQ(TextOf(child), control.text);
                    break;
                case ControlKind::GroupBox:
                    EXPECT_EQ(style & BS_TYPEMASK, BS_GROUPBOX);
                    EXPECT_EQ(TextOf(child), control.text);
                    break;
                case ControlKind::DropDownList:
                    EXPECT_EQ(className, L"ComboBox");
                    // The three combo box kinds are 1, 2 and 3 in the lowest two bits, and
                    // CBS_DROPDOWNLIST is 3. Testing a single bit would also accept one of the
                    // other two.
                    EXPECT_EQ(style & 3, CBS_DROPDOWNLIST);
                    // Sorting would move entries away from the index they were added at, and tests
                    // here rely on the untitled entry being at index 0.
                    EXPECT_EQ(style & CBS_SORT, 0);
                    break;
                case ControlKind::ProgressBar:
                    EXPECT_EQ(className, std::wstring(PROGRESS_CLASSW));
                    break;
                case ControlKind::ListBox:
                    EXPECT_EQ(className, L"ListBox");
                    // Sorting would break the order of the plan's lines, where deletions come
                    // first.
                    EXPECT_EQ(style & LBS_SORT, 0);
                    // The scroll bars come and go with the lines; the height is the template's.
                    EXPECT_NE(style & LBS_NOINTEGRALHEIGHT, 0);
                    break;
            }
        }
        // Set last and checked after RunModal: if the observer did not run, none of the
        // expectations above would run either, and the test would otherwise pass without having
        // looked.
        looked = true;
        SendMessageW(hwnd, WM_CLOSE, 0, 0);  // the close box: command 2
    });
    EXPECT_EQ(toolkit.RunModal(layout, handler, nullptr), kIdCancel);
    EXPECT_TRUE(looked);
}

// Each id becomes a test of its own, so one wrong template does not hide the others. A new
// template is covered only once its id is added here.
INSTANTIATE_TEST_SUITE_P(Templates, TemplateOnWindows,
                         ::testing::Values(kAboutTemplateId, kMainTemplateId,
                                           kProfileNameTemplateId, kExclusionTemplateId,
                                           kPlanPreviewTemplateId));

// A main window that checks, when a run unlocks its buttons, that paint requests made during
// the run were served and that input sent during the run was dropped.
class ProbedMirrorDlg final : public CMirrorDlg {
  public:
    using CMirrorDlg::CMirrorDlg;
    // The run reads the controls while it is under way, and that call is used as a way into the
    // middle of the run. Calls made when no run is active pass straight through to the base class.
    MirrorSettings ReadControls() override {
        if (IsRunning() && !poked) {
            // Set before the requests are made, so that later reads in the same run do not queue
            // them again.
            poked = true;
            auto& dialog = dynamic_cast<Win32Dialog&>(*Window());
            InvalidateRect(dialog.Handle(), nullptr, TRUE);
            HWND start = dialog.Control(kStartButton);
            // Posted, not sent: the click has to wait in the queue, where the run's own message
            // handling finds it and must throw it away. Left there, it would press Start again
            // after the run.
            PostMessageW(start, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
            PostMessageW(start, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        }
        return CMirrorDlg::ReadControls();
    }
    // The base class goes first, so the probe sees the window as it is when the controls have just
    // been unlocked. Without a poke there is nothing to judge, and the call leaves the results
    // untouched.
    void EnableRunControls(bool enabled) override {
        CMirrorDlg::EnableRunControls(enabled);
        if (enabled && poked) {
            auto& dialog = dynamic_cast<Win32Dialog&>(*Window());
            // GetUpdateRect returns FALSE when no part of the window still waits to be painted.
            // The last argument keeps the query from erasing the background, and PM_NOREMOVE below
            // leaves a message that is found in the queue.
            painted = GetUpdateRect(dialog.Handle(), nullptr, FALSE) == FALSE;
            MSG message{};
            inputLeft =
                PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) != 0;
        }
    }
    bool poked = false;
    bool painted = false;
    // The starting values are the failing ones: a run that does not reach the probe leaves
    // `painted` false and `inputLeft` true, and the test fails instead of passing by accident.
    bool inputLeft = true;
};

class Win32Window : public ::testing::Test {
  protected:
    Win32Window() {
        // The responder is called while a box is on the screen and its result becomes the box's
        // answer. It records each box in order, and takes answers from the front of answers_ until
        // that is empty, after which it says Ok.
        toolkit_.SetMessageResponder([this](const MessageBoxInfo& shown) {
            // The summary's counts line goes apart, so the summary reads as its two lines.
            MessageBoxInfo info = shown;
            // In "A\r\nB\r\nコピー 2 個..." the match is the line break after B. Adding 2 skips the
            // break, so the stored part begins with コピー, and the erase leaves "A\r\nB". Texts that
            // have コピー after a space or a bare "\n", such as the history of runs, stay whole.
            const std::size_t counts = info.text.find("\r\nコピー ");
            if (counts != std::string::npos) {
                summaryCounts_.push_back(info.text.substr(counts + 2));
                info.text.erase(counts);
            }
            messages_.push_back(info);
            if (answers_.empty()) {
                return MessageResult::Ok;
            }
            // An answer is used up by the box it was given to, whichever box that is, so a test
            // queues its answers in the order in which the boxes appear.
            const MessageResult answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }

    // Opens the main window, runs `script` inside its loop, closes it if the script did not.
    int WithMainWindow(const std::function<void(ProbedMirrorDlg&, Win32Dialog&)>& script,
                       const std::function<void(int, Win32Dialog&)>& others = {}) {
        // The window is new on each call, but the profile list, the file tree and the report path
        // belong to the fixture. What one call leaves in them is there when the next window opens.
        ProbedMirrorDlg window(toolkit_, profiles_, *fileSystem_, tree_.Path("Report.txt"));
        // One observer serves each dialog the toolkit shows. It is entered again while the script
        // is still running, when the script's click opens a second dialog; the template id then
        // sends that dialog to `others`, which has to close it, since nothing here does.
        toolkit_.SetDialogObserver([&](int templateId, DialogWindow& shown) {
            auto& dialog = dynamic_cast<Win32Dialog&>(shown);
            if (templateId != kMainTemplateId) {
                ASSERT_TRUE(others) << "unexpected dialog " << templateId;
                others(templateId, dialog);
                return;
            }
            script(window, dialog);
            // A script may already have ended the dialog with OK or Esc. Closing it again could
            // replace the result that the test wants to see.
            if (!dialog.Ended()) {
                SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
            }
        });
        const int result = window.DoModal(nullptr);
        // The observer holds references to `window` and to the callbacks, which die with this
        // call, so it must be gone before another dialog is shown.
        toolkit_.SetDialogObserver({});
        return result;
    }

    std::string ProgramName() const { return toolkit_.ApplicationName(); }

    Win32Toolkit toolkit_;
    ProfileList profiles_;
    std::unique_ptr<FileSystem> fileSystem_ = MakeNativeFileSystem();
    TempTree tree_;
    // Kept across several windows of one test. Loops that check the number of boxes clear it at
    // the start of each round.
    std::vector<MessageBoxInfo> messages_;
    std::vector<std::string> summaryCounts_;
    std::deque<MessageResult> answers_;
};

TEST_F(Win32Window, OpensUntitledWithTheAboutItemInTheSystemMenu) {
    MirrorProfile daily;
    daily.name = "日次";
    profiles_.AddTail(daily);
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        HWND hwnd = dialog.Handle();
        // The box holds the untitled entry and then the profiles, so its index is one more than
        // the profile's: profile 0 is entry 1.
        EXPECT_EQ(dialog.ListCount(kProfileBox), 2);
        EXPECT_EQ(dialog.ListItemText(kProfileBox, 0), texts::kUntitled);
        EXPECT_EQ(dialog.ListItemText(kProfileBox, 1), "日次");
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 0);
        EXPECT_EQ(dialog.GetCheck(kOverwriteReportRadio), 1);
        EXPECT_EQ(dialog.GetCheck(kNoReportRadio), 0);
        // Wine activates a new window through its server: on a busy machine the focus may
        // arrive a moment after the window is shown.
        for (int wait = 0; wait < 100 && dialog.FocusedControl() == -1; ++wait) {
            MSG message{};
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
            // At most 100 rounds of 20 ms, so the test gives up after about two seconds, and the
            // check below then reports the missing focus.
            Sleep(20);
        }
        EXPECT_EQ(dialog.FocusedControl(), kProfileBox);
        // FALSE fetches the window's own copy of the menu with the added items. TRUE would reset
        // the menu to the system's standard one.
        HMENU menu = GetSystemMenu(hwnd, FALSE);
        wchar_t item[128] = {};
        ASSERT_GT(GetMenuStringW(menu, kAboutCommand, item, 128, MF_BYCOMMAND), 0);
        EXPECT_EQ(Narrow(item), "ﾊﾞｰｼﾞｮﾝ情報(Vandrel) (&A)...");
        // After it, in a group of their own, the undo of the last run and the list of runs.
        const int count = GetMenuItemCount(menu);
        // The end of the menu, counted from the last item: runs at -1, undo at -2, a separator at
        // -3, About at -4 and another separator at -5. Counting from the end leaves the test
        // independent of how many standard items the system puts first.
        EXPECT_EQ(GetMenuItemID(menu, count - 4), kAboutCommand);
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 5), MF_BYPOSITION) & MF_SEPARATOR,
                  static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 3), MF_BYPOSITION) & MF_SEPARATOR,
                  static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(GetMenuItemID(menu, count - 2), kUndoCommand);
        EXPECT_EQ(GetMenuItemID(menu, count - 1), kRunsCommand);
        ASSERT_GT(GetMenuStringW(menu, kUndoCommand, item, 128, MF_BYCOMMAND), 0);
        EXPECT_EQ(Narrow(item), "直前の実行を元に戻す(&U)...");
        ASSERT_GT(GetMenuStringW(menu, kRunsCommand, item, 128, MF_BYCOMMAND), 0);
        EXPECT_EQ(Narrow(item), "実行の履歴(&H)...");
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
        // This extended style gives the window a taskbar button even though it is a dialog.
        EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    });
}

// The whole run happens inside Click, so the summary, the probe's results and the unlocked
// controls can be checked on the next lines.
TEST_F(Win32Window, StartMirrorsPaintsDuringTheRunAndDropsInput) {
    tree_.File("src/a.txt", "a", 1000);
    tree_.File("src/sub/b.txt", "b", 1000);
    tree_.Dir("dst");
    bool checked = false;
    WithMainWindow([&](ProbedMirrorDlg& window, Win32Dialog& dialog) {
        Type(dialog, kSourceEdit, tree_.Path("src"));
        Type(dialog, kDestinationEdit, tree_.Path("dst"));
        Click(dialog, kStartButton);
        // One box only: a dropped click on Start must not have begun a second run with a second
        // summary. The ASSERT also guards the access to messages_[0].
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].caption, ProgramName());
        EXPECT_EQ(messages_[0].style, MessageStyle::Information);
        EXPECT_EQ(messages_[0].text, "ミラーリング終了。\r\nエラーはありませんでした。");
        // Shows first that the probe did get into the run; the two results below mean something
        // only then.
        EXPECT_TRUE(window.poked);
        EXPECT_TRUE(window.painted) << "a paint request during the run was left waiting";
        EXPECT_FALSE(window.inputLeft) << "a click during the run would arrive after it";
        // Read from the control itself, so it shows that the bar on the screen is empty again
        // after the run, not just that the dialog's own record says so.
        EXPECT_EQ(SendMessageW(dialog.Control(kProgressBar), PBM_GETPOS, 0, 0), 0);
        EXPECT_TRUE(dialog.IsControlEnabled(kStartButton));
        checked = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/sub/b.txt")), "b");
    const std::string report = TempTree::Read(tree_.Path("Report.txt"));
    EXPECT_NE(report.find("Create Directory : " + tree_.Path("dst") + "\\sub\r\n"),
              std::string::npos)
        << report;
}

// The summary box: its two lines, the counts under them, and the failure with its reason in
// the task dialog's expanded area behind 詳細.
TEST_F(Win32Window, TheSummaryCountsTheRunAndShowsItsFailuresBehindDetails) {
    tree_.File("src/a.txt", "alpha");
    tree_.File("src/sub/b.txt", "beta");
    tree_.File("dst/excess.txt", "old");
    // An ASSERT, because the expected count of one error and the text behind the details both rest
    // on this copy failing.
    ASSERT_TRUE(testing::MakeFailingCopy(tree_.Path("src"), tree_.Path("dst"), "bad"));
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        Type(dialog, kSourceEdit, tree_.Path("src"));
        Type(dialog, kDestinationEdit, tree_.Path("dst"));
        Click(dialog, kStartButton);
    });
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, ProgramName());
    EXPECT_EQ(messages_[0].text, "ミラーリング終了。\r\n1個のエラーが発生しました。");
    ASSERT_EQ(summaryCounts_.size(), 1u);
    // "alpha" and "beta" are 5 + 4 = 9 bytes in 2 copies, `sub` is the 1 folder made and
    // excess.txt the 1 deletion. The time taken differs from run to run, so only the beginning is
    // compared: rfind with position 0 finds a match at the start or nowhere.
    EXPECT_EQ(
        summaryCounts_[0].rfind("コピー 2 個 (9 B)、フォルダ作成 1 個、削除 1 個、所要時間 ", 0),
        0u)
        << summaryCounts_[0];
    // Found among the box's own controls, as the 詳細 button shows it.
    EXPECT_EQ(messages_[0].details.rfind("Copy : " + tree_.Path("src\\bad") + "...Failure !!\n", 0),
              0u)
        << messages_[0].details;
}

TEST_F(Win32Window, TheProgressBarHasA32BitRangeAndScalesBeyondIt) {
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        HWND bar = dialog.Control(kProgressBar);
        // 100,000 does not fit the older range message, whose limits are 16 bits wide and end at
        // 65,535. Reading the same numbers back shows that the 32-bit one is in use.
        dialog.SetProgressRange(kProgressBar, 100'000);
        dialog.SetProgressPosition(kProgressBar, 70'000);
        PBRANGE range{};
        SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.iHigh, 100'000);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 70'000);

        // 5,000,000,000 is beyond a 32-bit signed number, whose maximum is 2,147,483,647. The
        // dialog must remember the true values and give the control scaled ones, hence one check
        // through the dialog and one against the control's own upper limit.
        dialog.SetProgressRange(kProgressBar, 5'000'000'000);
        dialog.SetProgressPosition(kProgressBar, 5'000'000'000);
        EXPECT_EQ(dialog.ProgressUpper(kProgressBar), 5'000'000'000);
        SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), range.iHigh) << "full bar at the end";
        // A step at the end must stay at the end. The control's own PBM_STEPIT would start again
        // from the beginning there.
        dialog.StepProgress(kProgressBar);
        EXPECT_EQ(dialog.ProgressPosition(kProgressBar), 5'000'000'000);
    });
}

// The second callback runs inside the first one's click on Save: the name dialog is opened, filled
// in and closed before Click returns, so the box can be checked for the new entry right after it.
TEST_F(Win32Window, SavingUntitledAsksForANameInTemplate131) {
    std::vector<int> shown;
    WithMainWindow(
        [&](ProbedMirrorDlg&, Win32Dialog& dialog) {
            Type(dialog, kSourceEdit, "C:\\データ");
            Click(dialog, kSaveProfileButton);
            EXPECT_EQ(dialog.ListItemText(kProfileBox, 1), "日次");
            EXPECT_EQ(dialog.GetListSelection(kProfileBox), 1);
        },
        [&](int templateId, Win32Dialog& dialog) {
            shown.push_back(templateId);
            EXPECT_EQ(dialog.FocusedControl(), kProfileNameEdit);
            Type(dialog, kProfileNameEdit, "日次");
            Click(dialog, kIdOk);
        });
    // The whole list is compared, so a second name dialog or one of another template would fail as
    // well.
    EXPECT_EQ(shown, std::vector<int>{kProfileNameTemplateId});
    ASSERT_EQ(profiles_.Count(), 1u);
    EXPECT_EQ(profiles_.ElementAt(0)->name, "日次");
    EXPECT_EQ(profiles_.ElementAt(0)->source, "C:\\データ");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, texts::kSaved);
}

// The dialog is opened twice in one window. The first time its text is replaced and accepted, the
// second time replaced and cancelled, and the list must be the same after both.
TEST_F(Win32Window, TheExclusionDialogShowsTheReadyListAndOkTakesItsLines) {
    std::vector<int> shown;
    std::string text;
    WithMainWindow(
        [&](ProbedMirrorDlg& window, Win32Dialog& dialog) {
            Click(dialog, kExclusionButton);
            EXPECT_EQ(window.Exclusions(),
                      (std::vector<std::string>{"*.bak", "build/", "Photos\\raw"}));
            Click(dialog, kExclusionButton);  // and Cancel
            EXPECT_EQ(window.Exclusions(),
                      (std::vector<std::string>{"*.bak", "build/", "Photos\\raw"}));
        },
        [&](int templateId, Win32Dialog& dialog) {
            shown.push_back(templateId);
            // `shown` was just added to, so its size tells the first opening from the second.
            if (shown.size() == 1) {
                // Read before it is overwritten, since this is the only moment when the list
                // supplied for a new setting can be seen.
                text = dialog.GetText(kExclusionEdit);
                // Five line breaks give three entries: the spaces before build/ are trimmed and
                // the empty line is dropped.
                Type(dialog, kExclusionEdit, "*.bak\r\n  build/\r\n\r\nPhotos\\raw\r\n");
                Click(dialog, kIdOk);
            } else {
                Type(dialog, kExclusionEdit, "other");
                Click(dialog, kIdCancel);
            }
        });
    EXPECT_EQ(shown, (std::vector<int>{kExclusionTemplateId, kExclusionTemplateId}));
    EXPECT_EQ(text, "~$*\r\n*.tmp\r\nThumbs.db\r\ndesktop.ini\r\n.~lock.*#\r\n");
}

// 実行前に確認する: the plan in template 133, deletions first; 実行 runs exactly that plan (a
// file added meanwhile is not copied), Esc and キャンセル, the default button, change nothing.
TEST_F(Win32Window, ThePlanPreviewRunsTheShownPlanOnlyForItsRunButton) {
    for (const int answer : {kPlanRunButton, kIdCancel, VK_ESCAPE}) {
        SCOPED_TRACE(answer);
        // A tree of its own for each answer, since the first round changes its files. The report
        // still goes to the fixture's tree_, which all rounds share.
        const TempTree tree;
        tree.File("src/a.txt", "AAAA", 2000);
        tree.File("dst/a.txt", "old", 1000);
        tree.File("src/sub/b.txt", "BBB", 1000);
        tree.File("dst/old.txt", "x", 1000);
        messages_.clear();
        std::vector<std::string> lines;
        std::string counts;
        bool cancelIsDefault = false;
        WithMainWindow(
            [&](ProbedMirrorDlg&, Win32Dialog& dialog) {
                Type(dialog, kSourceEdit, tree.Path("src"));
                Type(dialog, kDestinationEdit, tree.Path("dst"));
                // The window is new in each round and the check box starts off, so a single click
                // turns it on. The next line would notice if the setting were carried over.
                Click(dialog, kConfirmPlanCheck);
                EXPECT_EQ(dialog.GetCheck(kConfirmPlanCheck), 1);
                Click(dialog, kStartButton);
                EXPECT_TRUE(dialog.IsControlEnabled(kStartButton));
            },
            [&](int templateId, Win32Dialog& dialog) {
                ASSERT_EQ(templateId, kPlanPreviewTemplateId);
                counts = dialog.GetText(kPlanCountsText);
                for (int i = 0; i < dialog.ListCount(kPlanList); ++i) {
                    lines.push_back(dialog.ListItemText(kPlanList, i));
                }
                // Default means the button that Enter presses. It has to be the harmless one,
                // since the plan on display includes deletions.
                cancelIsDefault = (GetWindowLongPtrW(dialog.Control(kIdCancel), GWL_STYLE) &
                                   BS_TYPEMASK) == BS_DEFPUSHBUTTON;
                EXPECT_FALSE(TempTree::Exists(tree_.Path("Report.txt"))) << "report untouched";
                // Added after the plan was made and before it is answered. If the run scanned the
                // folders again instead of carrying out the plan, this file would turn up in the
                // destination.
                tree.File("src/late.txt", "late", 3000);
                if (answer == VK_ESCAPE) {
                    // Through the dialog's own loop, as a key press arrives.
                    PostMessageW(dialog.Control(kPlanList), WM_KEYDOWN, VK_ESCAPE, 1);
                } else {
                    Click(dialog, answer);
                }
            });
        // AAAA and BBB are 4 + 3 = 7 bytes. a.txt exists on both sides with different content and
        // time and counts as overwritten, sub\b.txt is new and needs its folder, and old.txt
        // exists only in the destination.
        EXPECT_EQ(counts,
                  "削除 1 個、上書き 1 個、新規コピー 1 個、フォルダ作成 1 個\n"
                  "コピーするデータ 7 バイト");
        // The top level's two transfers in the order the folder lists them.
        ASSERT_EQ(lines.size(), 4u);
        // Sorts only the lines at index 1 and 2, as the end of the range is exclusive. The
        // deletion at 0 and the copy into the new folder at 3 keep their places, so their order is
        // still tested.
        std::sort(lines.begin() + 1, lines.begin() + 3);
        EXPECT_EQ(lines, (std::vector<std::string>{"削除: old.txt", "フォルダ作成: sub",
                                                   "上書き: a.txt", "コピー: sub\\b.txt"}));
        EXPECT_TRUE(cancelIsDefault);
        EXPECT_FALSE(TempTree::Exists(tree.Path("dst/late.txt")));
        if (answer == kPlanRunButton) {
            EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "AAAA");
            EXPECT_EQ(TempTree::Read(tree.Path("dst/sub/b.txt")), "BBB");
            EXPECT_FALSE(TempTree::Exists(tree.Path("dst/old.txt")));
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, "ミラーリング終了。\r\nエラーはありませんでした。");
            // The next round expects no report to exist while its preview is open. The file of
            // this run lies in the shared tree_ and would break that check.
            std::filesystem::remove(vandrel::testing::FromUtf8(tree_.Path("Report.txt")));
        } else {
            EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "old");
            EXPECT_TRUE(TempTree::Exists(tree.Path("dst/old.txt")));
            EXPECT_FALSE(TempTree::Exists(tree.Path("dst/sub")));
            EXPECT_TRUE(messages_.empty()) << "no box after キャンセル";
            EXPECT_FALSE(TempTree::Exists(tree_.Path("Report.txt")));
        }
    }
}

// Most of the destination's files replaced: the warning question with No the default; No
// refuses before any change, Yes runs.
TEST_F(Win32Window, MassReplacementAsksAndOnlyYesRuns) {
    for (const MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        const TempTree tree;
        // Ten files on each side with the same names, each differing in content and time, make the
        // whole destination count as replaced.
        for (int i = 0; i < 10; ++i) {
            tree.File("src\\f" + std::to_string(i), "new", 2000);
            tree.File("dst\\f" + std::to_string(i), "old", 1000);
        }
        messages_.clear();
        // Only the question gets a queued answer. The closing message finds the queue empty and is
        // answered with Ok.
        answers_ = {answer};
        WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
            Type(dialog, kSourceEdit, tree.Path("src"));
            Type(dialog, kDestinationEdit, tree.Path("dst"));
            Click(dialog, kStartButton);
        });
        ASSERT_EQ(messages_.size(), 2u);
        EXPECT_EQ(
            messages_[0].text,
            "転送先のファイル 10 個のうち 10 個が上書きされます。\nミラーリングを続けますか？");
        EXPECT_EQ(messages_[0].style, MessageStyle::YesNoWarning);
        // One file is enough to tell the cases apart, and the last of the ten shows that the run
        // went through to the end.
        EXPECT_EQ(TempTree::Read(tree.Path("dst\\f9")),
                  answer == MessageResult::Yes ? "new" : "old");
        EXPECT_EQ(messages_[1].text, answer == MessageResult::Yes
                                         ? "ミラーリング終了。\r\nエラーはありませんでした。"
                                         : "取りやめました。");
    }
}

// A plan longer than the list shows: all of its lines in the real list box, the last one naming
// how many more the plan holds.
TEST_F(Win32Window, ALongPlanFillsTheListAndEndsWithTheNumberNotShown) {
    RunPlan plan;
    // The plan counts 1234 more actions than there are entries below. The dialog must take the
    // total from the preview and work out the rest: kMaxLines + 1234 - kMaxLines = 1234.
    plan.actions = CPlanPreviewDlg::kMaxLines + 1234;
    plan.copies = plan.actions;
    const PlanPreview preview(plan);
    std::vector<PreviewEntry> entries(CPlanPreviewDlg::kMaxLines);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].path = "フォルダ\\f" + std::to_string(i);
    }
    CPlanPreviewDlg dialog(toolkit_, preview, entries);
    int count = 0;
    std::string first;
    std::string last;
    toolkit_.SetDialogObserver([&](int, DialogWindow& window) {
        // Collected into locals because the list box is gone once DoModal returns. The last line
        // is at count - 1, the extra one that follows the entries.
        count = window.ListCount(kPlanList);
        first = window.ListItemText(kPlanList, 0);
        last = window.ListItemText(kPlanList, count - 1);
        window.EndDialog(kIdCancel);
    });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    toolkit_.SetDialogObserver({});
    // One line more than the maximum: the entries fill the list up to kMaxLines, and the remark
    // about the rest comes on top of that.
    EXPECT_EQ(count, static_cast<int>(CPlanPreviewDlg::kMaxLines) + 1);
    EXPECT_EQ(first, "コピー: フォルダ\\f0");
    EXPECT_EQ(last, "... ほか 1234 件");
}

TEST_F(Win32Window, DeletingAsksWithTheQuestionBoxAndCancelKeepsTheProfile) {
    MirrorProfile daily;
    daily.name = "日次";
    profiles_.AddTail(daily);
    // Cancel is for the question and Ok for the notice that follows it.
    answers_ = {MessageResult::Cancel, MessageResult::Ok};
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        dialog.SetListSelection(kProfileBox, 1);
        Click(dialog, kDeleteProfileButton);
        EXPECT_EQ(dialog.ListCount(kProfileBox), 2);
    });
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].style, MessageStyle::Question);
    EXPECT_EQ(messages_[0].text, "設定 ”日次”　を削除してよろしいですか？");
    EXPECT_EQ(messages_[1].text, texts::kCancelled);
    EXPECT_EQ(messages_[1].style, MessageStyle::Information);
    EXPECT_EQ(profiles_.Count(), 1u);
}

TEST_F(Win32Window, BrowseTakesTheFolderOfTheSaveAsDialogsPath) {
    tree_.Dir("picked");
    std::vector<SaveAsRequest> requests;
    toolkit_.SetSaveAsResponder([&](const SaveAsRequest& request) {
        requests.push_back(request);
        // The last part of the path is only the proposed name, there because a save dialog will
        // not close without one. The field must receive the folder in front of it.
        return std::optional<std::string>(tree_.Path("picked") + "\\SelectTargetFolder");
    });
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        Type(dialog, kSourceEdit, "typed by hand");
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), tree_.Path("picked"));
        EXPECT_EQ(dialog.GetText(kSourceEdit), "typed by hand");
    });
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fileName, "SelectTargetFolder");
    EXPECT_EQ(requests[0].title, "対象のフォルダを選択してください");
    EXPECT_FALSE(TempTree::Exists(tree_.Path("picked") + "\\SelectTargetFolder"))
        << "picking a folder creates no file";

    // An empty optional is the user's Cancel. The field must then keep its text, even though
    // "kept" is not an existing folder.
    toolkit_.SetSaveAsResponder([](const SaveAsRequest&) { return std::optional<std::string>(); });
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        Type(dialog, kDestinationEdit, "kept");
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), "kept");
    });
}

TEST_F(Win32Window, TheAboutItemOpensTemplate100) {
    std::vector<std::string> labels;
    WithMainWindow(
        [&](ProbedMirrorDlg&, Win32Dialog& dialog) {
            SendMessageW(dialog.Handle(), WM_SYSCOMMAND, kAboutCommand, 0);
        },
        [&](int templateId, Win32Dialog& dialog) {
            EXPECT_EQ(templateId, kAboutTemplateId);
            // Collected in template order, which makes labels[1] the second control of the
            // template.
            for (HWND child : Children(dialog.Handle())) {
                labels.push_back(TextOf(child));
            }
            SendMessageW(dialog.Handle(), WM_COMMAND, IDCANCEL, 0);  // Esc
        });
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[1], "ミラーリングツール ”Vandrel”  Ver. 1.0");
}

TEST_F(Win32Window, TheSystemMenusUndoItemAsksThenTakesBackTheLastRun) {
    // The same text names the folder of saved versions, the log file and the run inside the log.
    // The three have to agree for the undo to find the earlier a.txt.
    const std::string run = "2026-03-04_050607";
    tree_.File("dst/.vandrel/versions/" + run + "/a.txt", "old", 1'000'000'000);
    tree_.File("dst/a.txt", "new", 1'100'000'000);
    tree_.File("dst/new.txt", "n", 1'100'000'000);
    tree_.File("dst/.vandrel/runs/" + run + ".log",
               "vandrel-journal 1\nstarted " + run +
                   " 1772600767\nreplaced\ta.txt\ncopied\tnew.txt\n"
                   "finished 1772600768 copied=1 replaced=1 deleted=0 removed=0 created=0\n");
    // Replaying the journal backwards means two things here: the saved a.txt returns over the new
    // one, and new.txt, which the run had added, leaves its place.
    answers_ = {MessageResult::Yes};
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        dialog.SetText(kDestinationEdit, tree_.Path("dst"));
        SendMessageW(dialog.Handle(), WM_SYSCOMMAND, kRunsCommand, 0);
        SendMessageW(dialog.Handle(), WM_SYSCOMMAND, kUndoCommand, 0);
        EXPECT_TRUE(dialog.IsControlEnabled(kStartButton));
    });
    ASSERT_EQ(messages_.size(), 3u);
    // The numbers come from the journal's `finished` line, while the date and time are the run's
    // name in readable form.
    EXPECT_EQ(messages_[0].text,
              "実行の履歴（新しい順）：\n2026-03-04 05:06:07  完了  コピー 1 個、置換 1 個、削除 0 "
              "個、フォルダ作成 0 個");
    EXPECT_EQ(
        messages_[1].text,
        "2026-03-04 05:06:07 の実行を元に戻します（コピー 1 個、置換 1 個、削除 0 個、フォルダ"
        "作成 0 個）。\n続けますか？");
    EXPECT_EQ(messages_[1].style, MessageStyle::YesNoWarning);
    EXPECT_EQ(messages_[2].text,
              "2026-03-04 05:06:07 の実行を元に戻しました。\n移動 2 個、失敗 0 個。");
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/a.txt")), "old");
    // The time is compared as well as the content: a file put back with a new time would look
    // changed to the next mirror run.
    EXPECT_EQ(TempTree::Time(tree_.Path("dst/a.txt")), 1'000'000'000);
    EXPECT_FALSE(TempTree::Exists(tree_.Path("dst/new.txt")));
}

TEST_F(Win32Window, EnterClosesWithOkAndTheCloseBoxWithCancel) {
    // DoModal returns the id of the command that ended the dialog, which is all that tells the two
    // ways of closing apart.
    EXPECT_EQ(WithMainWindow([](ProbedMirrorDlg&, Win32Dialog& dialog) {
                  SendMessageW(dialog.Handle(), WM_COMMAND, IDOK, 0);  // Enter: the default button
              }),
              kIdOk);
    EXPECT_EQ(WithMainWindow([](ProbedMirrorDlg&, Win32Dialog& dialog) {
                  SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
              }),
              kIdCancel);
}

// The dialog manager's own loop for what is queued now: what DialogBox does with each message.
void PumpDialog(HWND dialog) {
    // Takes messages of the whole thread, not just the dialog's, and returns as soon as the queue
    // is empty instead of waiting for the next one.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // When IsDialogMessageW returns true it has already handled and dispatched the message.
        // Dispatching it again would process each key twice. This call is also what turns Tab,
        // Enter and Esc into moves and commands.
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// The control with the focus once the window has it again: windows of tests running beside this
// one take the activation, and with it the focus, which the dialog keeps for its return.
int SettledFocus(Win32Dialog& dialog) {
    // -1 means that none of the dialog's controls has the focus. After 150 rounds of 20 ms, about
    // three seconds, it gives up and returns -1, which fails the caller's comparison.
    for (int wait = 0; wait < 150 && dialog.FocusedControl() == -1; ++wait) {
        SetActiveWindow(dialog.Handle());
        PumpDialog(dialog.Handle());
        Sleep(20);
    }
    return dialog.FocusedControl();
}

// Gives `control` the focus, again while the window is made inactive by another.
void FocusOn(Win32Dialog& dialog, int control) {
    for (int wait = 0; wait < 150 && dialog.FocusedControl() != control; ++wait) {
        // The window is made active first, because activating it may put the focus back on the
        // control that had it before. Failure is not reported here; the caller checks which
        // control has the focus.
        SetActiveWindow(dialog.Handle());
        SetFocus(dialog.Control(control));
        PumpDialog(dialog.Handle());
        if (dialog.FocusedControl() != control) {
            Sleep(20);
        }
    }
}

// Enter where a user types or ticks moves on to the next tab stop and keeps the window open with
// what was typed; Enter on 終了 still closes it, as Esc does outside a run.
TEST_F(Win32Window, EnterInAFieldMovesOnAndEnterOnExitCloses) {
    // `next` is the control expected to have the focus after Enter is pressed in `control`, which
    // is the following tab stop.
    struct Case {
        const char* what;
        int control;
        int next;
    };
    const Case cases[] = {
        {"source folder", kSourceEdit, kSourceBrowseButton},
        {"destination folder", kDestinationEdit, kDestinationBrowseButton},
        {"profile box", kProfileBox, kSaveProfileButton},
        {"checkbox", kSkipSubfoldersCheck, kCaseSensitiveCheck},
    };
    // Each key closes a window of its own: Return on the OK button gives kIdOk, and Escape pressed
    // in a text field gives kIdCancel.
    for (const UINT closingKey : {VK_RETURN, VK_ESCAPE}) {
        const int result = WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
            HWND hwnd = dialog.Handle();
            for (int wait = 0; wait < 100 && dialog.FocusedControl() == -1; ++wait) {
                PumpDialog(hwnd);
                Sleep(20);
            }
            Type(dialog, kSourceEdit, "E:\\写真");
            Type(dialog, kDestinationEdit, "F:\\Bakcup2024");
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                HWND control = dialog.Control(c.control);
                FocusOn(dialog, c.control);
                ASSERT_EQ(dialog.FocusedControl(), c.control);
                PostMessageW(control, WM_KEYDOWN, VK_RETURN, 1);
                // The two top bits mark a key that was down and is now released, and the low part
                // is the repeat count of 1.
                PostMessageW(control, WM_KEYUP, VK_RETURN, 0xC0000001);
                // The script runs inside the observer, so the dialog's own loop is not taking
                // messages at this point. Without this call the posted keys would stay in the
                // queue and the focus would not move.
                PumpDialog(hwnd);
                EXPECT_FALSE(dialog.Ended()) << "Enter closed the window";
                EXPECT_EQ(SettledFocus(dialog), c.next);
            }
            // Checked after all four Enter keys, to show that moving on neither cleared the fields
            // nor selected and replaced their text.
            EXPECT_EQ(dialog.GetText(kSourceEdit), "E:\\写真");
            EXPECT_EQ(dialog.GetText(kDestinationEdit), "F:\\Bakcup2024");
            const int targetId = closingKey == VK_RETURN ? kIdOk : kSourceEdit;
            FocusOn(dialog, targetId);
            HWND target = dialog.Control(targetId);
            PostMessageW(target, WM_KEYDOWN, closingKey, 1);
            PumpDialog(hwnd);
            EXPECT_TRUE(dialog.Ended());
        });
        EXPECT_EQ(result, closingKey == VK_RETURN ? kIdOk : kIdCancel);
    }
    EXPECT_TRUE(messages_.empty());
}

// The message box on screen (the one a responder is answering).
HWND ShownMessageBox() {
    // Stays null when no box is up. The callback has no captures, as a Windows callback cannot
    // have any, so the address of this variable travels through the LPARAM.
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            // All dialogs share the class #32770. A message box is told apart by being visible and
            // by having a control with the id 0xFFFF, which is the one for its text.
            if (ClassOf(window) == L"#32770" && IsWindowVisible(window) &&
                GetDlgItem(window, 0xFFFF) != nullptr) {
                *reinterpret_cast<HWND*>(result) = window;
                // FALSE ends the enumeration at the first match, so later windows cannot overwrite
                // it.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(Win32Window, YesNoBoxesHaveNoAsTheirDefaultAndAnswerYesOrNo) {
    struct Case {
        MessageStyle style;
        MessageResult answer;
    };
    const Case cases[] = {
        {MessageStyle::YesNoWarning, MessageResult::Yes},
        {MessageStyle::YesNoWarning, MessageResult::No},
        {MessageStyle::YesNoQuestion, MessageResult::Yes},
        {MessageStyle::YesNoQuestion, MessageResult::No},
    };
    for (const Case& test : cases) {
        // Puts both values into one number for the trace: with style 3 and answer 2, for instance,
        // it reads 32.
        SCOPED_TRACE(static_cast<int>(test.style) * 10 + static_cast<int>(test.answer));
        // Both start with the failing value, so a box whose responder is not called cannot pass
        // the checks below.
        bool noIsDefault = false;
        bool hasCancel = true;
        std::optional<MessageStyle> shownStyle;
        // Replaces the fixture's responder and refers to locals of this round. It is replaced
        // again in the next round, and after the loop by the one that fills messages_.
        toolkit_.SetMessageResponder([&](const MessageBoxInfo& info) {
            shownStyle = info.style;
            HWND box = ShownMessageBox();
            // The default button is drawn as such (Enter presses it), Yes is a plain button.
            const auto kind = [&](int id) {
                return GetWindowLongPtrW(GetDlgItem(box, id), GWL_STYLE) & BS_TYPEMASK;
            };
            // Both buttons are looked at, because Yes drawn as a second default button would be
            // just as misleading as No missing the mark.
            noIsDefault = kind(IDNO) == BS_DEFPUSHBUTTON && kind(IDYES) == BS_PUSHBUTTON;
            hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
            return test.answer;
        });
        EXPECT_EQ(toolkit_.MessageBox(nullptr, "続けますか？", test.style), test.answer);
        EXPECT_EQ(shownStyle, test.style);
        EXPECT_TRUE(noIsDefault) << "Enter must not say yes";
        EXPECT_FALSE(hasCancel);
    }
    // The older styles are still told apart from the new ones.
    toolkit_.SetMessageResponder([&](const MessageBoxInfo& info) {
        messages_.push_back(info);
        return MessageResult::Ok;
    });
    for (const MessageStyle style :
         {MessageStyle::Plain, MessageStyle::Information, MessageStyle::Question}) {
        toolkit_.MessageBox(nullptr, "テキスト", style);
    }
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(messages_[0].style, MessageStyle::Plain);
    EXPECT_EQ(messages_[1].style, MessageStyle::Information);
    EXPECT_EQ(messages_[2].style, MessageStyle::Question);
}

// A handler whose Start button runs a loop standing in for a run: each round queues input of
// some kind and takes the window's run events, as a run does between its steps. It records
// which rounds asked to stop and every command that reached it during the loop.
class PumpingHandler final : public DialogHandler {
  public:
    // Must be set before Start is pressed, since calling an empty std::function throws.
    std::function<void(Win32Dialog&, int round)> duringRun;
    std::vector<int> stopRounds;
    std::vector<int> commandsDuringRun;
    std::vector<int> commandsAfter;
    int paintsDuringRun = 0;
    bool running = false;

    void OnInitDialog(DialogWindow&) override {}
    void OnCommand(DialogWindow& window, int id, Notification) override {
        // Recorded and then ignored: a command that gets through in the middle of the loop is
        // reported by the test and cannot start a second loop or end the dialog.
        if (running) {
            commandsDuringRun.push_back(id);
            return;
        }
        commandsAfter.push_back(id);
        if (id == kStartButton) {
            auto& dialog = dynamic_cast<Win32Dialog&>(window);
            running = true;
            // The order in each round matters: the input is queued first and then taken by
            // ProcessRunEvents, so the number of a round in stopRounds names exactly the input
            // that asked for the stop.
            for (int round = 0; round < 8; ++round) {
                duringRun(dialog, round);
                if (dialog.ProcessRunEvents()) {
                    stopRounds.push_back(round);
                }
            }
            running = false;
        } else if (id == kIdOk || id == kIdCancel) {
            window.EndDialog(id);
        }
    }
    bool OnPaint(DialogWindow&) override {
        // Paints outside the loop, such as the first one when the window opens, are not counted.
        paintsDuringRun += running ? 1 : 0;
        return false;
    }
};

// A timer callback is a plain function without captures, so the counter lives outside the test,
// which sets it back to zero at its start.
int timerTicks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) {
    ++timerTicks;
}

TEST_F(Win32Window, DuringARunOnlyStopRequestsAndTheFrameTakeInput) {
    PumpingHandler handler;
    timerTicks = 0;
    handler.duringRun = [&](Win32Dialog& dialog, int round) {
        HWND hwnd = dialog.Handle();
        HWND exit = dialog.Control(kIdOk);
        HWND browse = dialog.Control(kSourceBrowseButton);
        HWND source = dialog.Control(kSourceEdit);
        // Asked for anew in each of the eight rounds, which is why the test can later expect at
        // least seven paints.
        InvalidateRect(hwnd, nullptr, TRUE);
        switch (round) {
            case 0:
                // A click on another button, typing into a field, the About item: dropped.
                SetTimer(hwnd, 77, 1, &CountTick);
                PostMessageW(browse, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
                PostMessageW(browse, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
                PostMessageW(source, WM_KEYDOWN, 'A', 0);
                PostMessageW(source, WM_CHAR, 'A', 0);
                PostMessageW(source, WM_KEYUP, 'A', 0);
                PostMessageW(hwnd, WM_SYSCOMMAND, kAboutCommand, 0);
                break;
            case 1:
                // The key goes to a text field and not to the window, so Esc must be recognised
                // whichever control it is addressed to.
                PostMessageW(source, WM_KEYDOWN, VK_ESCAPE, 0);  // Esc in a field
                PostMessageW(source, WM_KEYUP, VK_ESCAPE, 0);
                break;
            case 2:
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // the window manager's close
                break;
            case 3:
                PostMessageW(exit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));  // 終了
                PostMessageW(exit, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
                break;
            case 4:
                PostMessageW(source, WM_KEYDOWN, VK_RETURN, 0);  // Enter: the default button
                break;
            case 5:
                // Bit 29 of the last argument says that Alt is held down, which is what makes F4
                // the closing key.
                PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, 1 << 29);  // Alt+F4
                break;
            case 6:
                // Sent, so it reaches the window procedure at once and does not pass through the
                // queue. The window has to remember it until ProcessRunEvents is asked.
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
                break;
            default:
                Sleep(20);  // the timer is due
                break;
        }
    };
    toolkit_.SetDialogObserver([&](int, DialogWindow& shown) {
        auto& dialog = dynamic_cast<Win32Dialog&>(shown);
        // All eight rounds take place within this call. What follows looks at the queue as the run
        // left it.
        Click(dialog, kStartButton);
        // Keys and clicks posted during the run must not arrive after it. What is not input stays
        // out of the two ranges: the messages between them (the WM_TIMER of the timer above,
        // due again whenever the machine is slow) and a bare pointer move, which Wine queues of
        // its own when a button releases the mouse capture.
        MSG message{};
        for (const auto& [first, last] : {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST},
                                          std::pair<UINT, UINT>{WM_LBUTTONDOWN, WM_MOUSELAST}}) {
            EXPECT_FALSE(PeekMessageW(&message, nullptr, first, last, PM_NOREMOVE))
                << "input of the run must not arrive after it: message 0x" << std::hex
                << message.message << std::dec;
        }
        EXPECT_EQ(dialog.GetText(kSourceEdit), "") << "typing reached a field";
        // Stopped before the dialog ends, as the timer belongs to the window and repeats every few
        // milliseconds.
        KillTimer(dialog.Handle(), 77);
        SendMessageW(dialog.Handle(), WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(toolkit_.RunModal(MainTemplate(), handler, nullptr), kIdOk);
    // Round 0 holds only input that is to be dropped and round 7 only waits, so neither may
    // appear. Each stop is reported in its own round and not again in the next.
    EXPECT_EQ(handler.stopRounds, (std::vector<int>{1, 2, 3, 4, 5, 6}))
        << "Esc, the close box, a click on 終了, Enter, Alt+F4, WM_CLOSE: each once";
    EXPECT_TRUE(handler.commandsDuringRun.empty()) << "a command reached the handler in a run";
    EXPECT_GT(timerTicks, 0) << "timer messages (a moving bar's) were not delivered";
    EXPECT_GE(handler.paintsDuringRun, 7) << "paint requests during the run were not served";
    // The press of Start is recorded before `running` is set, and OK is the one sent at the end.
    // The dropped click on Browse would show up between the two.
    EXPECT_EQ(handler.commandsAfter, (std::vector<int>{kStartButton, kIdOk}));
}

TEST_F(Win32Window, TheWaitCursorShowsOverTheWindowWhileBusy) {
    ClosingHandler handler;
    toolkit_.SetDialogObserver([&](int, DialogWindow& shown) {
        auto& dialog = dynamic_cast<Win32Dialog&>(shown);
        HWND field = dialog.Control(kSourceEdit);
        // Sets the arrow first, so that a wait cursor found afterwards was put there by this
        // message and not left over from the previous check.
        const auto cursorOver = [&](HWND window) {
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            // What the system sends when the pointer moves over a control.
            SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            return GetCursor();
        };
        HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
        EXPECT_NE(cursorOver(field), wait);
        dialog.SetWaitCursor(true);
        EXPECT_TRUE(dialog.HasWaitCursor());
        // A control passes WM_SETCURSOR to its parent before acting on it, and that lets the
        // dialog decide the cursor for its fields and buttons too, not only for its own
        // background.
        EXPECT_EQ(cursorOver(field), wait);
        EXPECT_EQ(cursorOver(dialog.Handle()), wait);
        EXPECT_EQ(cursorOver(dialog.Control(kStartButton)), wait);
        dialog.SetWaitCursor(false);
        EXPECT_NE(cursorOver(field), wait);
        SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
    });
    toolkit_.RunModal(MainTemplate(), handler, nullptr);
}

TEST_F(Win32Window, TheBusyBarIsAMarqueeAndLeavingItShowsThePositionAgain) {
    ClosingHandler handler;
    toolkit_.SetDialogObserver([&](int, DialogWindow& shown) {
        auto& dialog = dynamic_cast<Win32Dialog&>(shown);
        HWND bar = dialog.Control(kProgressBar);
        dialog.SetProgressRange(kProgressBar, 400);
        dialog.SetProgressPosition(kProgressBar, 100);
        dialog.SetProgressBusy(kProgressBar, true);
        EXPECT_NE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
        EXPECT_TRUE(dialog.IsProgressBusy(kProgressBar));
        // Handles one round of messages with the bar in its moving state, as a run does, before
        // the state is taken back.
        dialog.ProcessRunEvents();
        dialog.SetProgressBusy(kProgressBar, false);
        EXPECT_FALSE(dialog.IsProgressBusy(kProgressBar));
        EXPECT_EQ(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
        PBRANGE range{};
        SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        // The range and position set before the busy state must be in the control again, without
        // the caller having to repeat them.
        EXPECT_EQ(range.iHigh, 400);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
        SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
    });
    toolkit_.RunModal(MainTemplate(), handler, nullptr);
}

// The dialog opens in the current folder (no initial folder is given); each case types into
// its file-name box and accepts, as a user would.
TEST_F(Win32Window, TheSaveAsDialogAnswersWithItsFolderAndTheTextAsTyped) {
    tree_.Dir("open");
    tree_.Dir("open/exists");
    tree_.Dir("elsewhere");
    const std::string open = tree_.Path("open");
    struct Case {
        const char* name;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {"absolute path of a new folder", tree_.Path("elsewhere") + "\\new"},
        {"relative name", std::string("backup")},
        {"existing folder, absolute", tree_.Path("open\\exists")},
        {"existing folder, relative", std::string("exists")},
        {"the proposed name", std::string("SelectTargetFolder")},
        {"cancel", std::nullopt},
    };
    // The current folder belongs to the whole process, so it is noted here and put back at the
    // end. Other tests would otherwise start in the temporary tree, which could not be removed
    // while it is the current folder.
    const std::wstring before = [] {
        wchar_t folder[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, folder);
        return std::wstring(folder);
    }();
    ASSERT_TRUE(SetCurrentDirectoryW(Widen(open).c_str()));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        int asked = 0;
        // Counts how often the dialog asks. If it went into an existing folder instead of closing,
        // it would need a second answer and the count would be 2.
        toolkit_.SetSaveAsResponder([&](const SaveAsRequest&) {
            ++asked;
            return test.typed;
        });
        SaveAsRequest request;
        request.fileName = "SelectTargetFolder";
        request.title = "対象のフォルダを選択してください";
        const std::optional<SaveAsAnswer> answer = toolkit_.SaveAsDialog(nullptr, request);
        EXPECT_EQ(asked, 1) << "the dialog navigated instead of returning";
        if (!test.typed) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        // The two parts are returned separately: the folder is the one the dialog had open,
        // whatever was typed. Typing "backup" gives `open` and "backup", and joining the two is
        // left to the caller.
        EXPECT_EQ(answer->folder, open);
        EXPECT_EQ(answer->typed, *test.typed);
    }
    SetCurrentDirectoryW(before.c_str());
    EXPECT_FALSE(TempTree::Exists(tree_.Path("open\\backup")));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("open\\SelectTargetFolder")));
}

// The Browse button over the real dialog: what the user typed decides the folder.
TEST_F(Win32Window, BrowseTakesTheFolderTheUserTyped) {
    // Unlike the test before it, this one goes through the main window, so it covers how the typed
    // text and the dialog's folder are put together.
    tree_.Dir("open");
    tree_.Dir("open/exists");
    const std::string open = tree_.Path("open");
    struct Case {
        const char* name;
        std::optional<std::string> typed;
        // The text expected in the destination field. A relative name is joined to the open
        // folder, `..` is resolved, the proposed name stands for the folder itself, and Cancel
        // keeps the old text.
        std::string field;
    };
    // A folder that does not exist is asked about first; yes creates it.
    const Case cases[] = {
        {"absolute path of a new folder", tree_.Path("new\\backup"), tree_.Path("new\\backup")},
        {"relative name", std::string("backup"), open + "\\backup"},
        {"relative path", std::string("exists\\..\\other"), open + "\\other"},
        {"existing folder", tree_.Path("open\\exists"), open + "\\exists"},
        {"the proposed name", std::string("SelectTargetFolder"), open},
        {"cancel", std::nullopt, "kept"},
    };
    // One Yes for each of the three cases that name a new folder, in the order of the table. The
    // others ask nothing, as the count of three below confirms.
    answers_ = {MessageResult::Yes, MessageResult::Yes, MessageResult::Yes};
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(Widen(open).c_str()));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        toolkit_.SetSaveAsResponder([&](const SaveAsRequest&) { return test.typed; });
        WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
            Type(dialog, kDestinationEdit, "kept");
            Click(dialog, kDestinationBrowseButton);
            EXPECT_EQ(dialog.GetText(kDestinationEdit), test.field);
        });
    }
    SetCurrentDirectoryW(before);
    ASSERT_EQ(messages_.size(), 3u) << "one question for each new folder";
    EXPECT_EQ(messages_[0].text,
              "フォルダ「" + tree_.Path("new\\backup") + "」はありません。作成しますか？");
    EXPECT_EQ(messages_[2].text, "フォルダ「" + open + "\\other」はありません。作成しますか？");
    EXPECT_TRUE(TempTree::Exists(tree_.Path("new\\backup"))) << "created on yes";
    EXPECT_TRUE(TempTree::Exists(open + "\\backup"));
    EXPECT_TRUE(TempTree::Exists(open + "\\other"));
    EXPECT_FALSE(TempTree::Exists(open + "\\SelectTargetFolder"));
}

// The picker opens at the folder in its field, or the nearest one of its parents that exists
// (accepting the proposed name takes the folder the dialog had open). A new folder typed in
// is asked about: No returns to the dialog with the typed text, yes creates it.
TEST_F(Win32Window, ThePickerOpensAtTheFieldAndAsksBeforeTakingANewFolder) {
    // The first Browse takes one answer. The second takes three, because each No to the question
    // brings the dialog back. Together that makes four requests and three questions.
    tree_.Dir("usb\\photos");
    const std::string photos = tree_.Path("usb\\photos");
    std::vector<SaveAsRequest> requests;
    // After a full path under a missing folder the dialog comes back with the proposed name.
    const std::string elsewhere = tree_.Path("nope\\deeper");
    std::deque<std::string> typed = {"SelectTargetFolder", elsewhere, "Bakcup2024", "Backup2024"};
    toolkit_.SetSaveAsResponder([&](const SaveAsRequest& request) {
        requests.push_back(request);
        // Left empty once the prepared texts run out, which cancels the dialog. A picker that asks
        // too often therefore ends, and the count of requests shows it.
        std::optional<std::string> next;
        if (!typed.empty()) {
            next = typed.front();
            typed.pop_front();
        }
        return next;
    });
    answers_ = {MessageResult::No, MessageResult::No, MessageResult::Yes};
    WithMainWindow([&](ProbedMirrorDlg&, Win32Dialog& dialog) {
        // Neither of the last two folders exists, so the search goes up two levels, from
        // missing\deeper to missing and then to photos.
        Type(dialog, kDestinationEdit, photos + "\\missing\\deeper");
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), photos) << "the dialog opened there";
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), photos + "\\Backup2024");
    });
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].initialFolder, photos);
    EXPECT_EQ(requests[1].initialFolder, photos);
    EXPECT_EQ(requests[2].initialFolder, photos) << "back where the dialog was";
    EXPECT_EQ(requests[2].fileName, "SelectTargetFolder") << "a path would open it elsewhere";
    // The refused name was a plain one, so the dialog can offer it again for correction. It
    // reopens in the same folder, with only the name box different from the first time.
    EXPECT_EQ(requests[3].initialFolder, photos);
    EXPECT_EQ(requests[3].fileName, "Bakcup2024") << "with what was typed";
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(messages_[0].text, "フォルダ「" + elsewhere + "」はありません。作成しますか？");
    EXPECT_EQ(messages_[1].text,
              "フォルダ「" + photos + "\\Bakcup2024」はありません。作成しますか？");
    EXPECT_EQ(messages_[0].style, MessageStyle::YesNoQuestion);
    EXPECT_EQ(messages_[0].caption, "Vandrel");
    EXPECT_FALSE(TempTree::Exists(photos + "\\Bakcup2024")) << "No creates nothing";
    EXPECT_TRUE(TempTree::Exists(photos + "\\Backup2024"));
    EXPECT_FALSE(TempTree::Exists(photos + "\\missing"));
    EXPECT_FALSE(TempTree::Exists(tree_.Path("nope")));
}

// What the system sends when the user logs off or shuts down, while the main window has a
// box open: the core's handler runs once per message and the box closes as if by Esc.
TEST_F(Win32Window, TheSessionEndReachesTheHandlerAndClosesTheOpenBox) {
    int calls = 0;
    bool mayEnd = false;
    toolkit_.SetSessionEndHandler([&] {
        ++calls;
        return mayEnd;
    });
    // Takes away the fixture's responder: the box has to stay open, unanswered, until the end of
    // the session closes it.
    toolkit_.SetMessageResponder({});
    ClosingHandler handler;
    // The timer's callback has no captures, so the window and the result are passed through static
    // variables.
    static HWND mainWindow = nullptr;
    static LRESULT queryResult = -1;
    toolkit_.SetDialogObserver([&](int templateId, DialogWindow& shown) {
        if (templateId != kMainTemplateId) {
            return;
        }
        auto& dialog = dynamic_cast<Win32Dialog&>(shown);
        mainWindow = dialog.Handle();
        // Once the box is up, the session ends.
        SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
            // Stops the timer after one tick, using the id it is given: with a null window the
            // system picks the id itself. A second tick would call the handler again and upset the
            // count.
            KillTimer(nullptr, timer);
            queryResult = SendMessageW(mainWindow, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        });
        // The observer waits in this call while the box's own loop delivers the timer. The box has
        // no Cancel button, so closing it as if by Esc must count as No.
        EXPECT_EQ(toolkit_.MessageBox(&dialog, "続けますか？", MessageStyle::YesNoWarning),
                  MessageResult::No);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(queryResult, FALSE) << "a run still stopping keeps the session waiting";

        mayEnd = true;
        // Now the handler agrees, and its answer is passed on to the system as TRUE.
        EXPECT_EQ(SendMessageW(mainWindow, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        SendMessageW(mainWindow, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // called off
        // The message with FALSE only says that the session goes on after all, so the handler is
        // not called and the count stays at 2.
        EXPECT_EQ(calls, 2);
        SendMessageW(mainWindow, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        EXPECT_EQ(calls, 3);
        SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    });
    toolkit_.RunModal(MainTemplate(), handler, nullptr);
    EXPECT_EQ(calls, 3);
}

// The main window with a slow file system, counting what it painted during the run.
class SlowRun : public Win32Window {
  protected:
    class CountingDlg final : public CMirrorDlg {
      public:
        using CMirrorDlg::CMirrorDlg;
        bool OnPaint(DialogWindow& window) override {
            // Counts before handing on to the base class, so the window still paints in its normal
            // way.
            paintsDuringRun += IsRunning() ? 1 : 0;
            return CMirrorDlg::OnPaint(window);
        }
        int paintsDuringRun = 0;
    };

    SlowRun() {
        // Twelve files give twelve copies. The tests refer to them by number, for example to act
        // at copies 3, 5 and 7, and take fewer than 12 as the sign of an early stop.
        for (int i = 0; i < 12; ++i) {
            tree_.File("src/f" + std::to_string(i) + ".txt", "data");
        }
        tree_.Dir("dst");
    }

    // `during` is called from within the copies, with the number of the copy, while Click is still
    // waiting. `after` is called once the run is over but before the window is closed, so it can
    // see whether the run closed it.
    void StartRun(std::function<void(int copy, CountingDlg&, Win32Dialog&)> during,
                  std::function<void(CountingDlg&, Win32Dialog&)> after) {
        CountingDlg window(toolkit_, profiles_, slow_, tree_.Path("Report.txt"));
        toolkit_.SetDialogObserver([&](int templateId, DialogWindow& shown) {
            if (templateId != kMainTemplateId) {
                return;
            }
            auto& dialog = dynamic_cast<Win32Dialog&>(shown);
            // The file system object is shared by the runs of one test, so the numbering has to
            // begin again for each run.
            slow_.copies = 0;
            slow_.during = [&](int copy) { during(copy, window, dialog); };
            Type(dialog, kSourceEdit, tree_.Path("src"));
            Type(dialog, kDestinationEdit, tree_.Path(destination_));
            Click(dialog, kStartButton);
            // The function refers to this call's window and dialog, so it is taken out as soon as
            // the run is over.
            slow_.during = nullptr;
            after(window, dialog);
            if (!dialog.Ended()) {
                SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
            }
        });
        window.DoModal(nullptr);
        toolkit_.SetDialogObserver({});
    }

    int StopQuestions() const {
        int asked = 0;
        for (const MessageBoxInfo& box : messages_) {
            if (box.text == "ミラーリングを中止しますか？") {
                // The style is checked along with the count, so each test that counts the
                // questions also covers how they are shown.
                EXPECT_EQ(box.style, MessageStyle::YesNoQuestion);
                ++asked;
            }
        }
        return asked;
    }

    // Each copy longer than the window's event interval.
    SlowFileSystem slow_{*fileSystem_, std::chrono::milliseconds(35)};
    // A folder name inside the tree, read when the run starts. A test can change it to give each
    // of its runs an empty destination.
    std::string destination_ = "dst";
};

TEST_F(SlowRun, TheWindowPaintsShowsTheWaitCursorAndDropsInputDuringTheRun) {
    std::vector<bool> waitCursor;
    StartRun(
        [&](int, CountingDlg&, Win32Dialog& dialog) {
            InvalidateRect(dialog.Handle(), nullptr, TRUE);
            PostMessageW(dialog.Control(kSaveProfileButton), WM_LBUTTONDOWN, MK_LBUTTON,
                         MAKELPARAM(2, 2));
            PostMessageW(dialog.Control(kSaveProfileButton), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
            // The arrow is put back for each copy, so the wait cursor has to be set anew by the
            // message below each time.
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            HWND field = dialog.Control(kSourceEdit);
            SendMessageW(field, WM_SETCURSOR, reinterpret_cast<WPARAM>(field),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            waitCursor.push_back(dialog.HasWaitCursor() &&
                                 GetCursor() == LoadCursorW(nullptr, IDC_WAIT));
        },
        [&](CountingDlg& window, Win32Dialog& dialog) {
            // Twelve repaints were asked for. Some may fall together or come after the last copy,
            // so the limit is lower.
            EXPECT_GE(window.paintsDuringRun, 8) << "the window was not painted during the run";
            EXPECT_FALSE(dialog.HasWaitCursor());
            EXPECT_FALSE(dialog.IsProgressBusy(kProgressBar));
        });
    // Comparing with twelve true values also shows that the function was called once for each
    // file, so no copy was left out.
    EXPECT_EQ(waitCursor, std::vector<bool>(12, true));
    EXPECT_EQ(profiles_.Count(), 0u) << "a click on 保存 during the run was taken";
    ASSERT_EQ(messages_.size(), 1u) << "only the summary";
    EXPECT_EQ(TempTree::Read(tree_.Path("dst/f11.txt")), "data");
}

TEST_F(SlowRun, EscTheCloseBoxAndExitAskWhetherToStop) {
    struct Case {
        const char* name;
        MessageResult answer;
    };
    for (const Case& test : {Case{"No", MessageResult::No}, Case{"Yes", MessageResult::Yes}}) {
        SCOPED_TRACE(test.name);
        messages_.clear();
        // With No each of the three requests needs an answer. With Yes the first one settles it,
        // and the rest are replaced in the next round.
        answers_ = {test.answer, test.answer, test.answer};
        // A second run into the same folder would find the files already there and copy little or
        // nothing, and copies 3, 5 and 7 might not come.
        destination_ = std::string("dst-") + test.name;
        tree_.Dir(destination_);
        bool stopSeen = false;
        StartRun(
            [&](int copy, CountingDlg& window, Win32Dialog& dialog) {
                if (copy == 3) {
                    PostMessageW(dialog.Control(kSourceEdit), WM_KEYDOWN, VK_ESCAPE, 0);
                } else if (copy == 5) {
                    // Asked again only while the answers were No.
                    PostMessageW(dialog.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
                } else if (copy == 7) {
                    HWND exit = dialog.Control(kIdOk);
                    PostMessageW(exit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
                    PostMessageW(exit, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
                }
                // Once seen, the stop stays noted, whatever later copies report.
                stopSeen = stopSeen || window.StopRequested();
            },
            [&](CountingDlg& window, Win32Dialog& dialog) {
                // Esc asks for the run to stop, not for the window to go, so the window stays open
                // even after Yes. The close box behaves differently, as the next test shows.
                EXPECT_FALSE(dialog.Ended()) << "a stop request closed the window";
                EXPECT_EQ(window.StopRequested(), test.answer == MessageResult::Yes);
            });
        // A copy whose turn comes after the stop is never begun.
        EXPECT_EQ(stopSeen || slow_.copies < 12, test.answer == MessageResult::Yes);
        // With No each request is a new question, three in all. After Yes the later requests at
        // copies 5 and 7 must not ask again.
        EXPECT_EQ(StopQuestions(), test.answer == MessageResult::Yes ? 1 : 3);
    }
}

// A stop asked for with the close box closes the window once the run has stopped.
TEST_F(SlowRun, AStopByTheCloseBoxClosesTheWindowAfterTheRun) {
    answers_ = {MessageResult::Yes};
    bool endedAfterRun = false;
    StartRun(
        [&](int copy, CountingDlg&, Win32Dialog& dialog) {
            if (copy == 3) {
                PostMessageW(dialog.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        },
        [&](CountingDlg& window, Win32Dialog& dialog) {
            EXPECT_TRUE(window.StopRequested());
            // Noted before StartRun closes whatever is still open, as afterwards the window would
            // have ended in either case.
            endedAfterRun = dialog.Ended();
        });
    EXPECT_TRUE(endedAfterRun) << "the window stayed open after a stop by the close box";
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text, "ミラーリングを中止しますか？");
    // Only the first line is compared; what follows depends on how far the run had come.
    EXPECT_EQ(messages_[1].text.rfind("ミラーリングを中止しました。\r\n", 0), 0u);
    EXPECT_LT(slow_.copies, 12);
}

// The end of the session during a run: the profiles reach the disk at once, the run is asked
// to stop, and the window closes by itself when the run has ended.
TEST_F(SlowRun, TheSessionEndDuringARunSavesStopsAndCloses) {
    const std::string settings = tree_.Path("Vandrel.ini");
    MirrorProfile daily;
    daily.name = "日次";
    daily.source = "C:\\データ";
    LRESULT queryResult = -1;
    bool savedAtOnce = false;
    bool closed = false;
    {
        // A settings file with one profile is written first, for the application to load. The
        // inner block ends the store before the application opens the same file.
        ProfileStore store(settings);
        ProfileList stored;
        stored.AddTail(daily);
        std::string error;
        ASSERT_TRUE(store.SaveProfiles(stored, error)) << error;
    }
    // The whole application is run here and not just its window, so that loading and saving the
    // profiles take part in the test.
    CMirrorApp app(toolkit_, slow_);
    toolkit_.SetDialogObserver([&](int templateId, DialogWindow& shown) {
        if (templateId != kMainTemplateId) {
            return;
        }
        auto& dialog = dynamic_cast<Win32Dialog&>(shown);
        slow_.during = [&](int copy) {
            if (copy == 3) {
                // The file is removed in the middle of the run. If it exists again right after the
                // message, it was written while the message was being handled and not at the
                // normal end of the program.
                DeleteFileW(Widen(settings).c_str());
                queryResult = SendMessageW(dialog.Handle(), WM_QUERYENDSESSION, 0, 0);
                savedAtOnce = TempTree::Exists(settings);
            }
        };
        Type(dialog, kSourceEdit, tree_.Path("src"));
        Type(dialog, kDestinationEdit, tree_.Path("dst"));
        Click(dialog, kStartButton);
        // Taken as soon as the run returns, before the line below closes a window that stayed
        // open, so it tells who closed it.
        closed = dialog.Ended();
        if (!closed) {
            SendMessageW(dialog.Handle(), WM_CLOSE, 0, 0);
        }
    });
    app.Run(FileLocations{settings, tree_.Path("Report.txt")});
    EXPECT_EQ(queryResult, FALSE) << "the run was still stopping";
    EXPECT_TRUE(savedAtOnce) << "the profiles were not written when the session ended";
    EXPECT_TRUE(closed) << "the window stayed open after the run";
    EXPECT_EQ(StopQuestions(), 0) << "no one is there to answer";
    ProfileList loaded;
    std::string error;
    // Read back with a new store, to show that the file holds a complete profile and not merely
    // that it exists.
    ASSERT_TRUE(ProfileStore(settings).LoadProfiles(loaded, error)) << error;
    ASSERT_EQ(loaded.Count(), 1u);
    EXPECT_EQ(loaded.ElementAt(0)->name, "日次");
}

// Whatever the program file is called (here the test's own exe).
TEST_F(Win32Window, MessageBoxesAreCaptionedWithTheProgramsName) {
    EXPECT_EQ(ProgramName(), "Vandrel");
    // One answer for the first box. The second finds the queue empty and gets Ok.
    answers_ = {MessageResult::Cancel};
    EXPECT_EQ(toolkit_.MessageBox(nullptr, "質問", MessageStyle::Question), MessageResult::Cancel);
    EXPECT_EQ(toolkit_.MessageBox(nullptr, "警告", MessageStyle::Plain), MessageResult::Ok);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].caption, "Vandrel");
    EXPECT_EQ(messages_[0].text, "質問");
    EXPECT_EQ(messages_[1].style, MessageStyle::Plain);
}

}  // namespace
}  // namespace vandrel::ui

// The tests have their own main because the common controls must be registered first: a dialog
// whose template names an unregistered class, such as the progress bar's, cannot be created.
int main(int argc, char** argv) {
    // The first field is the size of the structure, which the system checks to know its layout.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

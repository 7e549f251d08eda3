#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "profiles/ProfileList.h"
#include "tests/support/TempTree.h"
#include "ui/CMirrorDlg.h"
#include "ui/Templates.h"
#include "ui/qt/QtDialog.h"
#include "ui/qt/QtToolkit.h"

namespace vandrel::ui::test {

using testing::TempTree;

// The real Qt toolkit with its test hooks answering every box and dialog: message boxes are
// recorded and answered from `answers` (OK when it is empty), the profile-name dialog gets the
// next of `names` typed into it (nullopt presses Cancel), the Save-As dialog the next of
// `paths` (nullopt cancels), the About box is recorded and closed with OK.
class WindowTest : public ::testing::Test {
  protected:
    WindowTest();

    // Opens the main window over `profiles`, runs `script` while it is shown, and closes it
    // with Cancel unless the script closed it. Returns the dialog's result.
    int WithMainWindow(const std::function<void(CMirrorDlg&, qt::QtDialog&)>& script,
                       const std::string& reportPath = "Report.txt");

    // Handlers for the dialogs other than the main window.
    void OnOtherDialog(int templateId, qt::QtDialog& dialog);
    void InstallHooks();

    // Texts of the message boxes shown so far.
    std::vector<std::string> MessageTexts() const;

    qt::QtToolkit toolkit;
    ProfileList profiles;
    std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    // The boxes shown, a summary without its counts line, which goes to summaryCounts.
    std::vector<MessageBoxInfo> messages;
    std::vector<std::string> summaryCounts;
    std::deque<MessageResult> answers;
    std::deque<std::optional<std::string>> names;
    std::deque<std::optional<std::string>> paths;
    std::vector<SaveAsRequest> saveAsRequests;
    std::vector<int> otherDialogs;        // templates opened besides the main window
    std::vector<std::string> aboutTexts;  // the About box's label texts
    std::function<void(const MessageBoxInfo&)> onMessage;  // extra checks while a box is shown
    // Answers the exclusion dialog; without it the dialog is unexpected.
    std::function<void(qt::QtDialog&)> onExclusionDialog;
    // Answers the plan preview; without it the preview is unexpected.
    std::function<void(qt::QtDialog&)> onPlanPreview;
    qt::QtDialog* mainDialog = nullptr;   // while WithMainWindow runs
    FileSystem* runFileSystem = nullptr;  // the window's file system when set (a decorator)
    const ProfileSaver* saver = nullptr;  // where 保存 and 削除 write the profiles, when set
};

// Control helpers on real widgets.
QAbstractButton* Button(qt::QtDialog& dialog, int id);
QLineEdit* Edit(qt::QtDialog& dialog, int id);
QComboBox* List(qt::QtDialog& dialog, int id);
// A left click with the mouse on button `id`.
void Click(qt::QtDialog& dialog, int id);
// Replaces the text of edit box `id` by typing `text` on the keyboard.
void Type(qt::QtDialog& dialog, int id, const std::string& text);
// Chooses item `index` of the profile box as the user does with its list.
void Choose(qt::QtDialog& dialog, int index);
// The items of the profile box.
std::vector<std::string> ListItems(qt::QtDialog& dialog);

MirrorProfile MakeProfile(const std::string& name, const std::string& source,
                          const std::string& destination, int skip, int caseSensitive, int size,
                          int report);

}  // namespace vandrel::ui::test

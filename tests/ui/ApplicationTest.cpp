/*
 * Runs the whole application through CMirrorApp::Run on settings files in temporary folders. A
 * dialog observer plays the user: it gets the template id and the window of a dialog, acts on the
 * main one and ends it so that Run can return. What the observer and the message hook noted is
 * then checked together with Run's result and the settings file.
 */
#include <QTest>

#include "profiles/ProfileStore.h"
#include "tests/ui/WindowFixture.h"
#include "ui/CExclusionDlg.h"
#include "ui/CMirrorApp.h"

namespace vandrel::ui::test {
namespace {

using Application = WindowTest;

enum class CloseBy { ExitButton, EscKey, CloseBox, EnterOnTheExitButton };

struct CloseCase {
    const char* what;
    CloseBy how;
};

// Closes the main window the way a user does.
void CloseWindow(qt::QtDialog& dialog, CloseBy how) {
    switch (how) {
        case CloseBy::ExitButton:
            Click(dialog, kIdOk);
            break;
        case CloseBy::EscKey:
            // The key goes to the widget that has the focus, as a real key press would, so the
            // window must be active and the caller checks that a focus widget exists.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case CloseBy::CloseBox:
            dialog.close();
            break;
        case CloseBy::EnterOnTheExitButton:
            // Enter in a field no longer closes the window; on 終了 it does.
            dialog.Control(kIdOk)->setFocus();
            QTest::keyClick(dialog.Control(kIdOk), Qt::Key_Return);
            break;
    }
}

// Saves one profile and closes the window in each of four ways; the profile must be in the file
// every time.
TEST_F(Application, ProfilesAreSavedHoweverTheWindowCloses) {
    const CloseCase cases[] = {{"exit button", CloseBy::ExitButton},
                               {"Esc key", CloseBy::EscKey},
                               {"close box", CloseBy::CloseBox},
                               {"Enter on 終了", CloseBy::EnterOnTheExitButton}};
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that a profile stored by an earlier case cannot make a
        // later one pass.
        TempTree temp;
        const FileLocations locations{temp.Path("Vandrel.ini"), temp.Path("Report.txt")};
        names = {"写真"};
        bool closed = false;
        toolkit.SetDialogObserver([&](int templateId, DialogWindow& window) {
            auto& dialog = dynamic_cast<qt::QtDialog&>(window);
            // Saving a profile opens a name dialog, for which the observer is called again while
            // the click below is still being handled.
            if (templateId != kMainTemplateId) {
                OnOtherDialog(templateId, dialog);
                return;
            }
            dialog.activateWindow();
            // ASSERT leaves only this lambda, not the test. `closed` then stays false and the
            // check after Run fails as well.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            Type(dialog, kSourceEdit, "/home/花子/写真");
            Click(dialog, kSaveProfileButton);
            // The name dialog has closed; the window manager gives the activation back.
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            CloseWindow(dialog, c.how);
            // Read before the fallback below: a window that stayed open is ended there so that Run
            // returns, but it still counts as not closed.
            closed = !dialog.isVisible();
            if (!closed) {
                dialog.EndDialog(kIdCancel);
            }
        });
        CMirrorApp app(toolkit, *fileSystem);
        EXPECT_EQ(app.Run(locations), 0);
        EXPECT_TRUE(closed);
        ProfileList stored;
        // Loads through a store of its own, so the comparison is with what reached the disk and
        // not with the application's memory.
        ProfileStore(locations.settingsFile).LoadProfiles(stored);
        ASSERT_EQ(stored.Count(), 1u);
        // Only the source was typed, so the target is expected to be empty.
        MirrorProfile expected = MakeProfile("写真", "/home/花子/写真", "", 0, 0, 0, 1);
        expected.exclusions = CExclusionDlg::ReadyList();  // a new profile's
        EXPECT_EQ(*stored.ElementAt(0), expected);
    }
}

// Two runs share one settings file: the first finds none, the second finds the two profiles saved
// in between. The observer adds one list of box items for each run.
TEST_F(Application, StoredProfilesFillTheBoxAndAFreshFolderStartsEmpty) {
    TempTree temp;
    const FileLocations locations{temp.Path("Vandrel.ini"), temp.Path("Report.txt")};
    std::vector<std::vector<std::string>> itemsSeen;
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& window) {
        auto& dialog = dynamic_cast<qt::QtDialog&>(window);
        if (templateId == kMainTemplateId) {
            itemsSeen.push_back(ListItems(dialog));
            Click(dialog, kIdOk);
        }
    });
    CMirrorApp first(toolkit, *fileSystem);
    EXPECT_EQ(first.Run(locations), 0);
    // The first run leaves a file even though there was no profile to save, with the count written
    // out as zero.
    ASSERT_TRUE(std::filesystem::exists(locations.settingsFile));
    ProfileList none;
    ProfileStore(locations.settingsFile).LoadProfiles(none);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_NE(TempTree::Read(locations.settingsFile).find("Number=0"), std::string::npos);

    ProfileList two;
    two.AddTail(MakeProfile("Daily", "/a", "/b", 1, 0, 1, 2));
    two.AddTail(MakeProfile("写真", "/c", "/d", 0, 1, 0, 0));
    std::string error;
    ASSERT_TRUE(ProfileStore(locations.settingsFile).SaveProfiles(two, error)) << error;
    CMirrorApp second(toolkit, *fileSystem);
    EXPECT_EQ(second.Run(locations), 0);
    // Checked first because the lines below index both entries. The untitled item leads the box in
    // both runs but is no stored profile: the first file held none while the box showed one item.
    ASSERT_EQ(itemsSeen.size(), 2u);
    EXPECT_EQ(itemsSeen[0], std::vector<std::string>{"（無題）"});
    EXPECT_EQ(itemsSeen[1], (std::vector<std::string>{"（無題）", "Daily", "写真"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Application, AFailedSaveSaysSo) {
    TempTree temp;
    // Path only builds the text and creates nothing, so the folder for the settings file does not
    // exist and the save has nowhere to write.
    const FileLocations locations{temp.Path("missing-folder/Vandrel.ini"), temp.Path("Report.txt")};
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& window) {
        if (templateId == kMainTemplateId) {
            window.EndDialog(kIdOk);
        }
    });
    CMirrorApp app(toolkit, *fileSystem);
    EXPECT_EQ(app.Run(locations), 1);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the sentence. The path of the file has to follow somewhere in the text.
    EXPECT_EQ(messages[0].text.rfind("設定ファイルを保存できませんでした。", 0), 0u)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find(locations.settingsFile), std::string::npos);
    EXPECT_EQ(messages[0].style, MessageStyle::Plain);
}

TEST_F(Application, AnUnreadableSettingsFileIsReportedAndKept) {
    TempTree temp;
    // A folder where the file should be: it exists and cannot be read as a file.
    const FileLocations locations{temp.Path("Vandrel.ini"), temp.Path("Report.txt")};
    std::filesystem::create_directories(locations.settingsFile);
    std::vector<std::string> order;
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& window) {
        if (templateId == kMainTemplateId) {
            order.push_back("window");
            window.EndDialog(kIdOk);
        }
    });
    onMessage = [&](const MessageBoxInfo& info) {
        // Keeps the first line of the message. Without a line break find gives npos and substr
        // returns the whole text.
        order.push_back(info.text.substr(0, info.text.find("\r\n")));
    };
    CMirrorApp app(toolkit, *fileSystem);
    EXPECT_EQ(app.Run(locations), 1);
    // One list for messages and window proves the order: the load failure is told before the
    // window opens, the save failure after it has closed.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "設定ファイルを読み込めませんでした。保存されている設定は表示されません。",
                         "window",
                         "設定ファイルを保存できませんでした。設定の変更は保存されていません。"}));
    // The failed save must leave what stood at that path in place.
    EXPECT_TRUE(std::filesystem::is_directory(locations.settingsFile));
}

TEST_F(Application, UnknownProgramFolderOpensTheWindowWithoutLoadingOrSaving) {
    std::vector<std::string> order;
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& window) {
        auto& dialog = dynamic_cast<qt::QtDialog&>(window);
        if (templateId == kMainTemplateId) {
            order.push_back("window");
            EXPECT_EQ(ListItems(dialog), std::vector<std::string>{"（無題）"});
            Click(dialog, kIdOk);
        }
    });
    onMessage = [&](const MessageBoxInfo& info) { order.push_back(info.text); };
    CMirrorApp app(toolkit, *fileSystem);
    // The empty settings path stands for a program folder that could not be found. The result is
    // 0, unlike the 1 of a failed save, since no save is attempted.
    EXPECT_EQ(app.Run(FileLocations{"", "Report.txt"}), 0);
    EXPECT_EQ(order,
              (std::vector<std::string>{"カレントディレクトリの取得に失敗しました。", "window"}));
    // A single message means that neither a load nor a save failure was reported on top of the
    // folder message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].style, MessageStyle::Plain);
}

}  // namespace
}  // namespace vandrel::ui::test

/*
 * Tests undoing a recorded run from the main window, on real files in a temporary tree. MakeRun
 * lays out a destination as a finished run leaves it, with kept versions and a journal, and the
 * tests then start the undo through the background menu or by sending the command directly.
 * WatchedMoves sits between the window and the native file system to note the window's state at
 * each move and to slow the moves down. Results are read from the recorded message boxes and from
 * the files left in the tree.
 */
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "engine/ForwardingFileSystem.h"
#include "engine/RunJournal.h"
#include "tests/ui/WindowFixture.h"

namespace vandrel::ui::test {
namespace {

// Names both the folder of kept versions and the journal, and appears in the journal's started
// line, so the three must agree. The message boxes show it as 2026-03-04 05:06:07.
constexpr const char kRun[] = "2026-03-04_050607";

// What the window shows while the undo moves an entry.
class WatchedMoves final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Notes the window's state before the move, then waits and forwards the call, so the files
    // really do move.
    FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName) override {
        // Only a test that sets dialog gets records; the others use the same file system with
        // locked left empty.
        if (dialog != nullptr) {
            locked.push_back(!dialog->IsControlEnabled(kStartButton) &&
                             !dialog->IsControlEnabled(kDestinationBrowseButton) &&
                             dialog->HasWaitCursor());
        }
        std::this_thread::sleep_for(delay);
        return ForwardingFileSystem::MoveEntryAt(fromDirectory, fromName, toDirectory, toName);
    }
    // Not owned. It points to the dialog that WithMainWindow hands to the script.
    qt::QtDialog* dialog = nullptr;
    std::chrono::milliseconds delay{0};
    // One entry for each move call, true when both buttons were disabled and the wait cursor was
    // shown.
    std::vector<bool> locked;
};

class UndoWindow : public WindowTest {
  protected:
    // The fixture's fileSystem is a base class member and thus exists before watched wraps it.
    // Setting runFileSystem makes WithMainWindow give the window this wrapper instead of the
    // native file system.
    UndoWindow() : watched(*fileSystem) { runFileSystem = &watched; }

    // A run that replaced a.txt and copied new.txt, as it leaves the destination.
    void MakeRun() {
        // The kept version differs from the current a.txt in content and in time, so a test can
        // tell whether the undo restored both.
        tree.File(std::string("dst/.vandrel/versions/") + kRun + "/a.txt", "old", 1'000'000'000);
        tree.File("dst/a.txt", "new", 1'100'000'000);
        tree.File("dst/new.txt", "n", 1'100'000'000);
        tree.File(std::string("dst/.vandrel/runs/") + kRun + ".log",
                  std::string("vandrel-journal 1\nstarted ") + kRun +
                      " 1772600767\nreplaced\ta.txt\ncopied\tnew.txt\n"
                      "finished 1772600768 copied=1 replaced=1 deleted=0 removed=0 created=0\n");
    }

    // Chooses a background-menu item by its mnemonic, as a user with the mouse and keyboard.
    static void ChooseFromMenu(qt::QtDialog& dialog, Qt::Key key) {
        // The key press must be queued before the event is sent: sending it opens the menu, and
        // the timer fires once an event loop runs with the popup active.
        QTimer::singleShot(0, [key] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            QTest::keyClick(popup, key);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                dialog.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&dialog, &event);
    }

    TempTree tree;
    WatchedMoves watched;
};

TEST_F(UndoWindow, AsksNamingTheRunThenUndoesItLockedAndSaysHowItWent) {
    MakeRun();
    // The No must leave the files alone and the Yes starts the undo. The result box finds the
    // queue empty and gets OK.
    answers = {MessageResult::No, MessageResult::Yes};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        watched.dialog = &dialog;
        Type(dialog, kDestinationEdit, tree.Path("dst"));
        ChooseFromMenu(dialog, Qt::Key_U);
        EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "new") << "No moves nothing";
        EXPECT_TRUE(TempTree::Exists(tree.Path("dst/new.txt")));
        ChooseFromMenu(dialog, Qt::Key_U);
        // Checked after the undo to show that the lock seen during the moves has been lifted
        // again.
        EXPECT_TRUE(dialog.IsControlEnabled(kStartButton));
        EXPECT_FALSE(dialog.HasWaitCursor());
    });
    ASSERT_EQ(messages.size(), 3u);
    const std::string question =
        "2026-03-04 05:06:07 の実行を元に戻します（コピー 1 個、置換 1 個、削除 0 個、フォルダ作成 "
        "0 "
        "個）。\n続けますか？";
    EXPECT_EQ(messages[0].text, question);
    EXPECT_EQ(messages[0].style, MessageStyle::YesNoWarning);
    EXPECT_EQ(messages[1].text, question);
    // The count is of entries, not of file moves: a.txt and new.txt make 2, although a.txt alone
    // needs two moves.
    EXPECT_EQ(messages[2].text,
              "2026-03-04 05:06:07 の実行を元に戻しました。\n移動 2 個、失敗 0 個。");
    EXPECT_EQ(messages[2].style, MessageStyle::Information);
    EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "old");
    EXPECT_EQ(TempTree::Time(tree.Path("dst/a.txt")), 1'000'000'000);
    EXPECT_FALSE(TempTree::Exists(tree.Path("dst/new.txt")));
    // a.txt's swap takes two moves, new.txt one; each with the window locked.
    EXPECT_EQ(watched.locked, (std::vector<bool>{true, true, true}));
}

TEST_F(UndoWindow, EscDuringTheUndoAsksAndYesStopsItAfterTheEntryInProgress) {
    using namespace std::chrono_literals;
    MakeRun();
    // Each move now lasts at least 80 ms, so the Esc due 40 ms after the question comes before the
    // first one can end.
    watched.delay = 80ms;
    // The first Yes starts the undo, the second confirms stopping it.
    answers = {MessageResult::Yes, MessageResult::Yes};
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        onMessage = [&](const MessageBoxInfo& info) {
            // The style tells the two questions apart. The question about stopping is a
            // YesNoQuestion, so it does not schedule another Esc.
            if (info.style == MessageStyle::YesNoWarning) {
                QTimer::singleShot(40ms, &dialog, [&] {
                    EXPECT_TRUE(window.IsRunning());
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                });
            }
        };
        Type(dialog, kDestinationEdit, tree.Path("dst"));
        window.OnSysCommand(dialog, kUndoCommand);
        // OnSysCommand returns only when the undo is over, so the state can be checked right after
        // it.
        EXPECT_FALSE(window.IsRunning());
        EXPECT_TRUE(dialog.isVisible()) << "stopping the undo leaves the window open";
    });
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].text, "元に戻す処理を中止しますか？");
    EXPECT_EQ(messages[1].style, MessageStyle::YesNoQuestion);
    EXPECT_EQ(messages[2].text, "元に戻す処理を中止しました。\n移動 1 個、失敗 0 個。");
    // The last action of the run, new.txt, was taken back; a.txt was not reached.
    EXPECT_FALSE(TempTree::Exists(tree.Path("dst/new.txt")));
    EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "new");
}

TEST_F(UndoWindow, AFailedEntryIsNamedInTheResultBox) {
    MakeRun();
    // Replaces the journal from MakeRun with one that lists gone.txt as deleted. No version of
    // that file was kept, so its entry must fail while a.txt still goes back, which gives 1 moved
    // and 1 failed.
    tree.File(std::string("dst/.vandrel/runs/") + kRun + ".log",
              std::string("vandrel-journal 1\nstarted ") + kRun +
                  " 1772600767\nreplaced\ta.txt\ndeleted\tgone.txt\n");
    answers = {MessageResult::Yes};
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        Type(dialog, kDestinationEdit, tree.Path("dst"));
        window.OnSysCommand(dialog, kUndoCommand);
    });
    ASSERT_EQ(messages.size(), 2u);
    // A result with failures is shown in the Plain style, not as Information like a full success.
    EXPECT_EQ(messages[1].style, MessageStyle::Plain);
    EXPECT_NE(messages[1].text.find("移動 1 個、失敗 1 個。"), std::string::npos)
        << messages[1].text;
    EXPECT_NE(messages[1].text.find("gone.txt（以前の版が見つかりません。）"), std::string::npos)
        << messages[1].text;
}

// Four requests give four boxes in order: undo without a destination, the list for dst, then the
// list and the undo for a folder without records.
TEST_F(UndoWindow, ListsTheRunsAndSaysWhenThereIsNothing) {
    MakeRun();
    tree.Dir("empty");
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        window.OnSysCommand(dialog, kUndoCommand);  // no destination yet
        Type(dialog, kDestinationEdit, tree.Path("dst"));
        ChooseFromMenu(dialog, Qt::Key_H);
        Type(dialog, kDestinationEdit, tree.Path("empty"));
        window.OnSysCommand(dialog, kRunsCommand);
        window.OnSysCommand(dialog, kUndoCommand);
    });
    EXPECT_EQ(
        MessageTexts(),
        (std::vector<std::string>{
            "対象のフォルダを選択してください。",
            "実行の履歴（新しい順）：\n2026-03-04 05:06:07  完了  コピー 1 個、置換 1 個、削除 "
            "0 個、フォルダ作成 0 個",
            "実行の記録がありません。", "元に戻せる実行がありません。"}));
    // Listing runs and refused undos must not touch the files.
    EXPECT_EQ(TempTree::Read(tree.Path("dst/a.txt")), "new");
}

}  // namespace
}  // namespace vandrel::ui::test

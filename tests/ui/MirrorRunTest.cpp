/*
 * Runs whole mirrorings through the main window over temporary trees and checks the boxes shown,
 * the controls, the report and the destination. Most tests give WithMainWindow a callback that
 * types the two folders and clicks Start; the run takes place inside that click, so the lines
 * after it see the finished run. What can be seen just while a box is open is captured by the
 * onMessage hook, which has to be set before the click. A window subclass with an event probe
 * serves the test of event delivery during a run.
 */
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "tests/support/FailingCopy.h"
#include "tests/ui/WindowFixture.h"

namespace vandrel::ui::test {
namespace {

using MirrorRun = WindowTest;

// A main window that posts an event to `probe` each time the run reads its controls; the event
// arrives only if the window processes events while the run goes on.
class ProbedMirrorDlg final : public CMirrorDlg {
  public:
    using CMirrorDlg::CMirrorDlg;
    // Posting queues the event instead of handling it here, so the probe gets it when events are
    // next dispatched. Reads made outside a run post nothing.
    MirrorSettings ReadControls() override {
        if (IsRunning()) {
            // The queue takes ownership of a posted event and deletes it, so it has to come from
            // new.
            QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        }
        return CMirrorDlg::ReadControls();
    }
    // A box runs its own event loop; what it delivers does not count.
    MessageResult ShowMessage(const std::string& text, MessageStyle style) override {
        // Set before the base call, because the box's loop delivers the events still queued and
        // they would otherwise be counted. The flag is not reset, so nothing counts after the
        // first box.
        probe.boxShown = true;
        return CMirrorDlg::ShowMessage(text, style);
    }

    class Probe final : public QObject {
      public:
        explicit Probe(const CMirrorDlg& window) : window_(window) {}
        int deliveredDuringRun = 0;
        bool boxShown = false;

      protected:
        bool event(QEvent* event) override {
            // An event counts if it arrives while the run is on and before the first box, which
            // leaves the window's own event processing as its source. Other event types reach a
            // QObject too, hence the type test.
            if (event->type() == QEvent::User && window_.IsRunning() && !boxShown) {
                ++deliveredDuringRun;
            }
            return QObject::event(event);
        }

      private:
        const CMirrorDlg& window_;
    };
    // Built after the base window, so the reference it keeps is to a finished CMirrorDlg.
    Probe probe{*this};
};

struct ButtonStates {
    bool start, sourceBrowse, destinationBrowse;
    friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};

ButtonStates StatesOf(qt::QtDialog& dialog) {
    return ButtonStates{dialog.IsControlEnabled(kStartButton),
                        dialog.IsControlEnabled(kSourceBrowseButton),
                        dialog.IsControlEnabled(kDestinationBrowseButton)};
}

// The summary box: its two lines, the counts under them, and the failure with its reason
// behind the 詳細 button of the real box.
TEST_F(MirrorRun, TheSummaryBoxCountsTheRunAndShowsItsFailuresBehindDetails) {
    TempTree temp;
    // The two files hold 5 + 4 = 9 bytes, the 9 B of the expected summary; sub is the one folder
    // created and excess.txt the one deletion.
    temp.File("src/a.txt", "alpha");
    temp.File("src/sub/b.txt", "beta");
    temp.File("dst/excess.txt", "old");
    // The entry "bad" gives the one error of the box text. The summary still counts 2 copies, so a
    // failed copy is not among them.
    ASSERT_TRUE(testing::MakeFailingCopy(temp.Path("src"), temp.Path("dst"), "bad"));
    QString detailsButton;
    QString detailedText;
    WithMainWindow(
        [&](CMirrorDlg&, qt::QtDialog& dialog) {
            Type(dialog, kSourceEdit, temp.Path("src"));
            Type(dialog, kDestinationEdit, temp.Path("dst"));
            onMessage = [&](const MessageBoxInfo&) {
                // The hook runs while the box is open, so the active modal widget is the real box
                // and its buttons can be pressed here.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                detailedText = box->detailedText();
                for (QPushButton* button : box->findChildren<QPushButton*>()) {
                    // Qt gives its details button the action role, which tells it from an OK
                    // button with the accept role.
                    if (box->buttonRole(button) == QMessageBox::ActionRole) {
                        button->click();  // shown, and labelled as before
                        QCoreApplication::processEvents();
                        detailsButton = button->text();
                    }
                }
            };
            Click(dialog, kStartButton);
        },
        temp.Path("Report.txt"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "ミラーリング終了。\r\n1個のエラーが発生しました。");
    ASSERT_EQ(summaryCounts.size(), 1u);
    // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
    // with". The elapsed time that follows differs from run to run and is left out.
    EXPECT_EQ(
        summaryCounts[0].rfind("コピー 2 個 (9 B)、フォルダ作成 1 個、削除 1 個、所要時間 ", 0), 0u)
        << summaryCounts[0];
    EXPECT_EQ(detailsButton, QString::fromUtf8("詳細(&D)"));
    EXPECT_EQ(
        detailedText.toStdString().rfind("Copy : " + temp.Path("src/bad") + "...Failure !!\n", 0),
        0u)
        << detailedText.toStdString();
    EXPECT_EQ(messages[0].details, detailedText.toStdString());
}

TEST_F(MirrorRun, ClickOnStartMirrorsTheTreeAndEndsWithTheSummary) {
    TempTree temp;
    temp.File("src/a.txt", "alpha");
    temp.File("src/sub/b.txt", "beta");
    temp.File("src/sub/deeper/c.txt", "gamma");
    temp.File("dst/excess.txt", "old");
    // The folder goes as one action with its file, so x.txt adds nothing to the action count
    // below.
    temp.File("dst/gone/x.txt", "old");
    const std::string report = temp.Path("Report.txt");

    // -1 matches no expected value, so a summary that did not appear shows up as a failure.
    struct AtSummary {
        std::int64_t position = -1, upper = -1;
        ButtonStates buttons{};
    } atSummary;
    WithMainWindow(
        [&](CMirrorDlg& window, qt::QtDialog& dialog) {
            Type(dialog, kSourceEdit, temp.Path("src"));
            Type(dialog, kDestinationEdit, temp.Path("dst"));
            onMessage = [&](const MessageBoxInfo&) {
                // Read here, because the bar has gone back to 0 by the time the click returns.
                atSummary = {dialog.ProgressPosition(kProgressBar),
                             dialog.ProgressUpper(kProgressBar), StatesOf(dialog)};
            };
            Click(dialog, kStartButton);
            EXPECT_EQ(dialog.ProgressPosition(kProgressBar), 0) << "the bar is back at 0";
            EXPECT_FALSE(window.IsRunning());
        },
        report);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "ミラーリング終了。\r\nエラーはありませんでした。");
    EXPECT_EQ(messages[0].style, MessageStyle::Information);
    EXPECT_EQ(messages[0].caption, toolkit.ApplicationName());
    EXPECT_EQ(messages[0].caption, "Vandrel") << "not the file's lower-case name";
    // The whole run's work: 7 actions (2 deletions; a.txt, sub; b.txt, deeper; c.txt), the 14
    // bytes of the three copies, and the end.
    EXPECT_EQ(atSummary.upper, 7 + 14 + 1);
    EXPECT_EQ(atSummary.position, 7 + 14 + 1);
    EXPECT_EQ(atSummary.buttons, (ButtonStates{true, true, true}));
    EXPECT_EQ(TempTree::Read(temp.Path("dst/a.txt")), "alpha");
    EXPECT_EQ(TempTree::Read(temp.Path("dst/sub/deeper/c.txt")), "gamma");
    EXPECT_FALSE(TempTree::Exists(temp.Path("dst/excess.txt")));
    EXPECT_FALSE(TempTree::Exists(temp.Path("dst/gone")));
    const std::string written = TempTree::Read(report);
    // A copy that worked ends its report line right after the path, where a failed one has
    // "...Failure !!", so the line end is part of the search.
    EXPECT_NE(written.find("Copy : " + temp.Path("src/a.txt") + "\r\n"), std::string::npos)
        << written;
}

TEST_F(MirrorRun, ButtonsAreLockedWhileTheRunShowsABox) {
    TempTree temp;
    // A plain file as the source makes the folder search fail, which brings up a box in the middle
    // of the run.
    temp.File("not-a-folder", "x");
    temp.Dir("dst");
    std::vector<ButtonStates> states;
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, temp.Path("not-a-folder"));
        Type(dialog, kDestinationEdit, temp.Path("dst"));
        Click(dialog, kNoReportRadio);
        // One entry per box: the search failure, still inside the run, then the summary, when the
        // buttons are already unlocked.
        onMessage = [&](const MessageBoxInfo&) { states.push_back(StatesOf(dialog)); };
        Click(dialog, kStartButton);
        EXPECT_EQ(StatesOf(dialog), (ButtonStates{true, true, true}));
    });
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"転送元のファイル検索に失敗しました。",
                                        "ミラーリング終了。\r\n1個のエラーが発生しました。"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].style, MessageStyle::Plain);
    EXPECT_EQ(states, (std::vector<ButtonStates>{{false, false, false}, {true, true, true}}));
    EXPECT_FALSE(TempTree::Exists(temp.Path("Report.txt")));
}

TEST_F(MirrorRun, TheWindowProcessesEventsBetweenEntries) {
    TempTree temp;
    for (int i = 0; i < 50; ++i) {
        // i % 5 spreads the files over d0 to d4, ten in each; f49 lands in d4 (49 % 5 = 4), the
        // path checked at the end.
        temp.File("src/d" + std::to_string(i % 5) + "/f" + std::to_string(i), "x");
    }
    temp.Dir("dst");
    ProbedMirrorDlg window(toolkit, profiles, *fileSystem, temp.Path("Report.txt"));
    // Has to be installed before DoModal, which blocks: the observer drives the dialog and, with
    // EndDialog, lets DoModal return.
    toolkit.SetDialogObserver([&](int templateId, DialogWindow& dialogWindow) {
        auto& dialog = dynamic_cast<qt::QtDialog&>(dialogWindow);
        ASSERT_EQ(templateId, kMainTemplateId);
        Type(dialog, kSourceEdit, temp.Path("src"));
        Type(dialog, kDestinationEdit, temp.Path("dst"));
        Click(dialog, kStartButton);
        dialog.EndDialog(kIdOk);
    });
    window.DoModal(nullptr);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"ミラーリング終了。\r\nエラーはありませんでした。"});
    // Six folders are read; events posted at each are delivered before the summary.
    EXPECT_GT(window.probe.deliveredDuringRun, 0);
    EXPECT_TRUE(TempTree::Exists(temp.Path("dst/d4/f49")));
}

struct MissingFolderCase {
    const char* source;
    const char* destination;
};

TEST_F(MirrorRun, AMissingFolderIsRefusedBeforeAnything) {
    TempTree temp;
    const std::string report = temp.Path("Report.txt");
    // Both fields empty, then one at a time: one empty field is enough for the refusal.
    const MissingFolderCase cases[] = {{"", ""}, {"/some/source", ""}, {"", "/some/dest"}};
    for (const MissingFolderCase& c : cases) {
        // The fixture's record carries over from one window to the next, so it is emptied for the
        // count of 1 below.
        messages.clear();
        WithMainWindow(
            [&](CMirrorDlg&, qt::QtDialog& dialog) {
                Type(dialog, kSourceEdit, c.source);
                Type(dialog, kDestinationEdit, c.destination);
                Click(dialog, kStartButton);
                EXPECT_EQ(StatesOf(dialog), (ButtonStates{true, true, true}));
                EXPECT_EQ(dialog.ProgressPosition(kProgressBar), 0);
            },
            report);
        ASSERT_EQ(messages.size(), 1u) << c.source << "|" << c.destination;
        EXPECT_EQ(messages[0].text, "対象のフォルダを選択してください。");
        EXPECT_EQ(messages[0].style, MessageStyle::Plain);
        EXPECT_FALSE(TempTree::Exists(report));
    }
}

TEST_F(MirrorRun, TheCloseBoxDuringARunAsksToStopAndNoKeepsTheWindowOpen) {
    TempTree temp;
    temp.File("not-a-folder", "x");
    temp.Dir("dst");
    bool stillOpen = false;
    // In the order the boxes open: Ok for the failed search, No for the question whether to stop.
    // The summary, third, has no answer listed.
    answers = {MessageResult::Ok, MessageResult::No};
    int result = WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, temp.Path("not-a-folder"));
        Type(dialog, kDestinationEdit, temp.Path("dst"));
        Click(dialog, kNoReportRadio);
        onMessage = [&](const MessageBoxInfo& info) {
            // The hook is called for later boxes as well; without this test the close would be
            // repeated from them.
            if (info.text == "転送元のファイル検索に失敗しました。") {
                dialog.close();  // the close box, while the run waits for this box
                // close() has waited for the answer to the stop question, so visibility read now
                // shows the effect of No.
                stillOpen = dialog.isVisible();
                EXPECT_FALSE(window.StopRequested()) << "answered No";
            }
        };
        Click(dialog, kStartButton);
        onMessage = {};
        // The exit button ends the dialog with kIdOk; that value in result shows which way the
        // window closed.
        Click(dialog, kIdOk);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"転送元のファイル検索に失敗しました。",
                                        "ミラーリングを中止しますか？",
                                        "ミラーリング終了。\r\n1個のエラーが発生しました。"}));
    EXPECT_EQ(result, kIdOk) << "the window closed only by the exit button after the run";
}

}  // namespace
}  // namespace vandrel::ui::test

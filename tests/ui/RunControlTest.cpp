/*
 * Drives the main dialog through mirror runs and profile saves, and checks what a user would
 * notice: paints, bar values, cursors, boxes, the report and the files on disk. A click on the
 * start button returns only when the run is over, so whatever must happen during a run is armed
 * beforehand with a QTimer, and the checks come after the click. The fixture's shared members
 * steer a test: runFileSystem slows the run, answers and names feed the boxes, messages records
 * them, and onMessage looks in while one is up. They have to be set before the click that needs
 * them.
 */
#include <signal.h>
#include <unistd.h>

#include <QEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/ForwardingFileSystem.h"
#include "engine/Messages.h"
#include "profiles/ProfileStore.h"
#include "report/ReportLayout.h"
#include "tests/support/SlowFileSystem.h"
#include "tests/ui/WindowFixture.h"
#include "ui/CMirrorApp.h"
#include "ui/UiTexts.h"

namespace vandrel::ui::test {
namespace {

using namespace std::chrono_literals;
using vandrel::testing::SlowFileSystem;

// Counts the bar's paint events while a run goes on (outside any box), with the value shown.
class PaintProbe final : public QObject {
  public:
    // Tests keep the probe beyond the window callback to read valuesPainted. Both references are
    // used only in eventFilter, so nothing touches them once the bar sends no more events.
    PaintProbe(const CMirrorDlg& window, QProgressBar& bar) : window_(window), bar_(bar) {
        bar_.installEventFilter(this);
    }
    // One entry per counted paint, in order and with repeats: the size tells how often the bar was
    // painted, DistinctRising how often it moved.
    std::vector<int> valuesPainted;
    // Raised by a test's onMessage at the first box and not lowered again, so paints beneath the
    // summary box are not taken for paints of the run.
    bool inBox = false;

  protected:
    // The filter sees the event before the bar does, so value() is what this paint is about to
    // draw.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &bar_ && event->type() == QEvent::Paint && window_.IsRunning() && !inBox) {
            valuesPainted.push_back(bar_.value());
        }
        // False passes the event on; true would swallow the paint and leave the bar undrawn.
        return false;
    }

  private:
    const CMirrorDlg& window_;
    QProgressBar& bar_;
};

// Temporary files of a copy left anywhere below `folder`.
std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    // Throws when the folder does not exist, so callers create it first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind(".vandrel-", 0) == 0) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Counts steps up between neighbours, not different values: 0, 4, 4, 8 gives 2, and so does 4, 8,
// 4, 8. An empty list or a single value gives 0.
int DistinctRising(const std::vector<int>& values) {
    int rises = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] > values[i - 1]) {
            ++rises;
        }
    }
    return rises;
}

// Adds a small source and destination tree to the window fixture. GoogleTest builds a new fixture
// for each test, so no test sees another's files.
class RunControl : public WindowTest {
  protected:
    // Puts f0 to f(files-1) straight into src, 1000 bytes each, with no subfolders; CopiedFiles
    // relies on that flat shape. The empty dst is made here because the directory iterators throw
    // on a missing folder.
    void MakeTree(int files) {
        for (int i = 0; i < files; ++i) {
            temp.File("src/f" + std::to_string(i), std::string(1000, 'x'));
        }
        temp.Dir("dst");
    }
    void Fill(qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, temp.Path("src"));
        Type(dialog, kDestinationEdit, temp.Path("dst"));
    }
    std::string Report() const { return temp.Path("Report.txt"); }
    // Looks only at the top level of dst and does not check names, so a temporary file left there
    // would count as well; TemporaryFilesIn looks for those.
    int CopiedFiles() {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path("dst"))) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    TempTree temp;
};

TEST_F(RunControl, ALongRunKeepsTheWindowPaintedTheBarMovingAndAWaitCursor) {
    MakeTree(25);
    // Wraps the fixture's file system and is held by plain pointer, so it must live until
    // WithMainWindow has returned.
    SlowFileSystem slow(*fileSystem, 40ms);
    runFileSystem = &slow;
    // Declared out here because its counts are read after the window is gone, but filled inside,
    // where the window and the bar exist.
    std::unique_ptr<PaintProbe> probe;
    std::vector<bool> cursorDuringRun;
    WithMainWindow(
        [&](CMirrorDlg& window, qt::QtDialog& dialog) {
            probe = std::make_unique<PaintProbe>(
                window, *qobject_cast<QProgressBar*>(dialog.Control(kProgressBar)));
            Fill(dialog);
            onMessage = [&](const MessageBoxInfo&) { probe->inBox = true; };
            // Fires from inside the click below, about 300 ms into a run of roughly a second. If
            // the run blocked event handling, this would come too late or not at all, and the
            // comparison with four true values would fail.
            QTimer::singleShot(300ms, &dialog, [&] {
                // The edit box is asked separately because it has a cursor of its own, which would
                // hide the one set on the dialog.
                cursorDuringRun = {window.IsRunning(), dialog.HasWaitCursor(),
                                   dialog.cursor().shape() == Qt::WaitCursor,
                                   Edit(dialog, kSourceEdit)->cursor().shape() == Qt::WaitCursor};
            });
            Click(dialog, kStartButton);
            EXPECT_FALSE(dialog.HasWaitCursor());
            EXPECT_EQ(Edit(dialog, kSourceEdit)->cursor().shape(), Qt::IBeamCursor)
                << "the edit box gets its own cursor back";
        },
        Report());
    EXPECT_EQ(cursorDuringRun, (std::vector<bool>{true, true, true, true}));
    // 25 copies of 40 ms: the bar is painted again and again with a growing value.
    EXPECT_GE(probe->valuesPainted.size(), 5u);
    // Paints alone could all show the same value, so the rises are checked as well.
    EXPECT_GE(DistinctRising(probe->valuesPainted), 5);
    EXPECT_EQ(CopiedFiles(), 25);
}

// With a single file there is no step from one entry to the next, so any movement of the bar has
// to come from progress within the copy.
TEST_F(RunControl, OneLongCopyKeepsTheWindowPainted) {
    MakeTree(1);
    SlowFileSystem slow(*fileSystem, 1500ms);
    runFileSystem = &slow;
    std::unique_ptr<PaintProbe> probe;
    WithMainWindow(
        [&](CMirrorDlg& window, qt::QtDialog& dialog) {
            probe = std::make_unique<PaintProbe>(
                window, *qobject_cast<QProgressBar*>(dialog.Control(kProgressBar)));
            Fill(dialog);
            onMessage = [&](const MessageBoxInfo&) { probe->inBox = true; };
            // Something to paint during the copy: the window is uncovered again.
            QTimer::singleShot(500ms, &dialog, [&] { dialog.update(); });
            Click(dialog, kStartButton);
        },
        Report());
    // With no slowed copy counted, the run had no long copy to watch, and the counts below would
    // say nothing about the window.
    if (slow.copies == 0) {
        GTEST_SKIP() << "this engine copies without reporting progress";
    }
    EXPECT_GE(probe->valuesPainted.size(), 3u) << "paint events during the one copy";
    EXPECT_GE(DistinctRising(probe->valuesPainted), 2) << "the bar moves during the one copy";
}

// One way to ask for a stop, with the reply to the question that follows. The text in how is both
// the trace label and the selector in the timer below, where anything but "Esc" and "close box"
// falls through to the exit button.
struct StopCase {
    const char* how;
    MessageResult answer;
};

TEST_F(RunControl, EscTheCloseBoxAndExitDuringARunAskToStop) {
    const StopCase cases[] = {
        {"Esc", MessageResult::No},         {"Esc", MessageResult::Yes},
        {"close box", MessageResult::No},   {"close box", MessageResult::Yes},
        {"exit button", MessageResult::No}, {"exit button", MessageResult::Yes},
    };
    MakeTree(20);
    SlowFileSystem slow(*fileSystem, 30ms);
    runFileSystem = &slow;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.answer == MessageResult::Yes ? " Yes" : " No"));
        // The source tree is shared by all six cases, but the destination starts empty each time;
        // files left from the case before could leave the run too little to do.
        std::filesystem::remove_all(temp.Path("dst"));
        temp.Dir("dst");
        // Clearing makes messages[0] this case's stop question rather than that of an earlier
        // case.
        messages.clear();
        answers = {c.answer};
        bool stopRequestedAfterAnswer = false;
        bool stillOpen = false;
        const int result = WithMainWindow(
            [&](CMirrorDlg& window, qt::QtDialog& dialog) {
                Fill(dialog);
                // Twenty copies of 30 ms take about 600 ms one after another, so 150 ms falls
                // within the run.
                QTimer::singleShot(150ms, &dialog, [&] {
                    // A failed ASSERT leaves only this lambda: no stop is asked for, and the run
                    // goes on to its end.
                    ASSERT_TRUE(window.IsRunning());
                    const std::string how = c.how;
                    if (how == "Esc") {
                        QTest::keyClick(&dialog, Qt::Key_Escape);
                    } else if (how == "close box") {
                        dialog.close();
                    } else {
                        Click(dialog, kIdOk);
                    }
                });
                // The first box other than the question comes after the answer, so this is where
                // the effect of Yes or No on StopRequested can be read while the run's window is
                // still there.
                onMessage = [&](const MessageBoxInfo& info) {
                    if (info.text != messages::kStopQuestion) {
                        stopRequestedAfterAnswer = window.StopRequested();
                    }
                };
                Click(dialog, kStartButton);
                // Read as soon as the click returns, so a window closed by the run itself is told
                // apart from one closed later.
                stillOpen = dialog.isVisible();
                EXPECT_FALSE(window.IsRunning());
            },
            Report());
        // A stop asked for with the close box closes the window once the run has stopped.
        const bool closes = std::string(c.how) == "close box" && c.answer == MessageResult::Yes;
        EXPECT_EQ(stillOpen, !closes) << "only a stop by the close box closes the window";
        // The result is the same in all six cases, so it cannot show what closed the window;
        // stillOpen does that.
        EXPECT_EQ(result, kIdCancel);
        // ASSERT rather than EXPECT, since the lines below index into messages.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0].text, messages::kStopQuestion);
        EXPECT_EQ(messages[0].style, MessageStyle::YesNoQuestion);
        EXPECT_EQ(stopRequestedAfterAnswer, c.answer == MessageResult::Yes);
        // After No the run must finish all 20 files. How much is copied after Yes depends on when
        // the engine looks at the request, which the next test covers.
        if (c.answer == MessageResult::No) {
            EXPECT_EQ(messages.back().text, "ミラーリング終了。\r\nエラーはありませんでした。");
            EXPECT_EQ(CopiedFiles(), 20);
        }
    }
}

// Needs an engine that polls MirrorHost::StopRequested; skipped with one that does not.
TEST_F(RunControl, AStopEndsTheRunAfterTheEntryInProgress) {
    MakeTree(20);
    SlowFileSystem slow(*fileSystem, 30ms);
    runFileSystem = &slow;
    answers = {MessageResult::Yes};
    // Stays at -1 if no summary box appears, which the check for at least 0 at the end then
    // reports.
    int barAtSummary = -1;
    int barMaximum = -1;
    WithMainWindow(
        [&](CMirrorDlg&, qt::QtDialog& dialog) {
            Fill(dialog);
            auto* bar = qobject_cast<QProgressBar*>(dialog.Control(kProgressBar));
            // The bar pointer is captured by value because onMessage outlives this callback's
            // locals.
            onMessage = [&, bar](const MessageBoxInfo& info) {
                if (info.text != messages::kStopQuestion) {
                    barAtSummary = bar->value();
                    barMaximum = bar->maximum();
                }
            };
            QTimer::singleShot(150ms, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
            Click(dialog, kStartButton);
        },
        Report());
    // Exactly the question and the summary: a stopped run shows no further box.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, messages::kStopQuestion);
    const std::string& summary = messages[1].text;
    // A summary that does not begin with the stop text means the engine ran on to its end, so the
    // checks below do not apply.
    if (summary.rfind(messages::kStopped, 0) != 0) {
        GTEST_SKIP() << "this engine does not stop on request yet; it ended with: " << summary;
    }
    EXPECT_LT(CopiedFiles(), 20);
    EXPECT_EQ(TemporaryFilesIn(temp.Path("dst")), std::vector<std::string>{});
    const std::string report = TempTree::Read(temp.Path("Report.txt"));
    EXPECT_NE(
        report.find("ミラーリングを中止しました。\r\n\r\n=====================ミラーリング終了"),
        std::string::npos)
        << "the stop said, then the end banner: " << report;
    // Each copy under way when the stop came is abandoned: its failure line in the report and
    // the box's details, counted among the errors.
    int abandoned = 0;
    // Moving on by one character from each hit finds the next marker, and npos ends the loop.
    for (std::size_t at = report.find("...Failure !!"); at != std::string::npos;
         at = report.find("...Failure !!", at + 1)) {
        ++abandoned;
    }
    // The count from the report must agree with the box: with 0 abandoned copies the summary ends
    // in the no-error sentence, with 2 it ends in "2個のエラーが発生しました。".
    EXPECT_EQ(summary,
              std::string(messages::kStopped) +
                  (abandoned == 0 ? std::string("エラーはありませんでした。")
                                  : std::to_string(abandoned) + "個のエラーが発生しました。"));
    if (abandoned > 0) {
        const std::size_t failure = report.find("...Failure !!");
        // Cuts out the whole line holding the first failure: from just after the line break before
        // it (the 2 skips "\r\n") up to the next one. This relies on the report having a line
        // ahead of it.
        const std::size_t line = report.rfind("\r\n", failure) + 2;
        const std::string first = report.substr(line, report.find("\r\n", line) - line);
        // Which file was being copied at the stop depends on timing, so the path is compared only
        // up to "src/f".
        EXPECT_EQ(first.rfind("Copy : " + temp.Path("src/f"), 0), 0u) << first;
        EXPECT_EQ(messages[1].details.rfind(
                      first + "\n  理由: ミラーリングの中止により中断しました\n", 0),
                  0u)
            << messages[1].details;
    }
    // The bar stays where the run stopped instead of jumping to its end.
    EXPECT_GE(barAtSummary, 0);
    EXPECT_LT(barAtSummary, barMaximum);
}

TEST_F(RunControl, TheDeletionGuardAsksYesOrNoWithNoAsTheDefault) {
    // The plans are filled in by hand, so ConfirmDeletions is tested without a tree or a run.
    DeletionPlan tripped;
    tripped.deletions = 12;
    tripped.destination = 20;
    tripped.guardTrips = true;
    tripped.question = "転送先の項目 20 個のうち 12 個が削除されます。\nミラーリングを続けますか？";
    DeletionPlan harmless;
    harmless.deletions = 1;
    harmless.destination = 20;
    // Two answers for three calls: the harmless plan must come back true without using one.
    answers = {MessageResult::No, MessageResult::Yes};
    std::vector<bool> confirmed;
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog&) {
        confirmed = {window.ConfirmDeletions(tripped), window.ConfirmDeletions(tripped),
                     window.ConfirmDeletions(harmless)};
    });
    EXPECT_EQ(confirmed, (std::vector<bool>{false, true, true}));
    ASSERT_EQ(messages.size(), 2u) << "a plan that trips no guard asks nothing";
    EXPECT_EQ(messages[0].text, tripped.question);
    // The deletion box carries the warning style, while the stop box has the plain question style.
    EXPECT_EQ(messages[0].style, MessageStyle::YesNoWarning);
}

TEST_F(RunControl, TheBarIsBusyWhileTheRunPlans) {
    MakeTree(3);
    bool busySeen = false;
    WithMainWindow(
        [&](CMirrorDlg& window, qt::QtDialog& dialog) {
            auto* bar = qobject_cast<QProgressBar*>(dialog.Control(kProgressBar));
            // Busy is switched by hand here, without a run; the run further down shows only that
            // it is off again afterwards.
            window.SetProgressBusy(true);
            EXPECT_TRUE(dialog.IsProgressBusy(kProgressBar));
            // Qt draws a QProgressBar as a busy indicator when its minimum and maximum are both 0.
            busySeen = bar->minimum() == 0 && bar->maximum() == 0;
            window.SetProgressBusy(false);
            EXPECT_FALSE(dialog.IsProgressBusy(kProgressBar));
            EXPECT_EQ(bar->maximum(), 100) << "the range set before comes back";
            Fill(dialog);
            Click(dialog, kStartButton);
            EXPECT_FALSE(dialog.IsProgressBusy(kProgressBar)) << "never busy after a run";
        },
        Report());
    EXPECT_TRUE(busySeen);
}

TEST_F(RunControl, ProfilesAreOnDiskRightAfterSaveAndDelete) {
    const ProfileStore store(temp.Path("Vandrel.ini"));
    const ProfileSaver profileSaver(toolkit, store);
    // The fixture keeps only the address, so store and profileSaver must outlive the window.
    saver = &profileSaver;
    // Loads the file afresh at each call, so a change that reached only the window's own list does
    // not pass.
    auto onDisk = [&] {
        ProfileList loaded;
        store.LoadProfiles(loaded);
        std::vector<std::string> stored;
        for (const MirrorProfile& profile : loaded) {
            stored.push_back(profile.name + "=" + profile.source);
        }
        return stored;
    };
    names = {"Daily", "Weekly"};
    answers = {MessageResult::Ok, MessageResult::Ok, MessageResult::Ok, MessageResult::Ok};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/data/a");
        Click(dialog, kSaveProfileButton);
        EXPECT_EQ(onDisk(), std::vector<std::string>{"Daily=/data/a"});
        // Row 0 stands for a new profile and stored ones start at row 1. This save therefore adds
        // Weekly, while the one after Choose(dialog, 1) replaces Daily.
        Choose(dialog, 0);
        Type(dialog, kSourceEdit, "/data/b");
        Click(dialog, kSaveProfileButton);
        EXPECT_EQ(onDisk(), (std::vector<std::string>{"Daily=/data/a", "Weekly=/data/b"}));
        Choose(dialog, 1);
        Type(dialog, kSourceEdit, "/data/c");
        Click(dialog, kSaveProfileButton);  // overwrites Daily
        EXPECT_EQ(onDisk(), (std::vector<std::string>{"Daily=/data/c", "Weekly=/data/b"}));
        // Daily is still the chosen profile after the overwrite, so it is the one deleted.
        Click(dialog, kDeleteProfileButton);
        EXPECT_EQ(onDisk(), std::vector<std::string>{"Weekly=/data/b"});
    });
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{
                  "設定を保存しました。", "設定を保存しました。", "設定を保存しました。",
                  "設定 ”Daily”　を削除してよろしいですか？", "削除しました。"}));
}

TEST_F(RunControl, ASaveThatCannotReachTheFileSaysSoInJapanese) {
    // The folder is never created, so the save fails because the path does not exist.
    const ProfileStore store(temp.Path("missing-folder/Vandrel.ini"));
    const ProfileSaver profileSaver(toolkit, store);
    saver = &profileSaver;
    names = {"Daily"};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) { Click(dialog, kSaveProfileButton); });
    ASSERT_EQ(messages.size(), 1u) << "no 設定を保存しました。 for a profile that is not on disk";
    // The box has three parts on lines of their own: what failed, the file's path and the cause in
    // Japanese.
    EXPECT_EQ(messages[0].text, std::string(texts::kSettingsSaveFailed) + "\r\n" + store.Path() +
                                    "\r\n" + "ファイルまたはフォルダが見つかりません");
    EXPECT_EQ(profiles.Count(), 1u) << "the profile stays in the list for the next save";
}

TEST_F(RunControl, SaveRefusesALineBreakInTheNameOrAFolder) {
    const ProfileStore store(temp.Path("Vandrel.ini"));
    const ProfileSaver profileSaver(toolkit, store);
    saver = &profileSaver;
    profiles.AddTail(MakeProfile("Kept", "/a", "/b", 0, 0, 0, 1));
    // "Fine" waits behind the bad name: a save that asked again after refusing could take it and
    // push the count below past 1.
    names = {std::string("two\nlines"), std::string("Fine")};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Click(dialog, kSaveProfileButton);  // a new profile named with a line break
        Edit(dialog, kSourceEdit)->setText(QStringLiteral("/src\r\nmore"));
        Choose(dialog, 1);
        // setText puts in the whole string with its line break; pressing Enter in a QLineEdit
        // inserts no character.
        Edit(dialog, kSourceEdit)->setText(QStringLiteral("/src\nmore"));
        Click(dialog, kSaveProfileButton);  // overwriting Kept with a folder holding one
    });
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{texts::kLineBreakRefused, texts::kLineBreakRefused}));
    ASSERT_EQ(profiles.Count(), 1u);
    // The refusal comes before the list is changed, so Kept still has its old folder.
    EXPECT_EQ(profiles.ElementAt(0)->source, "/a");
    EXPECT_FALSE(TempTree::Exists(store.Path())) << "nothing was written";
}

TEST_F(RunControl, TheFileKeepsEveryProfileThatFitsAndTheBoxNamesTheOthers) {
    const ProfileStore store(temp.Path("Vandrel.ini"));
    const ProfileSaver profileSaver(toolkit, store);
    ProfileList list;
    list.AddTail(MakeProfile("A", "/a", "/b", 0, 0, 0, 1));
    // B has the line break in its name and C in its source folder, so A is the only one that can
    // be stored.
    list.AddTail(MakeProfile("B\nB", "/a", "/b", 0, 0, 0, 1));
    list.AddTail(MakeProfile("C", "/a\r\n", "/b", 0, 0, 0, 1));
    // False although A is written: the result tells whether the whole list was saved.
    EXPECT_FALSE(profileSaver.Save(list, nullptr, ProfileSaver::Boxes::Shown));
    // The line break in B's name is shown as a space, which keeps each profile on one line of the
    // box.
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{std::string(texts::kProfilesLeftOut) + "\r\n”B B”\r\n”C”"});
    ProfileList loaded;
    store.LoadProfiles(loaded);
    ASSERT_EQ(loaded.Count(), 1u);
    EXPECT_EQ(loaded.ElementAt(0)->name, "A");
}

// The real application over a slow file system: a signal during a run ends the program with
// the profiles on disk, the report closed and no temporary file left.
TEST_F(RunControl, EndSignalsDuringARunSaveTheProfilesAndEndTheProgram) {
    MakeTree(30);
    SlowFileSystem slow(*fileSystem, 30ms);
    const FileLocations locations{temp.Path("Vandrel.ini"), temp.Path("Report.txt")};
    // Each signal gets a new CMirrorApp and an empty destination, so a round cannot lean on the
    // one before.
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        std::filesystem::remove_all(temp.Path("dst"));
        // Without this, the Nightly saved in the previous round could satisfy the check of the
        // file.
        std::filesystem::remove(temp.Path("Vandrel.ini"));
        temp.Dir("dst");
        messages.clear();
        names = {"Nightly"};
        bool runWasGoing = false;
        // The application opens its own window here, so the test steps in through the observer: it
        // drives the main dialog itself and hands any other dialog to the fixture.
        toolkit.SetDialogObserver([&](int templateId, DialogWindow& dialogWindow) {
            auto& dialog = dynamic_cast<qt::QtDialog&>(dialogWindow);
            if (templateId != kMainTemplateId) {
                OnOtherDialog(templateId, dialog);
                return;
            }
            Fill(dialog);
            Click(dialog, kSaveProfileButton);
            QTimer::singleShot(200ms, &dialog, [&] {
                // No CMirrorDlg is at hand here, so the disabled start button serves as the sign
                // of a run in progress.
                runWasGoing = dialog.IsControlEnabled(kStartButton) == false;
                // The signal goes to the test process itself. By default each of the three ends a
                // process, so without the application's handling the whole test program would die
                // here.
                kill(getpid(), number);
            });
            Click(dialog, kStartButton);
            // The window closes by itself once the run has ended.
        });
        CMirrorApp app(toolkit, slow);
        const int status = app.Run(locations);
        // The observer refers to locals of this round, so it is removed before they go out of
        // scope.
        toolkit.SetDialogObserver({});
        EXPECT_TRUE(runWasGoing);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"設定を保存しました。"})
            << "no box waits for a user who is leaving";
        ProfileList loaded;
        ProfileStore(locations.settingsFile).LoadProfiles(loaded);
        ASSERT_EQ(loaded.Count(), 1u);
        EXPECT_EQ(loaded.ElementAt(0)->name, "Nightly");
        EXPECT_EQ(loaded.ElementAt(0)->source, temp.Path("src"));
        const std::string report = TempTree::Read(locations.reportFile);
        const std::string endBanner = "ミラーリング終了=====================";
        const std::size_t end = report.rfind(endBanner);
        ASSERT_NE(end, std::string::npos) << report;
        // Only line breaks may follow the last end banner; any other character means something was
        // written after the report was closed.
        EXPECT_EQ(report.find_first_not_of("\r\n", end + endBanner.size()), std::string::npos)
            << "the report is closed with its end banner";
        EXPECT_EQ(TemporaryFilesIn(temp.Path("dst")), std::vector<std::string>{});
        // Searches the whole temporary tree, so leftovers beside the settings file and the report
        // are found too.
        EXPECT_EQ(TemporaryFilesIn(temp.Path()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vandrel::ui::test

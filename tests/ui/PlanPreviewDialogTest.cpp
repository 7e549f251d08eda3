/*
 * Checks the list of planned actions that can be shown before a run: what it says, how it is
 * answered, and that the run then does what was shown. In the window tests the check box makes the
 * Start click open the preview, and the onPlanPreview hook reads and answers it while that click
 * is still in progress, so the hook has to be in place beforehand. The answer decides whether the
 * destination and the report are touched. Further tests build the dialog directly from a RunPlan,
 * follow the check box through a profile, and answer the question about mass overwriting.
 */
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "engine/Messages.h"
#include "engine/PlanPreview.h"
#include "engine/RunPlan.h"
#include "profiles/ProfileStore.h"
#include "tests/ui/WindowFixture.h"
#include "ui/CPlanPreviewDlg.h"

namespace vandrel::ui::test {
namespace {

using PlanPreviewDialog = WindowTest;

// A replacement, a copy into a new folder, a deleted file and a deleted folder of two files.
void MakeTree(const TempTree& tree) {
    // a.txt is on both sides, with 2000 against 1000 as the third argument, and becomes the
    // overwrite; sub/b.txt exists in the source alone and needs its folder first.
    tree.File("src/a.txt", "AAAA", 2000);
    tree.File("dst/a.txt", "old", 1000);
    tree.File("src/sub/b.txt", "BBB", 1000);
    tree.File("dst/old.txt", "x", 1000);
    tree.File("dst/gone/x1", "x", 1000);
    tree.File("dst/gone/x2", "x", 1000);
}

// Reads the list control itself, top to bottom, so the result is what the user sees.
std::vector<std::string> Lines(qt::QtDialog& dialog) {
    std::vector<std::string> lines;
    for (int i = 0; i < dialog.ListCount(kPlanList); ++i) {
        lines.push_back(dialog.ListItemText(kPlanList, i));
    }
    return lines;
}

// Within a level the order is the folder's listing order: the lines of each level sorted.
void SortRange(std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    // Sorts the half-open range [from, to). The bound is checked first, as iterators past the end
    // would be undefined behaviour. A failed ASSERT leaves just this helper; the caller goes on to
    // its comparison.
    ASSERT_LE(to, lines.size());
    std::sort(lines.begin() + static_cast<std::ptrdiff_t>(from),
              lines.begin() + static_cast<std::ptrdiff_t>(to));
}

// Written in the order SortRange produces, which compares UTF-8 bytes: フ (E3) comes before 削 (E5)
// in the first pair and before 上 (E4) in the second. The fifth line belongs to the deeper level
// and stands alone.
const std::vector<std::string> kShownLines = {"フォルダ削除: gone（中の 2 個を含む）",
                                              "削除: old.txt", "フォルダ作成: sub", "上書き: a.txt",
                                              "コピー: sub/b.txt"};
// The deletions are old.txt, gone, x1 and x2, so 4, though the list has two lines for them. The
// data is 4 bytes of a.txt and 3 of sub/b.txt.
const char kShownCounts[] =
    "削除 4 個、上書き 1 個、新規コピー 1 個、フォルダ作成 1 個\nコピーするデータ 7 バイト";

// 実行前に確認する on: the counts and the list, deletions first; 実行 runs exactly the plan
// shown, so a file the source gains while the dialog is open is not copied.
TEST_F(PlanPreviewDialog, RunCarriesOutExactlyTheShownPlan) {
    TempTree temp;
    MakeTree(temp);
    std::vector<std::string> lines;
    std::string counts;
    // Starts as true, so the check below fails if the preview does not open.
    bool reportTouched = true;
    onPlanPreview = [&](qt::QtDialog& dialog) {
        counts = dialog.GetText(kPlanCountsText);
        lines = Lines(dialog);
        reportTouched = TempTree::Exists(temp.Path("Report.txt"));
        // Added after the plan was made and before the answer; a run that searched the source
        // again would pick it up.
        temp.File("src/late.txt", "late", 3000);
        Click(dialog, kPlanRunButton);
    };
    WithMainWindow(
        [&](CMirrorDlg& window, qt::QtDialog& dialog) {
            Type(dialog, kSourceEdit, temp.Path("src"));
            Type(dialog, kDestinationEdit, temp.Path("dst"));
            Click(dialog, kConfirmPlanCheck);
            EXPECT_EQ(dialog.GetCheck(kConfirmPlanCheck), 1);
            // Returns after both the preview and the run are over.
            Click(dialog, kStartButton);
            EXPECT_EQ(window.ConfirmPlanFirst(), 1);
        },
        temp.Path("Report.txt"));
    EXPECT_EQ(otherDialogs, std::vector<int>{kPlanPreviewTemplateId});
    EXPECT_EQ(counts, kShownCounts);
    // The first pair are the deletions, the second the top level of the source. The last line,
    // sub/b.txt, is left in place, which checks that the levels are not mixed.
    SortRange(lines, 0, 2);
    SortRange(lines, 2, 4);
    EXPECT_EQ(lines, kShownLines);
    EXPECT_FALSE(reportTouched) << "the report waits for 実行";
    EXPECT_EQ(TempTree::Read(temp.Path("dst/a.txt")), "AAAA");
    EXPECT_EQ(TempTree::Read(temp.Path("dst/sub/b.txt")), "BBB");
    EXPECT_FALSE(TempTree::Exists(temp.Path("dst/gone")));
    EXPECT_FALSE(TempTree::Exists(temp.Path("dst/late.txt"))) << "not in the plan shown";
    const std::string report = TempTree::Read(temp.Path("Report.txt"));
    EXPECT_EQ(report.find("late.txt"), std::string::npos) << report;
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{std::string(messages::kFinished) + messages::kNoErrors});
}

// キャンセル is the default button: a click on it, Esc, Enter and the close box all change
// nothing, write no report and show no box; the window is ready for the next run.
TEST_F(PlanPreviewDialog, CancelEscEnterAndTheCloseBoxChangeNothing) {
    enum class Answer { CancelButton, Esc, Enter, CloseBox };
    for (const Answer answer :
         {Answer::CancelButton, Answer::Esc, Answer::Enter, Answer::CloseBox}) {
        // The trace shows the number of the answer, from 0 for the button to 3 for the close box.
        SCOPED_TRACE(static_cast<int>(answer));
        // A new tree per answer, so a change made in one case cannot affect the next.
        TempTree temp;
        MakeTree(temp);
        messages.clear();
        otherDialogs.clear();
        bool cancelIsDefault = false;
        onPlanPreview = [&](qt::QtDialog& dialog) {
            auto* cancel = qobject_cast<QPushButton*>(dialog.Control(kIdCancel));
            // Read before the answer, while the dialog still stands. The flag stays false if the
            // control is missing or is no push button.
            cancelIsDefault = cancel != nullptr && cancel->isDefault();
            switch (answer) {
                case Answer::CancelButton:
                    Click(dialog, kIdCancel);
                    break;
                case Answer::Esc:
                    // The key goes to the list, which does not use it, and passes on to the
                    // dialog, as for a user with the list in focus.
                    QTest::keyClick(dialog.Control(kPlanList), Qt::Key_Escape);
                    break;
                case Answer::Enter:
                    // With the list in focus no button has it, so Enter falls to the dialog's
                    // default button and puts that default to the test.
                    dialog.Control(kPlanList)->setFocus();
                    QTest::keyClick(dialog.Control(kPlanList), Qt::Key_Return);
                    break;
                case Answer::CloseBox:
                    dialog.close();
                    break;
            }
            // A preview left open would keep its modal loop running and the test hanging, so it is
            // ended here once the failure is noted.
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the preview stayed open";
                dialog.EndDialog(kIdCancel);
            }
        };
        WithMainWindow(
            [&](CMirrorDlg& window, qt::QtDialog& dialog) {
                Type(dialog, kSourceEdit, temp.Path("src"));
                Type(dialog, kDestinationEdit, temp.Path("dst"));
                Click(dialog, kConfirmPlanCheck);
                Click(dialog, kStartButton);
                EXPECT_FALSE(window.IsRunning());
                EXPECT_TRUE(dialog.IsControlEnabled(kStartButton));
                EXPECT_EQ(dialog.ProgressPosition(kProgressBar), 0);
            },
            temp.Path("Report.txt"));
        EXPECT_EQ(otherDialogs, std::vector<int>{kPlanPreviewTemplateId});
        EXPECT_TRUE(cancelIsDefault);
        EXPECT_EQ(TempTree::Read(temp.Path("dst/a.txt")), "old");
        EXPECT_TRUE(TempTree::Exists(temp.Path("dst/old.txt")));
        EXPECT_TRUE(TempTree::Exists(temp.Path("dst/gone/x1")));
        EXPECT_FALSE(TempTree::Exists(temp.Path("dst/sub")));
        EXPECT_FALSE(TempTree::Exists(temp.Path("Report.txt")));
        EXPECT_TRUE(messages.empty());
    }
}

// Without the check box a run shows no preview.
TEST_F(PlanPreviewDialog, OffByDefault) {
    TempTree temp;
    MakeTree(temp);
    WithMainWindow(
        [&](CMirrorDlg&, qt::QtDialog& dialog) {
            EXPECT_EQ(dialog.GetCheck(kConfirmPlanCheck), 0);
            Type(dialog, kSourceEdit, temp.Path("src"));
            Type(dialog, kDestinationEdit, temp.Path("dst"));
            Click(dialog, kStartButton);
        },
        temp.Path("Report.txt"));
    // No second dialog and a replaced a.txt: the run went ahead without asking.
    EXPECT_TRUE(otherDialogs.empty());
    EXPECT_EQ(TempTree::Read(temp.Path("dst/a.txt")), "AAAA");
}

// A plan of more entries than the list shows: the first ones, then a line saying how many more.
TEST_F(PlanPreviewDialog, ALongPlanEndsWithTheNumberOfEntriesNotShown) {
    RunPlan plan;
    plan.actions = CPlanPreviewDlg::kMaxLines + 1234;
    plan.copies = plan.actions;
    const PlanPreview preview(plan);
    // These exceed the list by 5, the plan's total by 1234. The closing line has to say 1234, so
    // its number comes from the plan and not from the size of this vector.
    std::vector<PreviewEntry> entries(CPlanPreviewDlg::kMaxLines + 5);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // With just the path set, an entry left at its defaults reads as a copy.
        entries[i].path = "f" + std::to_string(i);
    }
    CPlanPreviewDlg dialog(toolkit, preview, entries);
    // kMaxLines entries and the closing line.
    ASSERT_EQ(dialog.Lines().size(), CPlanPreviewDlg::kMaxLines + 1);
    EXPECT_EQ(dialog.Lines().front(), "コピー: f0");
    EXPECT_EQ(dialog.Lines().back(), "... ほか 1234 件");
    std::size_t shown = 0;
    // Checks the text again in the control, where the last item has index count - 1, since Lines()
    // is just what the dialog prepared.
    toolkit.SetDialogObserver([&](int, DialogWindow& window) {
        shown = static_cast<std::size_t>(window.ListCount(kPlanList));
        EXPECT_EQ(window.ListItemText(kPlanList, static_cast<int>(shown) - 1), "... ほか 1234 件");
        window.EndDialog(kIdCancel);
    });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    // The lambda refers to the local `shown`, so it is removed before that goes out of scope.
    toolkit.SetDialogObserver({});
    EXPECT_EQ(shown, CPlanPreviewDlg::kMaxLines + 1);
}

TEST_F(PlanPreviewDialog, SizesReadAsBytesAndInUnits) {
    // Units go by 1024: 1023 is still plain bytes, 1536 / 1024 = 1.5 KB, and 5,000,000,000 /
    // 1024^3 = 4.66, shown as 4.7 GB. With a unit the exact count follows in brackets.
    EXPECT_EQ(CPlanPreviewDlg::SizeText(0), "0 バイト");
    EXPECT_EQ(CPlanPreviewDlg::SizeText(1023), "1,023 バイト");
    EXPECT_EQ(CPlanPreviewDlg::SizeText(1536), "1.5 KB (1,536 バイト)");
    EXPECT_EQ(CPlanPreviewDlg::SizeText(5'000'000'000), "4.7 GB (5,000,000,000 バイト)");
}

// The check box is part of a profile: saved with it, brought back by choosing it.
TEST_F(PlanPreviewDialog, TheCheckBoxTravelsWithTheProfile) {
    // Stored without the check, so that choosing it can be seen to clear the box.
    profiles.AddTail(MakeProfile("Other", "/o", "/p", 0, 0, 0, 1));
    // The answer to the name dialog that saving from the untitled entry opens.
    names = {"確認つき"};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/src");
        Type(dialog, kDestinationEdit, "/dst");
        Click(dialog, kConfirmPlanCheck);
        Click(dialog, kSaveProfileButton);
        // Item 0 is the untitled entry, so item 1 is "Other" and item 2 the profile just saved.
        Choose(dialog, 1);
        EXPECT_EQ(dialog.GetCheck(kConfirmPlanCheck), 0);
        Choose(dialog, 2);
        EXPECT_EQ(dialog.GetCheck(kConfirmPlanCheck), 1);
        Choose(dialog, 0);
        EXPECT_EQ(dialog.GetCheck(kConfirmPlanCheck), 0) << "a new profile starts without it";
    });
    ASSERT_EQ(profiles.Count(), 2u);
    EXPECT_EQ(profiles.ElementAt(0)->confirmPlan, 0);
    EXPECT_EQ(profiles.ElementAt(1)->confirmPlan, 1);
}

// The window's replacement guard: its question with the warning icon; No refuses (nothing
// changed, the refusal box), Yes runs.
TEST_F(PlanPreviewDialog, MassReplacementAsksAndNoRefuses) {
    for (const MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        TempTree temp;
        // Old and new are both 3 bytes long, so the third argument, 2000 against 1000, is what
        // makes these 12 count as replaced.
        for (int i = 0; i < 12; ++i) {
            temp.File("src/f" + std::to_string(i), "new", 2000);
            temp.File("dst/f" + std::to_string(i), "old", 1000);
        }
        // Identical on both sides: it raises the destination's total to 13 and is not among the
        // 12.
        temp.File("src/same", "same", 1000);
        temp.File("dst/same", "same", 1000);
        messages.clear();
        // Meant for the question, the first box; the second, refusal or summary, has no answer
        // listed.
        answers = {answer};
        WithMainWindow(
            [&](CMirrorDlg&, qt::QtDialog& dialog) {
                Type(dialog, kSourceEdit, temp.Path("src"));
                Type(dialog, kDestinationEdit, temp.Path("dst"));
                Click(dialog, kStartButton);
            },
            temp.Path("Report.txt"));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(
            messages[0].text,
            "転送先のファイル 13 個のうち 12 個が上書きされます。\nミラーリングを続けますか？");
        EXPECT_EQ(messages[0].style, MessageStyle::YesNoWarning);
        if (answer == MessageResult::No) {
            EXPECT_EQ(messages[1].text, messages::kRefused);
            EXPECT_EQ(TempTree::Read(temp.Path("dst/f0")), "old");
            EXPECT_FALSE(TempTree::Exists(temp.Path("Report.txt")));
        } else {
            EXPECT_EQ(messages[1].text, std::string(messages::kFinished) + messages::kNoErrors);
            EXPECT_EQ(TempTree::Read(temp.Path("dst/f11")), "new");
        }
    }
}

}  // namespace
}  // namespace vandrel::ui::test

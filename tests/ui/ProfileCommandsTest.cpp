/*
 * Works the main window's profile list, folder buttons and About item the way a user does and
 * compares the controls with the stored profiles. The fixture's profile list is the shared state:
 * a test fills it before WithMainWindow opens the window, the callback chooses, edits, saves or
 * deletes, and the list is examined afterwards. Item 0 of the profile box is the untitled entry,
 * so item n stands for profile n - 1. Answers to dialogs are put into names, paths and answers
 * beforehand, in the order in which the dialogs will ask.
 */
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "tests/ui/WindowFixture.h"
#include "ui/CExclusionDlg.h"
#include "ui/UiTexts.h"

namespace vandrel::ui::test {
namespace {

using ProfileCommands = WindowTest;

// What the window's controls show, as the user sees them.
struct Shown {
    std::string source, destination;
    // report is the position of the chosen radio button, 0 to 2, as in a profile's reportMode;
    // ShownIn leaves it at -1 if none is chosen.
    int skip, caseSensitive, size, report;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a readable value when a comparison
// fails. The three checks run together: folders /a and /b, checks 1, 0, 1 and report 0 print as
// {/a, /b, 101, report 0}.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{" << s.source << ", " << s.destination << ", " << s.skip << s.caseSensitive
               << s.size << ", report " << s.report << "}";
}

Shown ShownIn(qt::QtDialog& dialog) {
    int report = -1;
    // Relies on the three report buttons having consecutive ids from kNoReportRadio on, in the
    // order of reportMode.
    for (int i = 0; i < 3; ++i) {
        if (dialog.GetCheck(kNoReportRadio + i) != 0) {
            report = i;
        }
    }
    return Shown{dialog.GetText(kSourceEdit),           dialog.GetText(kDestinationEdit),
                 dialog.GetCheck(kSkipSubfoldersCheck), dialog.GetCheck(kCaseSensitiveCheck),
                 dialog.GetCheck(kCompareSizeCheck),    report};
}

// Picks the six values that ShownIn reads. Name, exclusions, copyOlder, confirmPlan and the
// versions settings are left out, so equality here says nothing about them.
Shown ShownOf(const MirrorProfile& p) {
    return Shown{p.source,        p.destination, p.skipSubfolders,
                 p.caseSensitive, p.compareSize, p.reportMode};
}

// The untitled entry: empty folders, no checks, and the middle report button.
const Shown kDefaults{"", "", 0, 0, 0, 1};

TEST_F(ProfileCommands, WindowOpensUntitledWithTheProfilesAfterIt) {
    // Differs from the defaults in all six values, so loading it at start would be noticed.
    profiles.AddTail(MakeProfile("Daily", "/a", "/b", 1, 1, 1, 2));
    profiles.AddTail(MakeProfile("写真", "/c", "/d", 0, 0, 0, 0));
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        EXPECT_EQ(ListItems(dialog), (std::vector<std::string>{"（無題）", "Daily", "写真"}));
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 0);
        EXPECT_EQ(ShownIn(dialog), kDefaults) << "no profile is loaded at start";
        EXPECT_EQ(dialog.FocusedControl(), kProfileBox);
        EXPECT_EQ(dialog.ProgressPosition(kProgressBar), 0);
    });
    EXPECT_TRUE(messages.empty());
}

TEST_F(ProfileCommands, SaveUntitledAsNewNameAppendsAndSelectsIt) {
    profiles.AddTail(MakeProfile("Old", "/o", "/p", 0, 0, 0, 1));
    // Saving from the untitled entry asks for a name, and this is what the name dialog gets.
    names = {"A"};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/src");
        Type(dialog, kDestinationEdit, "/dst");
        Click(dialog, kCompareSizeCheck);
        Click(dialog, kAppendReportRadio);
        Click(dialog, kSaveProfileButton);
        EXPECT_EQ(ListItems(dialog), (std::vector<std::string>{"（無題）", "Old", "A"}));
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 2);
    });
    EXPECT_EQ(otherDialogs, std::vector<int>{kProfileNameTemplateId});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "設定を保存しました。");
    EXPECT_EQ(messages[0].style, MessageStyle::Information);
    ASSERT_EQ(profiles.Count(), 2u);
    MirrorProfile expected = MakeProfile("A", "/src", "/dst", 0, 0, 1, 2);
    // Whole profiles are compared, and a new one is saved with the ready exclusion list, so the
    // expected value needs it too.
    expected.exclusions = CExclusionDlg::ReadyList();  // a new profile's
    EXPECT_EQ(*profiles.ElementAt(1), expected);
}

struct NewNameCase {
    const char* what;
    std::vector<std::string> existing;
    std::string name;
    bool accepted;
};

TEST_F(ProfileCommands, NewNamesAreComparedByteForByte) {
    // A name is refused if it equals an existing one byte for byte. Letter case, a trailing space
    // or a shared beginning makes a different name. The empty name is accepted once and refused
    // the second time, and the untitled entry's text is not reserved.
    const NewNameCase cases[] = {
        {"same name", {"A"}, "A", false},
        {"other letter case", {"A"}, "a", true},
        {"the untitled text", {"A"}, "（無題）", true},
        {"empty name", {"A"}, "", true},
        {"second empty name", {""}, "", false},
        {"prefix of an existing name", {"AB"}, "A", true},
        {"trailing space", {"A"}, "A ", true},
    };
    for (const NewNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's list and messages outlive the window of the case before, so both start
        // empty here.
        profiles.RemoveAll();
        messages.clear();
        for (const std::string& name : c.existing) {
            profiles.AddTail(MakeProfile(name, "/x", "/y", 0, 0, 0, 1));
        }
        names = {c.name};
        std::vector<std::string> items;
        WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
            Click(dialog, kSaveProfileButton);
            // Copied while the dialog exists, for the checks after it has closed.
            items = ListItems(dialog);
            // A new profile is the last item: with "A" stored and "a" added the box has 3 items
            // and item 2 is selected. After a refusal the untitled entry, 0, stays selected.
            EXPECT_EQ(dialog.GetListSelection(kProfileBox), c.accepted ? items.size() - 1 : 0);
        });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].style, MessageStyle::Information);
        if (c.accepted) {
            EXPECT_EQ(messages[0].text, "設定を保存しました。");
            EXPECT_EQ(profiles.Count(), c.existing.size() + 1);
            EXPECT_EQ(items.back(), c.name);
        } else {
            EXPECT_EQ(messages[0].text, "設定名が重複しています。");
            EXPECT_EQ(profiles.Count(), c.existing.size());
            // One more than the profiles, for the untitled entry.
            EXPECT_EQ(items.size(), c.existing.size() + 1);
        }
    }
}

TEST_F(ProfileCommands, CancelledNameSavesNothingAndSaysNothing) {
    // nullopt stands for a cancelled name dialog.
    names = {std::nullopt};
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/src");
        Click(dialog, kSaveProfileButton);
        EXPECT_EQ(ListItems(dialog), std::vector<std::string>{"（無題）"});
        EXPECT_EQ(dialog.GetText(kSourceEdit), "/src");
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(profiles.Count(), 0u);
}

TEST_F(ProfileCommands, SaveOverASelectedProfileAsksNothing) {
    profiles.AddTail(MakeProfile("A", "/a", "/b", 0, 0, 0, 1));
    profiles.AddTail(MakeProfile("B", "/c", "/d", 0, 0, 0, 1));
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        // Item 2 is "B". With a stored profile chosen, saving overwrites it under its own name, so
        // no name dialog opens.
        Choose(dialog, 2);
        Type(dialog, kDestinationEdit, "/elsewhere");
        Click(dialog, kSkipSubfoldersCheck);
        Click(dialog, kNoReportRadio);
        Click(dialog, kSaveProfileButton);
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 2);
    });
    EXPECT_TRUE(otherDialogs.empty());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"設定を保存しました。"});
    // The click on the check box turned 0 into 1, and the no-report button is mode 0.
    EXPECT_EQ(*profiles.ElementAt(1), MakeProfile("B", "/c", "/elsewhere", 1, 0, 0, 0));
    // The neighbour is compared too, to catch a save to the wrong position.
    EXPECT_EQ(*profiles.ElementAt(0), MakeProfile("A", "/a", "/b", 0, 0, 0, 1));
}

// No control shows it: the selected profile carries it to the run and through a save.
TEST_F(ProfileCommands, AProfilesCopyOlderGoesWithItUnseen) {
    MirrorProfile older = MakeProfile("Older", "/a", "/b", 0, 0, 0, 1);
    older.copyOlder = 1;
    profiles.AddTail(older);
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        // The untitled entry has 0, so the 1 after choosing item 1 must come from the profile.
        EXPECT_EQ(window.ReadControls().options.copyOlder, 0);
        Choose(dialog, 1);
        EXPECT_EQ(window.ReadControls().options.copyOlder, 1);
        Type(dialog, kDestinationEdit, "/elsewhere");
        Click(dialog, kSaveProfileButton);
        Choose(dialog, 0);
        EXPECT_EQ(window.ReadControls().options.copyOlder, 0);
    });
    // The one field edited; comparing the whole profile then shows that copyOlder survived the
    // save.
    older.destination = "/elsewhere";
    EXPECT_EQ(*profiles.ElementAt(0), older);
}

// Likewise the versions settings: carried to the run and through a save, the untitled entry
// back to the defaults.
TEST_F(ProfileCommands, AProfilesVersionSettingsGoWithItUnseen) {
    MirrorProfile kept = MakeProfile("Kept", "/a", "/b", 0, 0, 0, 1);
    // Both values differ from the untitled entry's 1 and 30, so a setting lost on the way would be
    // seen.
    kept.versions = 0;
    kept.keepDays = 7;
    profiles.AddTail(kept);
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        EXPECT_EQ(window.ReadControls().options.versions, 1);
        EXPECT_EQ(window.ReadControls().options.keepDays, 30);
        Choose(dialog, 1);
        EXPECT_EQ(window.ReadControls().options.versions, 0);
        EXPECT_EQ(window.ReadControls().options.keepDays, 7);
        Type(dialog, kDestinationEdit, "/elsewhere");
        Click(dialog, kSaveProfileButton);
        Choose(dialog, 0);
        EXPECT_EQ(window.ReadControls().options.versions, 1);
        EXPECT_EQ(window.ReadControls().options.keepDays, 30);
    });
    kept.destination = "/elsewhere";
    EXPECT_EQ(*profiles.ElementAt(0), kept);
}

TEST_F(ProfileCommands, SelectingLoadsTheProfileAndDiscardsEdits) {
    profiles.AddTail(MakeProfile("A", "/a", "/b", 1, 0, 1, 0));
    // Differs from "A" in both folders, the three checks and the report mode, so loading the wrong
    // profile cannot pass; its name also begins with "A".
    profiles.AddTail(MakeProfile("AB", "/c", "/d", 0, 1, 0, 2));
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Choose(dialog, 1);
        EXPECT_EQ(ShownIn(dialog), ShownOf(*profiles.ElementAt(0)));
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 1);
        // An unsaved edit, which the next choice has to replace.
        Type(dialog, kSourceEdit, "/typed");
        Choose(dialog, 2);
        EXPECT_EQ(ShownIn(dialog), ShownOf(*profiles.ElementAt(1)));
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 2);
        Choose(dialog, 0);
        EXPECT_EQ(ShownIn(dialog), kDefaults);
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 0);
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(profiles.ElementAt(0)->source, "/a") << "selecting never saves";
}

TEST_F(ProfileCommands, DeleteWithUntitledDoesNothing) {
    profiles.AddTail(MakeProfile("A", "/a", "/b", 0, 0, 0, 1));
    WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/typed");
        // Item 0 has no profile to delete, so not even the question appears and the typed text
        // stays.
        Click(dialog, kDeleteProfileButton);
        EXPECT_EQ(dialog.GetText(kSourceEdit), "/typed");
        EXPECT_EQ(ListItems(dialog).size(), 2u);
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(profiles.Count(), 1u);
}

// One deletion: what is chosen and answered, and what the window shows after. loadedPosition
// counts in the profile list once the answer has taken effect; selectedAfter counts in the box,
// with the untitled entry in front, hence 2 beside 1.
struct DeleteCase {
    const char* what;
    int item;  // item deleted
    MessageResult answer;
    std::vector<std::string> itemsAfter;
    int selectedAfter;
    int loadedPosition;  // profile whose settings are shown after, -1 the defaults
    std::vector<std::string> texts;
};

TEST_F(ProfileCommands, DeleteAsksAndSelectsThePreviousItem) {
    const std::string question2 = "設定 ”A”　を削除してよろしいですか？";
    // In the second case, deleting item 3, "X", selects item 2, "A". "AB" stands before it and
    // begins with "A", so a search by the beginning of the name would stop at item 1 and load the
    // wrong settings.
    const DeleteCase cases[] = {
        {"item 1 with more behind it",
         1,
         MessageResult::Ok,
         {"（無題）", "A", "X"},
         0,
         -1,
         {"設定 ”AB”　を削除してよろしいですか？", "削除しました。"}},
        {"item k loads item k - 1 even where a prefix matches earlier",
         3,
         MessageResult::Ok,
         {"（無題）", "AB", "A"},
         2,
         1,
         {"設定 ”X”　を削除してよろしいですか？", "削除しました。"}},
        {"cancelled",
         2,
         MessageResult::Cancel,
         {"（無題）", "AB", "A", "X"},
         2,
         1,
         {question2, "取りやめました。"}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.what);
        profiles.RemoveAll();
        profiles.AddTail(MakeProfile("AB", "/ab", "/ab-d", 1, 1, 1, 2));
        profiles.AddTail(MakeProfile("A", "/a", "/a-d", 0, 1, 0, 0));
        profiles.AddTail(MakeProfile("X", "/x", "/x-d", 1, 0, 0, 1));
        // Taken before the window opens; the cancelled case gets its expected settings from
        // position 1, which is its item 2.
        ProfileList before = profiles;
        messages.clear();
        answers = {c.answer};
        WithMainWindow([&](CMirrorDlg&, qt::QtDialog& dialog) {
            Choose(dialog, c.item);
            // Tells the two outcomes apart: a deletion loads other settings over the edit, a
            // cancel leaves it standing.
            Type(dialog, kSourceEdit, "/edited but not saved");
            Click(dialog, kDeleteProfileButton);
            EXPECT_EQ(ListItems(dialog), c.itemsAfter);
            EXPECT_EQ(dialog.GetListSelection(kProfileBox), c.selectedAfter);
            // Looked up after the click, so after a deletion the position counts in the shortened
            // list.
            const Shown expected =
                c.loadedPosition < 0
                    ? kDefaults
                    : ShownOf(*profiles.ElementAt(static_cast<std::size_t>(c.loadedPosition)));
            if (c.answer == MessageResult::Ok) {
                EXPECT_EQ(ShownIn(dialog), expected);
            } else {
                // Cancel keeps what the window held, the typed source included.
                Shown kept = ShownOf(*before.ElementAt(1));
                kept.source = "/edited but not saved";
                EXPECT_EQ(ShownIn(dialog), kept);
            }
        });
        EXPECT_EQ(MessageTexts(), c.texts);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].style, MessageStyle::Question);
        EXPECT_EQ(messages[1].style, MessageStyle::Information);
        EXPECT_EQ(profiles.Count(), c.itemsAfter.size() - 1);
        // Item 0 has no profile, so the loop starts at 1 and compares item i with profile i - 1.
        for (std::size_t i = 1; i < c.itemsAfter.size(); ++i) {
            EXPECT_EQ(profiles.ElementAt(i - 1)->name, c.itemsAfter[i]);
        }
    }
}

TEST_F(ProfileCommands, BrowseFillsOneFieldAndKeepsTheRest) {
    TempTree temp;
    temp.Dir("chosen");
    names = {"New"};
    // One answer per folder choice, in order: the destination, a cancelled source, the source, and
    // the direct PickFolder call. The paths end in the file name that the save dialog proposes;
    // the folder before it is the result.
    paths = {temp.Path("chosen/SelectTargetFolder"), std::nullopt,
             temp.Path("chosen/SelectTargetFolder"), "/SelectTargetFolder"};
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        Type(dialog, kSourceEdit, "/typed/source");
        // Stores and selects the profile "New", so that the check below can tell whether browsing
        // changes the selection.
        Click(dialog, kSaveProfileButton);
        // An unsaved tick: reloading the profile while browsing would undo it.
        Click(dialog, kCaseSensitiveCheck);
        Click(dialog, kDestinationBrowseButton);
        EXPECT_EQ(dialog.GetText(kDestinationEdit), temp.Path("chosen"));
        EXPECT_EQ(dialog.GetText(kSourceEdit), "/typed/source");
        EXPECT_EQ(dialog.GetCheck(kCaseSensitiveCheck), 1);
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), 1) << "the new profile stays selected";
        Click(dialog, kSourceBrowseButton);  // cancelled
        EXPECT_EQ(dialog.GetText(kSourceEdit), "/typed/source");
        EXPECT_EQ(dialog.GetText(kDestinationEdit), temp.Path("chosen"));
        Click(dialog, kSourceBrowseButton);
        EXPECT_EQ(dialog.GetText(kSourceEdit), temp.Path("chosen"));
        // Cutting "/SelectTargetFolder" before its last separator would leave an empty path, so
        // the root is a case of its own.
        EXPECT_EQ(window.PickFolder(), "/") << "the root folder keeps its separator";
    });
    // The cancelled choice is counted as well.
    ASSERT_EQ(saveAsRequests.size(), 4u);
    EXPECT_EQ(saveAsRequests[0].fileName, "SelectTargetFolder");
    EXPECT_EQ(saveAsRequests[0].title, "対象のフォルダを選択してください");
    EXPECT_TRUE(saveAsRequests[0].hideReadOnly);
    EXPECT_FALSE(TempTree::Exists(temp.Path("chosen/SelectTargetFolder")))
        << "choosing a folder creates no file";
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"設定を保存しました。"});
}

TEST_F(ProfileCommands, AboutItemInTheBackgroundMenuOpensTheAboutBox) {
    WithMainWindow([&](CMirrorDlg& window, qt::QtDialog& dialog) {
        // Builds the menu without opening it, so its items can be read; it belongs to the caller,
        // who deletes it below.
        QMenu* menu = dialog.BuildBackgroundMenu();
        QStringList texts;
        QAction* about = nullptr;
        for (QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? QString("-") : action->text());
            // The first entry that is not a separator is taken as the About item.
            if (!action->isSeparator() && about == nullptr) {
                about = action;
            }
        }
        // The undo items follow in a group of their own.
        EXPECT_EQ(texts, (QStringList{"-", QString::fromUtf8("ﾊﾞｰｼﾞｮﾝ情報(Vandrel) (&A)..."), "-",
                                      QString::fromUtf8("直前の実行を元に戻す(&U)..."),
                                      QString::fromUtf8("実行の履歴(&H)...")}));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->data().toUInt(), 0x0010u);
        delete menu;

        // A right click on the background opens the menu; its mnemonic chooses the item.
        QTimer::singleShot(0, [] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            QTest::keyClick(popup, Qt::Key_A);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                dialog.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&dialog, &event);
        EXPECT_EQ(otherDialogs, std::vector<int>{kAboutTemplateId});

        // With those bits cleared 0x0013 becomes 0x0010, the number in the item's data, so the box
        // opens a second time; the two calls after it open nothing.
        window.OnSysCommand(dialog, 0x0013);  // the low four bits are the system's own
        window.OnSysCommand(dialog, 0x0020);  // not ours
        window.OnSysCommand(dialog, 0xF060);  // close: left to the window manager
        EXPECT_EQ(otherDialogs, (std::vector<int>{kAboutTemplateId, kAboutTemplateId}));
        EXPECT_TRUE(dialog.isVisible());
    });
    // Two texts per About box, which was opened twice: from the menu and by the direct call.
    EXPECT_EQ(aboutTexts,
              (std::vector<std::string>{
                  "ミラーリングツール ”Vandrel”  Ver. 1.0", "Copyright (C) 2026 Vandrel 開発者",
                  "ミラーリングツール ”Vandrel”  Ver. 1.0", "Copyright (C) 2026 Vandrel 開発者"}));
}

}  // namespace
}  // namespace vandrel::ui::test

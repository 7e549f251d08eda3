/*
 * Checks ExchangeData in both directions against a dialog built from the main template, one
 * binding at a time. A round trip writes a field to its control, looks at the control through the
 * dialog, then reads back into the same field. Before the read the field is given a value the read
 * has to replace, so a read that does nothing fails the test. The fixture is built anew for each
 * test, so ticks and list items do not carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>
#include <vector>

#include "ui/DataExchange.h"
#include "ui/Templates.h"
#include "ui/qt/QtDialog.h"

namespace vandrel::ui::test {
namespace {

// Its empty bodies leave the controls alone, so what a test sees comes from the template,
// ExchangeData or the test's own calls.
class NoHandler final : public DialogHandler {
  public:
    void OnInitDialog(DialogWindow&) override {}
    void OnCommand(DialogWindow&, int, Notification) override {}
};

class DataExchange : public ::testing::Test {
  protected:
    void Write(const Binding& binding) {
        ExchangeData(dialog, MainTemplate(), std::span(&binding, 1),
                     ExchangeDirection::FieldsToControls);
    }
    void Read(const Binding& binding) {
        ExchangeData(dialog, MainTemplate(), std::span(&binding, 1),
                     ExchangeDirection::ControlsToFields);
    }
    std::vector<int> RadioStates() {
        return {dialog.GetCheck(kNoReportRadio), dialog.GetCheck(kOverwriteReportRadio),
                dialog.GetCheck(kAppendReportRadio)};
    }

    // Must stay declared before the dialog, which is constructed with a reference to it: members
    // are built in this order and destroyed in reverse.
    NoHandler handler;
    qt::QtDialog dialog{MainTemplate(), handler, nullptr};
};

struct RadioCase {
    const char* what;
    int written;
    std::vector<int> states;  // 1017, 1018, 1019 after the write
    // An index outside 0 to 2 turns all three buttons off, and a group with no button on reads
    // back as -1, not as the number written.
    int readBack;
};

TEST_F(DataExchange, RadioGroupBothWays) {
    const RadioCase cases[] = {
        {"first", 0, {1, 0, 0}, 0},        {"second", 1, {0, 1, 0}, 1},
        {"third", 2, {0, 0, 1}, 2},        {"one past the group", 3, {0, 0, 0}, -1},
        {"far outside", 7, {0, 0, 0}, -1}, {"negative", -1, {0, 0, 0}, -1},
    };
    for (const RadioCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from another button being on, so that the write must turn it off.
        dialog.SetCheck(kAppendReportRadio, 1);
        dialog.SetCheck(kNoReportRadio, 1);
        int field = c.written;
        Write(Binding{kNoReportRadio, BindingKind::RadioGroup, nullptr, &field});
        EXPECT_EQ(RadioStates(), c.states);
        field = 99;
        Read(Binding{kNoReportRadio, BindingKind::RadioGroup, nullptr, &field});
        EXPECT_EQ(field, c.readBack);
    }
}

TEST_F(DataExchange, RadioGroupEndsAtTheGroupBox) {
    // Written 3 must not reach the start button or anything after the closing group box.
    int field = 3;
    Write(Binding{kNoReportRadio, BindingKind::RadioGroup, nullptr, &field});
    EXPECT_EQ(RadioStates(), (std::vector<int>{0, 0, 0}));
    // RadioStates covers only the three buttons of the group, so the start button needs a check of
    // its own.
    EXPECT_EQ(dialog.GetCheck(kStartButton), 0);
}

struct CheckCase {
    int written;
    int shown;
};

TEST_F(DataExchange, CheckboxBothWays) {
    // Any value but 0 ticks the box, and the read gives only 0 or 1: a written 5 or -1 comes back
    // as 1.
    const CheckCase cases[] = {{0, 0}, {1, 1}, {5, 1}, {-1, 1}};
    for (const CheckCase& c : cases) {
        int field = c.written;
        Write(Binding{kCompareSizeCheck, BindingKind::Check, nullptr, &field});
        EXPECT_EQ(dialog.GetCheck(kCompareSizeCheck), c.shown) << c.written;
        field = 42;
        Read(Binding{kCompareSizeCheck, BindingKind::Check, nullptr, &field});
        EXPECT_EQ(field, c.shown) << c.written;
    }
}

TEST_F(DataExchange, EditTextBothWays) {
    // The long text exceeds QLineEdit's default limit of 32767 characters, so it is cut short
    // unless the dialog raises that limit. The others cover empty text, multi-byte characters and
    // an ampersand, which must not be taken for a mnemonic.
    for (const std::string& text :
         std::vector<std::string>{"", "/home/花子/写真 2024", "a&b", std::string(40000, 'x')}) {
        std::string field = text;
        Write(Binding{kSourceEdit, BindingKind::Text, &field});
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.Control(kSourceEdit))->text().toStdString(),
                  text);
        field = "stale";
        Read(Binding{kSourceEdit, BindingKind::Text, &field});
        EXPECT_EQ(field, text);
    }
}

struct ListCase {
    const char* written;
    int selectedBefore;
    int selectedAfter;
};

TEST_F(DataExchange, ListWriteSelectsTheFirstItemBeginningWithTheTextIgnoringCase) {
    // The order matters, as the cases below use these positions: "AB" is 1, "A" is 2 and "abc" is
    // 3. Written "ABC" skips 1 and 2, which do not begin with it, and selects 3.
    for (const char* item : {"（無題）", "AB", "A", "abc", "Ｆｕｌｌ", "写真"}) {
        dialog.AddListItem(kProfileBox, item);
    }
    const ListCase cases[] = {
        {"A", 0, 1},  // "AB" begins with "A" and comes first
        {"a", 0, 1},  // letter case is ignored
        {"ab", 2, 1},  {"ABC", 0, 3},       {"abc", 1, 3},
        {"", 3, 0},                         // every item begins with the empty text
        {"写", 0, 5},  {"ｆｕｌｌ", 0, 4},  // full-width letters fold too
        {"B", 2, 2},                        // no item begins with it: the selection stays
        {"zzz", 4, 4}, {"（無題）x", 3, 3}, {"zzz", -1, -1},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.written);
        // Set anew for each case, since a text without a match keeps the selection and would
        // otherwise show the previous case's result; -1 stands for no selection.
        dialog.SetListSelection(kProfileBox, c.selectedBefore);
        std::string field = c.written;
        Write(Binding{kProfileBox, BindingKind::ListText, &field});
        EXPECT_EQ(dialog.GetListSelection(kProfileBox), c.selectedAfter);
    }
}

TEST_F(DataExchange, ListReadGivesTheSelectedItemsText) {
    dialog.AddListItem(kProfileBox, "（無題）");
    dialog.AddListItem(kProfileBox, "写真");
    std::string field = "stale";
    Read(Binding{kProfileBox, BindingKind::ListText, &field});
    EXPECT_EQ(field, "") << "nothing selected";
    dialog.SetListSelection(kProfileBox, 1);
    Read(Binding{kProfileBox, BindingKind::ListText, &field});
    EXPECT_EQ(field, "写真");
}

}  // namespace
}  // namespace vandrel::ui::test

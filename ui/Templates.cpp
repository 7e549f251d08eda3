/*
 * Holds the program's dialogs as constant tables and hands them out by accessor or by number. Each
 * control table is named by one dialog template further down, which adds the caption, size, font
 * and window style. Lookups inside a dialog go from FindControl to IndexOf, which walks that
 * dialog's own table. Nothing here changes at run time, so the references and pointers handed out
 * refer to shared constant data.
 */
#include "ui/Templates.h"

#include <array>

#include "VandrelVersion.h"

namespace vandrel::ui {

namespace {

constexpr const char kDialogFont[] = "ＭＳ Ｐゴシック";

// Push buttons are built from these two values. Each table gives kDefaultButton to exactly one
// button, the one Enter is meant to press.
constexpr std::uint32_t kButton = kTabStop;
constexpr std::uint32_t kDefaultButton = kTabStop | kDefault;

// VANDREL_VERSION is joined to the text by literal concatenation, so it must be a string literal
// macro. The four numbers after the style are x, y, width and height: OK spans 74 to 106 across
// and ends at 56 down, inside the 181 by 63 dialog.
const std::array<ControlTemplate, 4> kAboutControls{{
    {kStaticId, ControlKind::Icon, "", kNoStyle, 11, 17, 20, 20, kMainIconId},
    {kStaticId, ControlKind::Label, "ミラーリングツール ”Vandrel”  Ver. " VANDREL_VERSION,
     kNoPrefix, 40, 10, 119, 8},
    {kStaticId, ControlKind::Label, "Copyright (C) 2026 Vandrel 開発者", kNoPrefix, 40, 25, 119, 8},
    {kIdOk, ControlKind::PushButton, "OK", kDefaultButton | kGroup, 74, 42, 32, 14},
}};

// The order of the rows matters, as the tab order follows it. The three report radios must stay
// adjacent: kGroup on the first opens their group, and kGroup on the group box after them closes
// it. The array size must match the rows: too small does not compile, while too large adds blank
// controls at the end.
const std::array<ControlTemplate, 27> kMainControls{{
    {kStaticId, ControlKind::Label, "設定名：", kNoStyle, 12, 19, 25, 8},
    {kProfileBox, ControlKind::DropDownList, "", kTabStop | kVScroll, 42, 16, 115, 44},
    {kSaveProfileButton, ControlKind::PushButton, "保存", kButton, 162, 15, 26, 14},
    {kDeleteProfileButton, ControlKind::PushButton, "削除", kButton, 193, 15, 26, 14},
    {kStaticId, ControlKind::Label, "転送元：", kNoStyle, 16, 42, 25, 8},
    {kSourceEdit, ControlKind::Edit, "", kTabStop | kAutoHScroll, 48, 39, 130, 14},
    {kSourceBrowseButton, ControlKind::PushButton, "参照", kButton, 186, 39, 24, 14},
    {kStaticId, ControlKind::Label, "転送先：", kNoStyle, 16, 64, 25, 8},
    {kDestinationEdit, ControlKind::Edit, "", kTabStop | kAutoHScroll, 48, 61, 131, 14},
    {kDestinationBrowseButton, ControlKind::PushButton, "参照", kButton, 186, 61, 24, 14},
    {kStaticId, ControlKind::Label, "サブフォルダ：", kNoStyle, 88, 97, 42, 8},
    {kSkipSubfoldersCheck, ControlKind::CheckBox, "含めない", kTabStop, 136, 95, 42, 10},
    {kStaticId, ControlKind::Label, "ファイル名の大文字小文字：", kNoStyle, 47, 110, 83, 8},
    {kCaseSensitiveCheck, ControlKind::CheckBox, "区別する", kTabStop, 136, 109, 42, 10},
    {kStaticId, ControlKind::Label, "ファイルサイズの違い：", kNoStyle, 62, 124, 67, 8},
    {kCompareSizeCheck, ControlKind::CheckBox, "区別する", kTabStop, 136, 123, 42, 10},
    {kStaticId, ControlKind::GroupBox, "オプション", kNoStyle, 36, 81, 156, 59},
    {kNoReportRadio, ControlKind::RadioButton, "作成しない", kGroup, 44, 160, 47, 10},
    {kOverwriteReportRadio, ControlKind::RadioButton, "上書き", kNoStyle, 94, 160, 47, 10},
    {kAppendReportRadio, ControlKind::RadioButton, "付け足し", kNoStyle, 144, 160, 40, 10},
    {kStaticId, ControlKind::GroupBox, "レポートファイル", kGroup, 36, 148, 156, 29},
    {kStartButton, ControlKind::PushButton, "ミラーリング開始", kButton, 86, 193, 58, 14},
    // Beside the button it is about, and next after it in the tab order.
    {kConfirmPlanCheck, ControlKind::CheckBox, "実行前に確認する", kTabStop, 150, 195, 76, 10},
    {kStaticId, ControlKind::Label, "進行状況", kNoStyle, 98, 220, 28, 8},
    {kProgressBar, ControlKind::ProgressBar, "", kBorder, 20, 236, 190, 14},
    {kIdOk, ControlKind::PushButton, "終了", kDefaultButton, 100, 258, 24, 14},
    // Added last, so the tab stops and keys of the other controls stay as they were.
    {kExclusionButton, ControlKind::PushButton, "除外...", kButton, 196, 123, 30, 14},
}};

// kProfileNameEdit has the number 1015, which kDeleteProfileButton also has in the main window.
// That works because an id is looked up within one template, so ids need to be unique only inside
// their own table.
const std::array<ControlTemplate, 4> kProfileNameControls{{
    {kStaticId, ControlKind::Label, "保存のための設定名を入力してください。", kNoStyle, 33, 11, 119,
     8},
    {kProfileNameEdit, ControlKind::Edit, "", kTabStop | kAutoHScroll, 31, 33, 125, 14},
    {kIdOk, ControlKind::PushButton, "OK", kDefaultButton, 24, 60, 50, 14},
    {kIdCancel, ControlKind::PushButton, "ｷｬﾝｾﾙ", kButton, 112, 60, 50, 14},
}};

// The adjacent literals of the first label form one text with no break between them. The rows
// share a left edge of 7, and the right edge is 213 for both the edit box (7 + 206) and キャンセル's
// short form (163 + 50), leaving 7 units of the 220 width free.
const std::array<ControlTemplate, 6> kExclusionControls{{
    {kStaticId, ControlKind::Label,
     "コピーも削除もしないファイルとフォルダを 1 行に 1 つ書きます。/ を含まない名前は"
     "どの階層でも、/ を含むものは転送元からの相対パスで照合します。",
     kNoPrefix, 7, 7, 206, 24},
    {kExclusionEdit, ControlKind::MultiLineEdit, "", kTabStop, 7, 34, 206, 92},
    {kStaticId, ControlKind::Label,
     "例： *.tmp　~$*　Thumbs.db　build/（フォルダのみ）　Photos/raw　**/node_modules", kNoPrefix,
     7, 130, 206, 16},
    {kStaticId, ControlKind::Label, "* と ? は / を越えず、** は何階層でも合います。", kNoPrefix, 7,
     148, 206, 8},
    {kIdOk, ControlKind::PushButton, "OK", kDefaultButton, 108, 162, 50, 14},
    {kIdCancel, ControlKind::PushButton, "ｷｬﾝｾﾙ", kButton, 163, 162, 50, 14},
}};

// キャンセル is the default here, so Enter does not start the run by accident. 実行 has an id of its own
// instead of kIdOk, so a handler must treat it separately from the standard OK command. The counts
// and the list have no text in the template.
const std::array<ControlTemplate, 4> kPlanPreviewControls{{
    {kPlanCountsText, ControlKind::Label, "", kNoPrefix, 7, 7, 286, 18},
    {kPlanList, ControlKind::ListBox, "", kTabStop, 7, 28, 286, 160},
    {kPlanRunButton, ControlKind::PushButton, "実行", kButton, 178, 194, 55, 14},
    {kIdCancel, ControlKind::PushButton, "キャンセル", kDefaultButton, 238, 194, 55, 14},
}};

const DialogTemplate kAbout{kAboutTemplateId,
                            "ﾊﾞｰｼﾞｮﾝ情報",
                            181,
                            63,
                            kDialogFont,
                            9,
                            kPopup | kCaption | kSystemMenu | kModalFrame,
                            kAboutControls};

// The one template with kMinimizeBox and kAppWindow; the other four are plain modal frames. A
// control moved or added must stay within 231 by 279: the lowest one, 終了, ends at 258 + 14 = 272.
const DialogTemplate kMain{
    kMainTemplateId,
    "ミラーリングツール ”Vandrel”",
    231,
    279,
    kDialogFont,
    9,
    kPopup | kCaption | kSystemMenu | kMinimizeBox | kModalFrame | kAppWindow,
    kMainControls};

const DialogTemplate kProfileName{kProfileNameTemplateId,
                                  "設定の名前の入力",
                                  187,
                                  81,
                                  kDialogFont,
                                  9,
                                  kPopup | kCaption | kSystemMenu | kModalFrame,
                                  kProfileNameControls};

const DialogTemplate kExclusion{kExclusionTemplateId,
                                "除外するファイルとフォルダ",
                                220,
                                183,
                                kDialogFont,
                                9,
                                kPopup | kCaption | kSystemMenu | kModalFrame,
                                kExclusionControls};

const DialogTemplate kPlanPreview{kPlanPreviewTemplateId,
                                  "実行内容の確認",
                                  300,
                                  215,
                                  kDialogFont,
                                  9,
                                  kPopup | kCaption | kSystemMenu | kModalFrame,
                                  kPlanPreviewControls};

}  // namespace

const DialogTemplate& PlanPreviewTemplate() {
    return kPlanPreview;
}
const DialogTemplate& ExclusionTemplate() {
    return kExclusion;
}
const DialogTemplate& AboutTemplate() {
    return kAbout;
}
const DialogTemplate& MainTemplate() {
    return kMain;
}
const DialogTemplate& ProfileNameTemplate() {
    return kProfileName;
}

// The list in the loop is kept by hand: a new template has to be added to it as well as given an
// accessor, or its number yields nullptr. For 132 the loop passes 100, 102 and 131 and returns the
// address of kExclusion.
const DialogTemplate* FindTemplate(int id) {
    for (const DialogTemplate* dialog :
         {&kAbout, &kMain, &kProfileName, &kExclusion, &kPlanPreview}) {
        if (dialog->id == id) {
            return dialog;
        }
    }
    return nullptr;
}

const char* LoadStringResource(int id) {
    if (id == kAboutMenuStringId) {
        return "ﾊﾞｰｼﾞｮﾝ情報(Vandrel) (&A)...";
    }
    // An empty literal instead of a null pointer, so the result can be used as a C string without
    // a check.
    return "";
}

// The negative index is tested before the cast, which would otherwise turn -1 into a huge
// subscript. The pointer refers to the element inside `controls`, and is nullptr for an id this
// dialog does not have.
const ControlTemplate* DialogTemplate::FindControl(int controlId) const {
    const int index = IndexOf(controlId);
    return index < 0 ? nullptr : &controls[static_cast<std::size_t>(index)];
}

// Gives the position in the table, or -1. In the main window kSourceEdit is at 5; 1015 gives 3
// there but 1 in the profile-name dialog.
int DialogTemplate::IndexOf(int controlId) const {
    // Many labels and frames share kStaticId, so it identifies none of them. Without this test the
    // main window would answer with 0, its first label.
    if (controlId == kStaticId) {
        return -1;
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].id == controlId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace vandrel::ui

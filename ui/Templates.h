#pragma once

#include "ui/DialogTemplate.h"

namespace vandrel::ui {

// Resource numbers shared by the templates and the code.
inline constexpr int kAboutTemplateId = 100;        // CAboutDlg
inline constexpr int kAboutMenuStringId = 101;      // the About item's text
inline constexpr int kMainTemplateId = 102;         // CMirrorDlg
inline constexpr int kMainIconId = 128;             // the program's icon
inline constexpr int kProfileNameTemplateId = 131;  // CProfileNameDlg
inline constexpr int kExclusionTemplateId = 132;    // CExclusionDlg
inline constexpr int kPlanPreviewTemplateId = 133;  // CPlanPreviewDlg

// Command ids of the standard buttons and of the About item.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr unsigned kAboutCommand = 0x0010;
// The items beside it: undo of the destination's last run, and the list of its runs.
inline constexpr unsigned kUndoCommand = 0x0110;
inline constexpr unsigned kRunsCommand = 0x0120;

// Controls of the main window (template 102).
inline constexpr int kSourceEdit = 1000;
inline constexpr int kDestinationEdit = 1001;
inline constexpr int kSourceBrowseButton = 1002;
inline constexpr int kDestinationBrowseButton = 1003;
inline constexpr int kStartButton = 1004;
inline constexpr int kProgressBar = 1006;
inline constexpr int kSkipSubfoldersCheck = 1009;
inline constexpr int kCaseSensitiveCheck = 1010;
inline constexpr int kCompareSizeCheck = 1011;
inline constexpr int kProfileBox = 1013;
inline constexpr int kSaveProfileButton = 1014;
inline constexpr int kDeleteProfileButton = 1015;
inline constexpr int kNoReportRadio = 1017;
inline constexpr int kOverwriteReportRadio = 1018;
inline constexpr int kAppendReportRadio = 1019;
inline constexpr int kExclusionButton = 1020;
inline constexpr int kConfirmPlanCheck = 1022;

// Controls of the profile-name dialog (template 131).
inline constexpr int kProfileNameEdit = 1015;
// Controls of the exclusion dialog (template 132).
inline constexpr int kExclusionEdit = 1021;
// Controls of the plan preview (template 133); キャンセル is kIdCancel.
inline constexpr int kPlanCountsText = 1023;
inline constexpr int kPlanList = 1024;
inline constexpr int kPlanRunButton = 1025;

// The templates as data: both backends build their dialogs from these tables.
const DialogTemplate& AboutTemplate();
const DialogTemplate& MainTemplate();
const DialogTemplate& ProfileNameTemplate();
const DialogTemplate& ExclusionTemplate();
const DialogTemplate& PlanPreviewTemplate();
// The template with resource number `id`, or nullptr.
const DialogTemplate* FindTemplate(int id);

// String resources: "" for an unknown id.
const char* LoadStringResource(int id);

}  // namespace vandrel::ui

#pragma once

// The fixed texts of the window's own messages and dialogs.
namespace vandrel::ui::texts {

// The caption of every message box.
inline constexpr const char kProgramName[] = "Vandrel";

// The button of the summary box that shows its first failures.
inline constexpr const char kDetailsButton[] = "詳細(&D)";

inline constexpr const char kUntitled[] = "（無題）";
inline constexpr const char kDuplicateName[] = "設定名が重複しています。";
inline constexpr const char kSaved[] = "設定を保存しました。";
// The question is kDeleteQuestionBegin + name + kDeleteQuestionEnd: full-width quotation marks,
// an ordinary space before the first and an ideographic space after the second.
inline constexpr const char kDeleteQuestionBegin[] = "設定 ”";
inline constexpr const char kDeleteQuestionEnd[] = "”　を削除してよろしいですか？";
inline constexpr const char kDeleted[] = "削除しました。";
inline constexpr const char kCancelled[] = "取りやめました。";

inline constexpr const char kPickFolderFileName[] = "SelectTargetFolder";
inline constexpr const char kPickFolderTitle[] = "対象のフォルダを選択してください";
// A folder typed into the picker that does not exist: the question, then the box when it could
// not be created (the folder's path between the two parts of each).
inline constexpr const char kCreateFolderBegin[] = "フォルダ「";
inline constexpr const char kCreateFolderEnd[] = "」はありません。作成しますか？";
inline constexpr const char kFolderNotCreatedBegin[] = "フォルダ「";
inline constexpr const char kFolderNotCreatedEnd[] = "」を作成できませんでした。";

inline constexpr const char kProgramFolderUnknown[] = "カレントディレクトリの取得に失敗しました。";
// At start-up, when Vandrel.ini exists but cannot be read; the path and the reason follow.
inline constexpr const char kSettingsLoadFailed[] =
    "設定ファイルを読み込めませんでした。保存されている設定は表示されません。";
// At exit, when Vandrel.ini could not be written; the path and the reason follow on new lines.
inline constexpr const char kSettingsSaveFailed[] =
    "設定ファイルを保存できませんでした。設定の変更は保存されていません。";

// 保存 refuses a name or folder holding a line break: the settings file keeps one value a line.
inline constexpr const char kLineBreakRefused[] =
    "設定名またはフォルダに改行が含まれているため、保存できません。";
// The settings file was written without these profiles (each name follows on a line of its
// own, in the quotation marks of the delete question).
inline constexpr const char kProfilesLeftOut[] =
    "次の設定は改行を含むため、設定ファイルに保存されませんでした。";
inline constexpr const char kLeftOutBegin[] = "”";
inline constexpr const char kLeftOutEnd[] = "”";

// The plan preview: its counts ("%u" and "%s" filled in), each line's kind before the path,
// a removed folder's contents after it, and the line closing a list cut short.
inline constexpr const char kPlanCounts[] =
    "削除 %u 個、上書き %u 個、新規コピー %u 個、フォルダ作成 %u 個\n"
    "コピーするデータ %s";
inline constexpr const char kPlanDelete[] = "削除: ";
inline constexpr const char kPlanDeleteFolder[] = "フォルダ削除: ";
inline constexpr const char kPlanReplace[] = "上書き: ";
inline constexpr const char kPlanCopy[] = "コピー: ";
inline constexpr const char kPlanCreateFolder[] = "フォルダ作成: ";
// A destination entry renamed into place: its count after the others, its line before its new path.
inline constexpr const char kPlanMoves[] = "\n移動 %u 個（コピーも削除もしません）";
inline constexpr const char kPlanMove[] = "移動: ";
inline constexpr const char kPlanFolderContents[] = "（中の %u 個を含む）";
inline constexpr const char kPlanMore[] = "... ほか %u 件";
inline constexpr const char kBytes[] = "バイト";
// The system menu's items for the destination in the field, beside the About item.
inline constexpr const char kUndoMenuItem[] = "直前の実行を元に戻す(&U)...";
inline constexpr const char kRunsMenuItem[] = "実行の履歴(&H)...";
// The question before an undo: the run's time, then its counts, between these parts.
inline constexpr const char kUndoQuestionBegin[] = " の実行を元に戻します（";
inline constexpr const char kUndoQuestionEnd[] = "）。\n続けますか？";
// An undo that took back an undo says which run that one took back.
inline constexpr const char kUndoOfUndo[] = "（%s の実行を元に戻したもの）";
inline constexpr const char kUndoDone[] = " の実行を元に戻しました。";
inline constexpr const char kUndoStopped[] = "元に戻す処理を中止しました。";
inline constexpr const char kUndoStopQuestion[] = "元に戻す処理を中止しますか？";
inline constexpr const char kUndoCounts[] = "移動 %s 個、失敗 %s 個。";
inline constexpr const char kUndoFailedEntries[] = "元に戻せなかった項目：";
inline constexpr const char kNoRuns[] = "実行の記録がありません。";
inline constexpr const char kRunsHeading[] = "実行の履歴（新しい順）：";
inline constexpr const char kMoreRuns[] = "ほか %s 件";

}  // namespace vandrel::ui::texts

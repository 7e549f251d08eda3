#pragma once

// The fixed texts of a run's message boxes and report outcomes.
namespace vandrel::messages {

inline constexpr const char kSelectFolders[] = "対象のフォルダを選択してください。";
inline constexpr const char kFoldersOverlap[] = "転送元と転送先のフォルダが重なっています。";
inline constexpr const char kReportOpenFailed[] = "レポートファイルを開けませんでした。";
inline constexpr const char kReportWriteFailed[] = "レポートファイルの書き込みに失敗しました。";

inline constexpr const char kSourceLabel[] = "転送元";
inline constexpr const char kDestinationLabel[] = "転送先";
inline constexpr const char kSearchFailed[] = "のファイル検索に失敗しました。";
inline constexpr const char kInternalSearchError[] = "検索時内部エラー１";
// Entries of a source folder vanished between its search and their query: the folder was
// mirrored without them, their destination partners kept.
inline constexpr const char kSourceIncomplete[] =
    "転送元のファイル検索中に消えた項目があり、完全にはミラーリングできませんでした。";

inline constexpr const char kFileHandle1Box[] = "ファイルハンドル作成１に失敗しました。";
inline constexpr const char kFileHandle2Box[] = "ファイルハンドル作成２に失敗しました。";

inline constexpr const char kFinished[] = "ミラーリング終了。\r\n";
inline constexpr const char kErrorsOccurred[] = "個のエラーが発生しました。";
inline constexpr const char kNoErrors[] = "エラーはありませんでした。";
inline constexpr const char kStopped[] = "ミラーリングを中止しました。\r\n";
inline constexpr const char kRefused[] = "取りやめました。";
// The destination's disk could not confirm that what the run wrote is stored.
inline constexpr const char kFlushFailed[] = "転送先のディスクへの書き込みを確定できませんでした。";
// The run's journal in the destination's `.vandrel/runs/` could not be written whole.
inline constexpr const char kJournalFailed[] = "転送先の変更の記録を書き込めませんでした。";
// A source entry of the destination's own folder name at the top: in the form of the
// exclusion counts.
inline constexpr const char kOwnFolderLeftOut[] = "除外 .vandrel : 転送元 1 件、転送先 0 件";
// A call on a network share went without answer for too long: the run failed what was left.
inline constexpr const char kShareNotAnswering[] =
    "ネットワーク共有が応答しません。残りの操作は行わずに失敗としました。";
// The part of the run's plan that was kept in a temporary file could not be read back.
inline constexpr const char kPlanReadFailed[] =
    "一時ファイルに保存した実行計画を読み戻せませんでした。ミラーリングを中止します。";
inline constexpr const char kStopQuestion[] = "ミラーリングを中止しますか？";
// The deletion guard's questions: "%u of the destination's %u entries will be deleted", and
// "the source folder is empty; all %u entries of the destination will be deleted".
inline constexpr const char kMassDeleteQuestion[] =
    "転送先の項目 %u 個のうち %u 個が削除されます。\nミラーリングを続けますか？";
inline constexpr const char kEmptySourceQuestion[] =
    "転送元のフォルダが空です。転送先の項目 %u "
    "個がすべて削除されます。\nミラーリングを続けますか？";
// The replacement guard's question: "%u of the destination's %u files will be overwritten".
inline constexpr const char kMassReplaceQuestion[] =
    "転送先のファイル %u 個のうち %u 個が上書きされます。\nミラーリングを続けますか？";

}  // namespace vandrel::messages

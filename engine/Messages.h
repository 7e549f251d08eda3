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

inline constexpr const char kFileHandle1Box[] = "ファイルハンドル作成１に失敗しました。";
inline constexpr const char kFileHandle1Line[] = " のファイルハンドル作成１に失敗しました。";
inline constexpr const char kGetTimeLine[] = " の時間取得に失敗しました。";
inline constexpr const char kFileHandle2Box[] = "ファイルハンドル作成２に失敗しました。";
inline constexpr const char kFileHandle2Line[] = " のファイルハンドル作成２に失敗しました。";
inline constexpr const char kSetTimeLine[] = " の時間設定に失敗しました。";

inline constexpr const char kDeleteDirectory[] = "Delete Directory : ";
inline constexpr const char kDelete[] = "Delete : ";
inline constexpr const char kCreateDirectory[] = "Create Directory : ";
inline constexpr const char kCopy[] = "Copy : ";
inline constexpr const char kFailure[] = "...Failure !!";

inline constexpr const char kFinished[] = "ミラーリング終了。\r\n";
inline constexpr const char kErrorsOccurred[] = "個のエラーが発生しました。";
inline constexpr const char kNoErrors[] = "エラーはありませんでした。";

}  // namespace vandrel::messages

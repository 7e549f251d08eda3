#include "ui/SettingsReason.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace vandrel::ui {

namespace {

struct Operation {
    std::string_view english;
    const char* japanese;
};

// The file layer's operations, longest first where one begins another.
constexpr Operation kOperations[] = {
    {"cannot create a temporary file for", "一時ファイルを作成できませんでした"},
    {"cannot set the permissions of", "アクセス許可を設定できませんでした"},
    {"cannot replace", "置き換えられませんでした"},
    {"cannot flush", "ディスクに書き出せませんでした"},
    {"cannot write", "書き込めませんでした"},
    {"cannot read", "読み込めませんでした"},
    {"cannot open", "開けませんでした"},
};

struct ErrorText {
    int number;
    const char* japanese;
};

constexpr ErrorText kErrors[] = {
    {ENOSPC, "ディスクの空き容量が足りません。"},
#ifdef EDQUOT  // not every C library has it
    {EDQUOT, "ディスクの使用量の制限を超えました。"},
#endif
    {EACCES, "アクセスが拒否されました。"},
    {EPERM, "この操作は許可されていません。"},
    {EROFS, "読み取り専用のファイルシステムです。"},
    {ENOENT, "ファイルまたはフォルダが見つかりません。"},
    {ENOTDIR, "パスの途中にフォルダでないものがあります。"},
    {EISDIR, "フォルダです。"},
    {EIO, "入出力エラーが発生しました。"},
    {ENAMETOOLONG, "ファイル名が長すぎます。"},
    {ELOOP, "シンボリックリンクが多すぎます。"},
    {EBUSY, "ファイルが使用中です。"},
    {EMFILE, "開いているファイルが多すぎます。"},
    {EEXIST, "同じ名前のファイルがあります。"},
};

constexpr std::string_view kNotRegular = "not a regular file";

std::string JapaneseCause(std::string_view cause) {
    if (cause == kNotRegular) {
        return "通常のファイルではありません。";
    }
    for (const ErrorText& error : kErrors) {
        if (cause == std::strerror(error.number)) {
            return error.japanese;
        }
    }
    return std::string(cause);
}

}  // namespace

std::string JapaneseReason(const std::string& reason) {
    const std::string_view text = reason;
    for (const Operation& operation : kOperations) {
        if (text.substr(0, operation.english.size()) != operation.english) {
            continue;
        }
        // The path may hold ": " itself; the cause follows the last one.
        const std::size_t colon = text.rfind(": ");
        if (colon == std::string_view::npos || colon < operation.english.size()) {
            return reason;
        }
        return std::string(operation.japanese) + "：" + JapaneseCause(text.substr(colon + 2));
    }
    if (reason == "too many profiles") {
        return "設定の数が多すぎます。";
    }
    return reason;
}

}  // namespace vandrel::ui

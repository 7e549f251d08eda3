#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ui/SettingsReason.h"

namespace vandrel::ui::test {
namespace {

struct ReasonCase {
    std::string reason;
    std::string japanese;
};

TEST(SettingsReason, TheFileLayersReasonsReadInJapanese) {
    const std::string path = "/home/me/.config/vandrel/Vandrel.ini";
    const ReasonCase cases[] = {
        {"cannot write " + path + ": " + std::strerror(ENOSPC),
         "書き込めませんでした：ディスクの空き容量が足りません。"},
        {"cannot open " + path + ": " + std::strerror(EACCES),
         "開けませんでした：アクセスが拒否されました。"},
        {"cannot create a temporary file for " + path + ": " + std::strerror(EROFS),
         "一時ファイルを作成できませんでした：読み取り専用のファイルシステムです。"},
        {"cannot flush " + path + ": " + std::strerror(EIO),
         "ディスクに書き出せませんでした：入出力エラーが発生しました。"},
        {"cannot replace " + path + ": not a regular file",
         "置き換えられませんでした：通常のファイルではありません。"},
        // A path holding ": " itself: the cause is what follows the last one.
        {"cannot read /a: b/Vandrel.ini: " + std::string(std::strerror(ENOENT)),
         "読み込めませんでした：ファイルまたはフォルダが見つかりません。"},
        // An unknown cause keeps its text after the operation; an unknown reason stays whole.
        {"cannot write " + path + ": Something odd", "書き込めませんでした：Something odd"},
        {"too many profiles", "設定の数が多すぎます。"},
        {"the value of ToPath in [0] holds a line break",
         "the value of ToPath in [0] holds a line break"},
    };
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(JapaneseReason(c.reason), c.japanese) << c.reason;
    }
}

}  // namespace
}  // namespace vandrel::ui::test

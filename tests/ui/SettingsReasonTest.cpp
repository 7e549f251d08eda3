/*
 * Checks the sentence SettingsReason gives the settings box for a failure. Each row of a table
 * pairs an error text and a FileError with the expected result, and one loop compares them: a
 * native error code decides the wording, and without one the text is translated if it is a known
 * one or else returned unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/FileError.h"
#include "profiles/ProfileTexts.h"
#include "ui/SettingsReason.h"

namespace vandrel::ui::test {
namespace {

struct ReasonCase {
    std::string error;
    // Rows whose error concerns no file operation use a default FileError().
    FileError cause;
    std::string japanese;
};

TEST(SettingsReason, TheBoxNamesTheCauseInJapanese) {
    const std::string path = "/home/me/.config/vandrel/Vandrel.ini";
    const ReasonCase cases[] = {
        {"cannot write " + path, FileError(FileStep::Write, ENOSPC),
         "ディスクの空き容量が不足しています"},
        {"cannot open " + path, FileError(FileStep::Open, EACCES), "アクセスが拒否されました"},
        {"cannot create a temporary file for " + path, FileError(FileStep::Open, EROFS),
         "書き込みが禁止されたディスクです"},
        {"cannot flush " + path, FileError(FileStep::Flush, EIO),
         "ディスクの読み書きでエラーが発生しました"},
        {"cannot read " + path, FileError(FileStep::Read, ENOENT),
         "ファイルまたはフォルダが見つかりません"},
        {"cannot replace " + path + ": not a regular file", FileError(FileStep::Refused, 0),
         "通常のファイルではありません。"},
        // Without a native code the store's own reason stays as it is.
        {"cannot write " + path + ": Something odd", FileError(FileStep::Write, 0),
         "cannot write " + path + ": Something odd"},
        {texts::kTooManyProfiles, FileError(), "設定の数が多すぎます。"},
        {"the value of ToPath in [0] holds a line break", FileError(),
         "the value of ToPath in [0] holds a line break"},
    };
    for (const ReasonCase& c : cases) {
        // The error text is printed on a mismatch to show which row failed.
        EXPECT_EQ(SettingsReason(c.error, c.cause), c.japanese) << c.error;
    }
}

}  // namespace
}  // namespace vandrel::ui::test

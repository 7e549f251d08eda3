/*
 * Checks how a failed file step and its errno turn into an error value and into text. Hand-built
 * FileError values go through ErrorReason and ErrorCodeName, including values that carry no code.
 * The last test makes a real call fail and captures errno with FileError::Last.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/ErrorText.h"

namespace vandrel {
namespace {

struct ReasonCase {
    int code;
    const char* reason;
};

// The common causes in Japanese with the code's name; others in the system's words.
TEST(ErrorText, CommonCodesReadInJapaneseWithTheirNames) {
    const ReasonCase cases[] = {
        {ENOSPC, "ディスクの空き容量が不足しています (ENOSPC)"},
        {EDQUOT, "ディスクの空き容量が不足しています (EDQUOT)"},
        {EACCES, "アクセスが拒否されました (EACCES)"},
        {EPERM, "アクセスが拒否されました (EPERM)"},
        {EBUSY, "ほかのプログラムが使用中です (EBUSY)"},
        {ETXTBSY, "ほかのプログラムが使用中です (ETXTBSY)"},
        {ENOENT, "ファイルまたはフォルダが見つかりません (ENOENT)"},
        {EROFS, "書き込みが禁止されたディスクです (EROFS)"},
        {ENAMETOOLONG, "名前またはパスが長すぎます (ENAMETOOLONG)"},
        {EIO, "ディスクの読み書きでエラーが発生しました (EIO)"},
        {ENOTCONN, "ネットワークの接続が失われました (ENOTCONN)"},
    };
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(ErrorReason(FileError(FileStep::Write, static_cast<std::uint32_t>(c.code))),
                  c.reason);
    }
    // EXDEV is not in the table above, so its text comes from strerror; the expected string is
    // built from the same call because its wording depends on the C library.
    EXPECT_EQ(ErrorReason(FileError(FileStep::Rename, EXDEV)),
              std::string(std::strerror(EXDEV)) + " (EXDEV)");
    // 4000 has no name, so the digits stand in for it.
    EXPECT_EQ(ErrorCodeName(FileError(FileStep::Open, 4000)), "4000");
}

TEST(ErrorText, NothingToSayForSuccessOrARefusalWithoutCode) {
    EXPECT_EQ(ErrorReason(FileError()), "");
    EXPECT_EQ(ErrorReason(FileError(FileStep::Refused, 0)), "");
    EXPECT_TRUE(FileError().ok());
    // A code of 0 alone does not mean success: the Refused step makes it a failure.
    EXPECT_FALSE(FileError(FileStep::Refused, 0).ok());
}

// The last error of the failing call is what the value keeps.
TEST(ErrorText, LastTakesTheFailingCallsCode) {
    ASSERT_NE(unlink("/nonexistent-folder-of-vandrel/x"), 0);
    // Must directly follow the failing call, since another call could overwrite errno.
    const FileError error = FileError::Last(FileStep::Delete);
    EXPECT_EQ(error.step(), FileStep::Delete);
    EXPECT_EQ(error.code(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_FALSE(error);
}

}  // namespace
}  // namespace vandrel

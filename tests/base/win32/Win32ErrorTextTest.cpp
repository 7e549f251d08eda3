/*
 * Checks how Win32 error codes turn into text and into error values. The first test compares fixed
 * Japanese reasons for common codes, then looks at the shape of the text for a code outside that
 * table. The second plants a last error and reads it back through FileError::Last.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/ErrorText.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

struct ReasonCase {
    DWORD code;
    const char* reason;
};

// The common causes in Japanese with the code's name; others in the system's words.
TEST(ErrorText, CommonWin32CodesReadInJapaneseWithTheirNames) {
    const ReasonCase cases[] = {
        {ERROR_DISK_FULL, "ディスクの空き容量が不足しています (ERROR_DISK_FULL)"},
        {ERROR_HANDLE_DISK_FULL, "ディスクの空き容量が不足しています (ERROR_HANDLE_DISK_FULL)"},
        {ERROR_ACCESS_DENIED, "アクセスが拒否されました (ERROR_ACCESS_DENIED)"},
        {ERROR_SHARING_VIOLATION, "ほかのプログラムが使用中です (ERROR_SHARING_VIOLATION)"},
        {ERROR_LOCK_VIOLATION, "ほかのプログラムが使用中です (ERROR_LOCK_VIOLATION)"},
        {ERROR_FILE_NOT_FOUND, "ファイルまたはフォルダが見つかりません (ERROR_FILE_NOT_FOUND)"},
        {ERROR_WRITE_PROTECT, "書き込みが禁止されたディスクです (ERROR_WRITE_PROTECT)"},
        {ERROR_FILENAME_EXCED_RANGE, "名前またはパスが長すぎます (ERROR_FILENAME_EXCED_RANGE)"},
        {ERROR_NETNAME_DELETED, "ネットワークの接続が失われました (ERROR_NETNAME_DELETED)"},
    };
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(ErrorReason(FileError(FileStep::Write, c.code)), c.reason);
    }
    // Another code: the system's message, without its line break, and the code's name.
    const std::string other = ErrorReason(FileError(FileStep::Delete, ERROR_DIR_NOT_EMPTY));
    // The system's message depends on the language of Windows, so just the ending, the missing
    // line break and the length are checked.
    EXPECT_TRUE(other.ends_with(" (ERROR_DIR_NOT_EMPTY)")) << other;
    EXPECT_EQ(other.find('\n'), std::string::npos) << other;
    // Longer than the bare suffix means that a message really stands before the name.
    EXPECT_GT(other.size(), std::string(" (ERROR_DIR_NOT_EMPTY)").size()) << other;
}

TEST(ErrorText, LastTakesTheWin32Error) {
    // Planting the code replaces a failing call; nothing may run between this line and Last, as it
    // could change the thread's last error.
    SetLastError(ERROR_SHARING_VIOLATION);
    const FileError error = FileError::Last(FileStep::Open);
    EXPECT_EQ(error.step(), FileStep::Open);
    EXPECT_EQ(error.code(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace vandrel

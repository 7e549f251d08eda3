#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SpoolFile.h"
#include "base/win32/Windows.h"

namespace vandrel {
namespace {

// The names of the spool files in %TEMP%.
std::vector<std::wstring> SpoolFilesInTemp() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::vector<std::wstring> names;
    if (length == 0 || length > MAX_PATH) {
        return names;
    }
    const std::wstring pattern = std::wstring(folder) + L"vdr*.tmp";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(std::wstring(folder) + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// While the file is open nobody else can open it, and once it is closed it is gone.
TEST(Win32SpoolFile, IsOpenToNoOneElseAndGoneAfterwards) {
    const std::vector<std::wstring> before = SpoolFilesInTemp();
    {
        SpoolFile spool;
        ASSERT_TRUE(spool.Open());
        std::uint64_t at = 0;
        ASSERT_TRUE(spool.Append("plan", 4, at));
        const std::vector<std::wstring> during = SpoolFilesInTemp();
        ASSERT_EQ(during.size(), before.size() + 1);
        for (const std::wstring& name : during) {
            HANDLE other = CreateFileW(name.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(other, INVALID_HANDLE_VALUE);
            if (other != INVALID_HANDLE_VALUE) {
                CloseHandle(other);
            }
        }
    }
    EXPECT_EQ(SpoolFilesInTemp().size(), before.size());
}

}  // namespace
}  // namespace vandrel

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/SpoolFile.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

// %TMP% for the scope of a test (GetTempPathW reads it first), so that the spool files of
// tests running beside this one land elsewhere.
class ScopedTemporaryFolder {
  public:
    explicit ScopedTemporaryFolder(const std::wstring& folder) {
        wchar_t before[MAX_PATH + 1];
        const DWORD length = GetEnvironmentVariableW(L"TMP", before, MAX_PATH + 1);
        if (length > 0 && length <= MAX_PATH) {
            before_ = before;
            had_ = true;
        }
        SetEnvironmentVariableW(L"TMP", folder.c_str());
    }
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;
    ~ScopedTemporaryFolder() { SetEnvironmentVariableW(L"TMP", had_ ? before_.c_str() : nullptr); }

  private:
    std::wstring before_;
    bool had_ = false;
};

// The names of the entries of `folder`.
std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(folder + L"\\" + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// While the file is open nobody else can open it, and once it is closed it is gone.
TEST(Win32SpoolFile, IsOpenToNoOneElseAndGoneAfterwards) {
    TempTree tree;
    const std::wstring folder = win32::Widen(tree.Dir("tmp"));
    const ScopedTemporaryFolder scoped(folder);
    {
        SpoolFile spool;
        ASSERT_TRUE(spool.Open());
        std::uint64_t at = 0;
        ASSERT_TRUE(spool.Append("plan", 4, at));
        const std::vector<std::wstring> during = Entries(folder);
        ASSERT_EQ(during.size(), 1u);
        HANDLE other = CreateFileW(during.front().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        }
    }
    // Wine's server may finish the deletion a moment after the handle is closed.
    for (int wait = 0; wait < 100 && !Entries(folder).empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Entries(folder).empty());
}

}  // namespace
}  // namespace vandrel

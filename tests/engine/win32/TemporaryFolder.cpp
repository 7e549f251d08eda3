/*
 * Gives tests a real scratch folder and plain file helpers built on the wide Windows API. The
 * constructor makes a uniquely named folder under the system's temporary path, and the destructor
 * passes its long-path form to a depth-first removal. The free helpers convert their UTF-8 path
 * with win32::NativePath at each call. Failed writes and changes are raised as gtest failures,
 * while ReadFile and the attribute queries return a marker value that the test can compare.
 */
#include "tests/engine/win32/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel::testing {
namespace {

// Works depth first, because RemoveDirectoryW refuses a folder that still has entries. Delete
// results are ignored, so a file that is still open stays behind, together with the folders above
// it.
void RemoveAll(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // DeleteFileW fails on a read-only file, so the bit is cleared before any removal.
    SetFileAttributesW(path.c_str(),
                       FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(path.c_str());
        return;
    }
    // A junction or directory link is removed as an entry and not entered, so the contents of its
    // target survive.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // The names are collected and the search closed before anything is deleted, so that
            // neither the enumeration nor the open handle gets in the way of the removal.
            std::vector<std::wstring> names;
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") {
                    names.push_back(name);
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
            for (const std::wstring& name : names) {
                RemoveAll(path + L"\\" + name);
            }
        }
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring Long(const std::string& path) {
    return win32::NativePath(path);
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
    // The process id separates test programs running side by side; the counter separates folders
    // made within the same tick.
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, length);
    while (!base.empty() && base.back() == L'\\') {
        base.pop_back();
    }
    path_ = win32::Narrow(base) + "\\vandrel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64()) + "-" + std::to_string(counter++);
    // A constructor cannot use the ASSERT macros, which return from the function, so the failure
    // is recorded and the test runs on.
    if (!CreateDirectoryW(win32::Widen(path_).c_str(), nullptr)) {
        ADD_FAILURE() << "cannot create " << path_;
    }
}

// The long-path form reaches entries of any depth.
TemporaryFolder::~TemporaryFolder() {
    RemoveAll(L"\\\\?\\" + win32::Widen(path_));
}

void WriteFile(const std::string& path, const std::string& content) {
    // CREATE_ALWAYS empties an existing file, but is refused when that file is read-only, hidden
    // or system; callers reset the attributes first.
    const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    // Closed before the check, since a failed assertion returns at once and would leave the file
    // open.
    CloseHandle(file);
    ASSERT_TRUE(ok && written == content.size()) << path;
}

std::string ReadFile(const std::string& path) {
    const HANDLE file =
        CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Stands for every failed open, not just an absent file.
        return "<missing>";
    }
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        content.append(buffer, got);
    }
    CloseHandle(file);
    return content;
}

void MakeDirectory(const std::string& path) {
    ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr)) << path;
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t Attributes(const std::string& path) {
    return GetFileAttributesW(Long(path).c_str());
}

void SetAttributes(const std::string& path, std::uint32_t attributes) {
    ASSERT_TRUE(SetFileAttributesW(Long(path).c_str(), attributes)) << path;
}

}  // namespace vandrel::testing

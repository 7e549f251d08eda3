// The version resource of Vandrel.exe, read through the API the file's Properties dialog uses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "VandrelVersion.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "ui/Templates.h"

namespace vandrel {
namespace {

// Vandrel.exe as built, or the file named by VANDREL_EXE (the packaging check passes the one
// unpacked from the zip).
std::wstring ProgramPath() {
    // A variable that is set but empty counts as unset.
    const wchar_t* given = _wgetenv(L"VANDREL_EXE");
    if (given != nullptr && given[0] != L'\0') {
        return given;
    }
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring test(self, length);
    // Keeps the folder of the running test with its final backslash and appends the program's path
    // as seen from there.
    return test.substr(0, test.find_last_of(L'\\') + 1) + win32::Widen(VANDREL_PROGRAM_FROM_TESTS);
}

// VANDREL_VERSION as the four numbers of a version resource, missing ones 0.
std::vector<unsigned> VersionNumbers() {
    std::vector<unsigned> numbers;
    std::istringstream text(VANDREL_VERSION);
    std::string part;
    while (std::getline(text, part, '.')) {
        // stoul throws on a part that does not begin with a number.
        numbers.push_back(static_cast<unsigned>(std::stoul(part)));
    }
    // A version "1.2" gives 1, 2, 0, 0; parts past the fourth are dropped.
    numbers.resize(4, 0);
    return numbers;
}

// Loads the resource afresh for each test; a program without one fails in SetUp, before the test
// body runs.
class VersionResource : public testing::Test {
  protected:
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
        ASSERT_NE(size, 0u) << win32::Narrow(path_) << " has no version resource";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, data_.data()));
    }

    // A text of the string table that the resource's first translation names.
    std::string Text(const wchar_t* name) {
        WORD* translation = nullptr;
        UINT length = 0;
        // The length counts bytes here, so one language and code page pair needs 4.
        if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translation), &length) ||
            length < 2 * sizeof(WORD)) {
            return "(no translation)";
        }
        wchar_t block[64];
        // The prefix takes 16 characters, the hex digits 8 and the backslash 1, which leaves 38 of
        // the 64 for the name and 1 for the terminator.
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                 name);
        wchar_t* value = nullptr;
        // The value found lies inside data_ and is not a copy; Narrow turns it into a string of
        // its own.
        if (!VerQueryValueW(data_.data(), block, reinterpret_cast<void**>(&value), &length) ||
            length == 0) {
            return "(missing)";
        }
        return win32::Narrow(std::wstring(value));
    }

    const std::wstring path_ = ProgramPath();
    // Pointers from VerQueryValueW point into this buffer, so it must not be resized while one is
    // in use.
    std::vector<unsigned char> data_;
};

TEST_F(VersionResource, NumbersAreTheProgramsVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    const std::vector<unsigned> expected = VersionNumbers();
    // Each 32-bit value packs two numbers, the first in the high word: 1.2 is 0x00010002.
    for (const DWORD ms : {fixed->dwFileVersionMS, fixed->dwProductVersionMS}) {
        EXPECT_EQ(HIWORD(ms), expected[0]);
        EXPECT_EQ(LOWORD(ms), expected[1]);
    }
    for (const DWORD ls : {fixed->dwFileVersionLS, fixed->dwProductVersionLS}) {
        EXPECT_EQ(HIWORD(ls), expected[2]);
        EXPECT_EQ(LOWORD(ls), expected[3]);
    }
}

TEST_F(VersionResource, TextsNameTheProgramAsItsAboutBoxDoes) {
    EXPECT_EQ(Text(L"ProductName"), "Vandrel");
    EXPECT_EQ(Text(L"FileDescription"), "ミラーリングツール");
    EXPECT_EQ(Text(L"FileVersion"), VANDREL_VERSION);
    EXPECT_EQ(Text(L"ProductVersion"), VANDREL_VERSION);
    EXPECT_EQ(Text(L"OriginalFilename"), "Vandrel.exe");
    const ui::DialogTemplate& about = ui::AboutTemplate();
    // Relies on the order of the template's controls: the title is at index 1 and the notice at
    // index 2.
    const std::string title = about.controls[1].text;
    const std::string notice = about.controls[2].text;
    EXPECT_TRUE(title.ends_with(std::string("Ver. ") + Text(L"ProductVersion"))) << title;
    EXPECT_EQ(Text(L"LegalCopyright"), notice);
    // The company is the holder the notice names.
    const std::string company = Text(L"CompanyName");
    EXPECT_EQ(company, "Vandrel 開発者");
    // The leading space makes the company a whole word at the end, not the tail of a longer one.
    EXPECT_TRUE(notice.ends_with(" " + company)) << notice;
}

}  // namespace
}  // namespace vandrel

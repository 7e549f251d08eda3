// Vandrel.ini and Report.txt as Windows stores them: the ANSI code page (CP932 on the Japanese
// Windows these tests run as) when every character fits, else UTF-8 with a BOM; and the
// program's standard output as UTF-8 when it is redirected.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/FileIo.h"
#include "base/StoredTextFile.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "profiles/ProfileStore.h"
#include "report/ReportWriter.h"
#include "tests/engine/win32/TemporaryFolder.h"

namespace vandrel {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

constexpr char kBom[] = "\xEF\xBB\xBF";
// 設定 in CP932.
constexpr char kSettingsCp932[] = "\x90\xDD\x92\xE8";
// 한 (Hangul) has no place in CP932.
constexpr char kHangul[] = "한";

class StoredTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GetACP() != 932) {
            GTEST_SKIP() << "needs the Japanese ANSI code page 932 (scripts/wine.sh sets it)";
        }
    }
    TemporaryFolder folder_;
};

struct DecodeCase {
    const char* name;
    std::string stored;
    std::string text;
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
};

class Decoding : public StoredTextTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Decoding, ReadsBomAndValidUtf8AsUtf8AndAnythingElseInTheCodePage) {
    EXPECT_EQ(DecodeStoredText(GetParam().stored), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Decoding,
    ::testing::Values(DecodeCase{"Bom", std::string(kBom) + "名前=設定", "名前=設定"},
                      DecodeCase{"Utf8", "名前=設定", "名前=設定"},
                      DecodeCase{"Ascii", "Number=2\r\n", "Number=2\r\n"},
                      DecodeCase{"ShiftJis", std::string("Name=") + kSettingsCp932, "Name=設定"},
                      // 表 and ソ end in byte 0x5C, the backslash of ASCII.
                      DecodeCase{"ShiftJisTrailBackslash", "C:\\\x95\x5C\\\x83\x5C", "C:\\表\\ソ"},
                      DecodeCase{"Empty", "", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StoredTextTest, WritesTheCodePageWhenEverythingFitsElseUtf8WithBom) {
    EXPECT_EQ(EncodeStoredText("Name=設定"), std::string("Name=") + kSettingsCp932);
    EXPECT_EQ(EncodeStoredText("C:\\表"), "C:\\\x95\x5C");
    EXPECT_EQ(EncodeStoredText("plain"), "plain");
    // No best-fit substitute: é would silently become e in CP932.
    EXPECT_EQ(EncodeStoredText("Café"), std::string(kBom) + "Café");
    EXPECT_EQ(EncodeStoredText(std::string("設定") + kHangul),
              std::string(kBom) + "設定" + kHangul);
    for (const char* text : {"設定 ”A”　を", "ﾊﾞｰｼﾞｮﾝ", "Café 설정"}) {
        EXPECT_EQ(DecodeStoredText(EncodeStoredText(text)), text);
    }
}

TEST_F(StoredTextTest, AReportStaysInTheCodePageUntilAPieceDoesNotFit) {
    const std::string path = folder_ / "Report.txt";
    StoredTextFile file;
    ASSERT_TRUE(file.Open(path, true));
    ASSERT_TRUE(file.Write("Copy : C:\\設定\r\n"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), std::string("Copy : C:\\") + kSettingsCp932 + "\r\n");

    ASSERT_TRUE(file.Open(path, false));
    ASSERT_TRUE(file.Write("Copy : C:\\"));
    ASSERT_TRUE(file.Write(kHangul));
    ASSERT_TRUE(file.Write("\r\n"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path),
              std::string(kBom) + "Copy : C:\\設定\r\nCopy : C:\\" + kHangul + "\r\n");

    // Once UTF-8, appending goes on in UTF-8.
    ASSERT_TRUE(file.Open(path, false));
    ASSERT_TRUE(file.Write("設定"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path),
              std::string(kBom) + "Copy : C:\\設定\r\nCopy : C:\\" + kHangul + "\r\n設定");

    // Overwriting starts afresh in the code page.
    ASSERT_TRUE(file.Open(path, true));
    ASSERT_TRUE(file.Write("設定"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), kSettingsCp932);
}

TEST_F(StoredTextTest, AppendingToAShiftJisReportOfAnEarlierVersionKeepsShiftJis) {
    const std::string path = folder_ / "Report.txt";
    const std::string earlier = std::string("\r\n=====") + kSettingsCp932 + "=====\r\n\r\n\r\n";
    WriteFile(path, earlier);
    ReportWriter report;
    ASSERT_TRUE(report.Open(path, ReportMode::Append));
    report.WriteReport("Delete : D:\\設定", true);
    EXPECT_TRUE(report.Close());
    EXPECT_EQ(ReadFile(path), earlier + "Delete : D:\\" + kSettingsCp932 + "\r\n");
}

TEST_F(StoredTextTest, AReportThatCannotBeOpenedIsNeverWritten) {
    const std::string path = folder_ / "Report.txt";
    WriteFile(path, "held");
    // Another program holds it open for writing.
    const HANDLE holder = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ReportWriter report;
    EXPECT_FALSE(report.Open(path, ReportMode::Append));
    EXPECT_FALSE(report.Open(path, ReportMode::Overwrite));
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(path), "held");
}

// A Vandrel.ini written by an earlier version in Shift-JIS loads unchanged, and saving keeps it
// in the code page with every line it did not own.
TEST_F(StoredTextTest, AShiftJisSettingsFileLoadsAndIsSavedInShiftJis) {
    const std::string path = folder_ / "Vandrel.ini";
    // 日次 / 表示 / ソフト / 保存先 in CP932; 表 and ソ end in 0x5C.
    const std::string earlier =
        std::string("[Window]\r\nPos=1\r\n[Profile]\r\nNumber=1\r\n[0]\r\n") +
        "ProfileName=\x93\xFA\x8E\x9F\r\n" +
        "FromPath=C:\\\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67\r\n" +
        "ToPath=D:\\\x95\xDB\x91\xB6\x90\xE6\r\n" +
        "ChrBigSmall=0\r\nFileSize=1\r\nSubDir=0\r\nReportFile=2\r\n";
    WriteFile(path, earlier);
    const ProfileStore store(path);
    ProfileList profiles;
    store.LoadProfiles(profiles);
    ASSERT_EQ(profiles.Count(), 1u);
    const MirrorProfile& loaded = *profiles.ElementAt(0);
    EXPECT_EQ(loaded.name, "日次");
    EXPECT_EQ(loaded.source, "C:\\表示\\ソフト");
    EXPECT_EQ(loaded.destination, "D:\\保存先");
    EXPECT_EQ(loaded.compareSize, 1);
    EXPECT_EQ(loaded.reportMode, 2);

    std::string error;
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    const std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("[Window]\r\nPos=1\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ProfileName=\x93\xFA\x8E\x9F\r\n"), std::string::npos) << saved;
    EXPECT_FALSE(saved.starts_with(kBom));

    // A name the code page cannot hold turns the file into UTF-8 with a BOM, losing nothing.
    MirrorProfile wider = loaded;
    wider.name = std::string("설정 ") + "日次";
    profiles.AddTail(wider);
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    EXPECT_TRUE(ReadFile(path).starts_with(kBom));
    ProfileList again;
    store.LoadProfiles(again);
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again.ElementAt(0)->source, "C:\\表示\\ソフト");
    EXPECT_EQ(again.ElementAt(1)->name, wider.name);
}

// Vandrel.exe --mirror with its output redirected to a file, as a script would run it: UTF-8
// on standard output, whatever the console's code page, and the exit status of the run.
TEST_F(StoredTextTest, TheProgramWritesUtf8ToARedirectedStandardOutput) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L'\\') + 1) +
              win32::Widen(VANDREL_PROGRAM_FROM_TESTS);

    const std::string source = folder_ / "転送元";
    const std::string destination = folder_ / "転送先";
    testing::MakeDirectory(source);
    testing::MakeDirectory(destination);
    WriteFile(source + "\\" + kHangul + ".txt", "x");
    const std::string output = folder_ / "out.txt";
    const std::string errors = folder_ / "err.txt";

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW(win32::Widen(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE err = CreateFileW(win32::Widen(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\" --mirror \"" + win32::Widen(source) +
                               L"\" \"" + win32::Widen(destination) + L"\" --report none";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(out);
    CloseHandle(err);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 99;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ReadFile(output), "Copy : " + source + "\\" + kHangul +
                                    ".txt\nミラーリング終了。\nエラーはありませんでした。\n");
    EXPECT_EQ(ReadFile(errors), "");
    EXPECT_EQ(ReadFile(destination + "\\" + kHangul + ".txt"), "x");
}

}  // namespace
}  // namespace vandrel

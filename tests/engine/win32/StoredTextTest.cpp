// Vandrel.ini and Report.txt as Windows stores them: the ANSI code page (CP932 on the Japanese
// Windows these tests run as) when every character fits, else UTF-8 with a BOM; a settings
// file found in UTF-16LE or UTF-8 is saved as it was; and the program's standard output as
// UTF-8 when it is redirected.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/ErrorText.h"
#include "base/FileIo.h"
#include "base/StoredTextFile.h"
#include "base/win32/AnsiCodePage.h"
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

// Notepad's "Unicode": a BOM, then UTF-16 little-endian.
std::string Utf16LeFile(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
}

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

TEST_P(Decoding, ReadsBomAndLongUtf8AsUtf8AndAnythingElseInTheCodePage) {
    EXPECT_EQ(DecodeStoredText(GetParam().stored), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Decoding,
    ::testing::Values(
        DecodeCase{"Bom", std::string(kBom) + "名前=設定", "名前=設定"},
        DecodeCase{"Utf8", "名前=設定", "名前=設定"},
        DecodeCase{"Ascii", "Number=2\r\n", "Number=2\r\n"},
        DecodeCase{"ShiftJis", std::string("Name=") + kSettingsCp932, "Name=設定"},
        // 表 and ソ end in byte 0x5C, the backslash of ASCII.
        DecodeCase{"ShiftJisTrailBackslash", "C:\\\x95\x5C\\\x83\x5C", "C:\\表\\ソ"},
        DecodeCase{"Empty", "", ""},
        // ﾏｲﾃｽ in CP932 is also valid two-byte UTF-8 (ϲý): the code page wins
        // unless a character of three or more bytes shows it is UTF-8.
        DecodeCase{"HalfWidthKatakana", "ProfileName=\xCF\xB2\xC3\xBD", "ProfileName=ﾏｲﾃｽ"},
        DecodeCase{"HalfWidthKatakanaInUtf8", "ﾏｲﾃｽ", "ﾏｲﾃｽ"},
        // Ё is D0 81: valid UTF-8, while CP932 ends on an unfinished 0x81.
        DecodeCase{"TwoByteUtf8ThatIsNoCp932", "Name=Ё", "Name=Ё"},
        DecodeCase{"Utf16Le", Utf16LeFile(L"名前=設定\r\n"), "名前=設定\r\n"},
        // 😀 as a surrogate pair; an odd last byte holds no character.
        DecodeCase{"Utf16LeOutsideTheCodePage", Utf16LeFile(L"A=\U0001F600") + "x", "A=😀"},
        DecodeCase{"Utf16LeEmpty", "\xFF\xFE", ""}),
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
    // A kanji led by E0 and a half-width katakana: in CP932 also a three-byte UTF-8 character,
    // so it would read back as something else; it is written as UTF-8 with a BOM.
    const std::string ambiguous = win32::Narrow(win32::DecodeAnsi("\xE0\xA1\xA1"));
    ASSERT_EQ(ambiguous.size(), 6u);  // two characters of three bytes each in UTF-8
    EXPECT_EQ(EncodeStoredText(ambiguous), std::string(kBom) + ambiguous);
    EXPECT_EQ(DecodeStoredText(EncodeStoredText(ambiguous)), ambiguous);
}

TEST_F(StoredTextTest, EachFormIsWrittenAsItWasRead) {
    struct Case {
        const char* what;
        std::string stored;
        TextForm form;
        std::string text;
    };
    const Case cases[] = {
        {"UTF-16LE", Utf16LeFile(L"A=設定\r\n"), TextForm::Utf16LeWithBom, "A=設定\r\n"},
        {"UTF-8 with a BOM", std::string(kBom) + "A=設定", TextForm::Utf8WithBom, "A=設定"},
        {"UTF-8", "A=設定", TextForm::Utf8, "A=設定"},
        {"CP932", std::string("A=") + kSettingsCp932, TextForm::Native, "A=設定"},
        {"ASCII", "A=1\r\n", TextForm::Native, "A=1\r\n"},
        {"nothing", "", TextForm::Native, ""},
    };
    for (const Case& c : cases) {
        TextForm form = TextForm::Native;
        EXPECT_EQ(DecodeStoredText(c.stored, form), c.text) << c.what;
        EXPECT_EQ(form, c.form) << c.what;
        EXPECT_EQ(EncodeStoredText(c.text, form), c.stored) << c.what;
    }
    // UTF-8 without a BOM that would read back as the code page (two-byte characters alone:
    // Café's C3 A9 is ﾃｩ in CP932) keeps its meaning with a BOM.
    EXPECT_EQ(EncodeStoredText("A=Café", TextForm::Utf8), std::string(kBom) + "A=Café");
    EXPECT_EQ(EncodeStoredText("A=😀", TextForm::Utf8), "A=😀");
    EXPECT_EQ(EncodeStoredText("A=😀", TextForm::Utf16LeWithBom), Utf16LeFile(L"A=\U0001F600"));
}

// How each form holds a text, as a test tells it independently of the code under test.
std::string AsUtf16Le(const std::string& text) {
    return Utf16LeFile(win32::Widen(text));
}
std::string AsUtf8WithBom(const std::string& text) {
    return kBom + text;
}
std::string AsUtf8(const std::string& text) {
    return text;
}
std::string AsCp932(const std::string& text) {
    std::string encoded;
    EXPECT_TRUE(win32::EncodeAnsi(win32::Widen(text), encoded)) << text;
    return encoded;
}

struct SettingsFormCase {
    const char* name;
    std::string (*before)(const std::string&);  // the form of the file as it is found
    std::string added;                          // the name of a profile saved into it
    std::string (*after)(const std::string&);   // the form it is saved in
    friend void PrintTo(const SettingsFormCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsForm : public StoredTextTest,
                     public ::testing::WithParamInterface<SettingsFormCase> {};

// Vandrel.ini as Notepad saves it in each of its encodings: every profile loads, and saving
// keeps the file's form with every line it does not own.
TEST_P(SettingsForm, LoadsAndIsSavedInTheFormItHad) {
    const SettingsFormCase& c = GetParam();
    const std::string path = folder_ / "Vandrel.ini";
    const std::string text =
        "[Window]\r\nPos=1\r\n[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=日次\r\n"
        "FromPath=C:\\表示\\ソフト\r\nToPath=D:\\保存先\r\nChrBigSmall=0\r\nFileSize=1\r\n"
        "SubDir=0\r\nReportFile=2\r\n";
    WriteFile(path, c.before(text));
    const ProfileStore store(path);
    ProfileList profiles;
    std::string error;
    ASSERT_TRUE(store.LoadProfiles(profiles, error)) << error;
    ASSERT_EQ(profiles.Count(), 1u);
    EXPECT_EQ(profiles.ElementAt(0)->name, "日次");
    EXPECT_EQ(profiles.ElementAt(0)->source, "C:\\表示\\ソフト");
    EXPECT_EQ(profiles.ElementAt(0)->reportMode, 2);

    MirrorProfile added = *profiles.ElementAt(0);
    added.name = c.added;
    profiles.AddTail(added);
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    const std::string saved = ReadFile(path);
    const std::string savedText = text + "[1]\r\nProfileName=" + c.added +
                                  "\r\nFromPath=C:\\表示\\ソフト\r\nToPath=D:\\保存先\r\n"
                                  "ChrBigSmall=0\r\nFileSize=1\r\nSubDir=0\r\nReportFile=2\r\n";
    EXPECT_EQ(saved, c.after(std::string(savedText).replace(text.find("Number=1"), 8, "Number=2")));

    ProfileList again;
    ASSERT_TRUE(store.LoadProfiles(again, error)) << error;
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again.ElementAt(0)->name, "日次");
    EXPECT_EQ(again.ElementAt(1)->name, c.added);
    EXPECT_EQ(again.ElementAt(1)->destination, "D:\\保存先");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsForm,
    ::testing::Values(SettingsFormCase{"Utf16Le", AsUtf16Le, "週次", AsUtf16Le},
                      SettingsFormCase{"Utf16LeOutsideTheCodePage", AsUtf16Le, "😀𠮷", AsUtf16Le},
                      SettingsFormCase{"Utf8WithBom", AsUtf8WithBom, "週次", AsUtf8WithBom},
                      SettingsFormCase{"Utf8WithBomOutsideTheCodePage", AsUtf8WithBom, "😀",
                                       AsUtf8WithBom},
                      SettingsFormCase{"Utf8", AsUtf8, "週次", AsUtf8},
                      SettingsFormCase{"Utf8OutsideTheCodePage", AsUtf8, "😀", AsUtf8},
                      SettingsFormCase{"Cp932", AsCp932, "週次", AsCp932},
                      // As before: a name the code page cannot hold turns it into UTF-8 with a BOM.
                      SettingsFormCase{"Cp932OutsideTheCodePage", AsCp932, "😀", AsUtf8WithBom}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StoredTextTest, AReportStaysInTheCodePageUntilAPieceDoesNotFit) {
    const std::string path = folder_ / "Report.txt";
    StoredTextFile file;
    ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Truncate));
    ASSERT_TRUE(file.Write("Copy : C:\\設定\r\n"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path), std::string("Copy : C:\\") + kSettingsCp932 + "\r\n");

    ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Keep));
    ASSERT_TRUE(file.Write("Copy : C:\\"));
    ASSERT_TRUE(file.Write(kHangul));
    ASSERT_TRUE(file.Write("\r\n"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path),
              std::string(kBom) + "Copy : C:\\設定\r\nCopy : C:\\" + kHangul + "\r\n");

    // Once UTF-8, appending goes on in UTF-8.
    ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Keep));
    ASSERT_TRUE(file.Write("設定"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(path),
              std::string(kBom) + "Copy : C:\\設定\r\nCopy : C:\\" + kHangul + "\r\n設定");

    // Overwriting starts afresh in the code page.
    ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Truncate));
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
    report.WriteReport("Delete : D:\\設定", LineEnd::With);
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

struct ProgramResult {
    DWORD status = 99;
    std::string out;
    std::string err;
};

// Runs Vandrel.exe with `arguments`, its standard output and error redirected to files in
// `folder`, as a script would run it.
ProgramResult RunProgram(const TemporaryFolder& folder, const std::wstring& arguments) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L'\\') + 1) +
              win32::Widen(VANDREL_PROGRAM_FROM_TESTS);
    const std::string output = folder / "out.txt";
    const std::string errors = folder / "err.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW(win32::Widen(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE err = CreateFileW(win32::Widen(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ProgramResult result;
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create the output files";
        return result;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process) != 0;
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        ADD_FAILURE() << "cannot start the program: " << GetLastError();
        return result;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    result.out = ReadFile(output);
    result.err = ReadFile(errors);
    return result;
}

// Vandrel.exe --mirror with its output redirected to a file: UTF-8 on standard output,
// whatever the console's code page, and the exit status of the run.
TEST_F(StoredTextTest, TheProgramWritesUtf8ToARedirectedStandardOutput) {
    const std::string source = folder_ / "転送元";
    const std::string destination = folder_ / "転送先";
    testing::MakeDirectory(source);
    testing::MakeDirectory(destination);
    WriteFile(source + "\\" + kHangul + ".txt", "x");
    const ProgramResult result =
        RunProgram(folder_, L"--mirror \"" + win32::Widen(source) + L"\" \"" +
                                win32::Widen(destination) + L"\" --report none");
    EXPECT_EQ(result.status, 0u);
    // The counts line ends with the time the run took.
    const std::string expected = "Copy : " + source + "\\" + kHangul +
                                 ".txt\nミラーリング終了。\nエラーはありませんでした。\n" +
                                 "コピー 1 個 (1 B)、フォルダ作成 0 個、削除 0 個、所要時間 ";
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    EXPECT_TRUE(result.out.ends_with("秒\n")) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(destination + "\\" + kHangul + ".txt"), "x");
}

// A file another program holds open without sharing its deletion stays, and the terminal says
// why below the failure's line, which stays as the report has it.
TEST_F(StoredTextTest, TheProgramSaysWhyAFileHeldOpenWasNotDeleted) {
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    testing::MakeDirectory(source);
    testing::MakeDirectory(destination);
    WriteFile(source + "\\new.txt", "n");
    WriteFile(destination + "\\held.txt", "h");
    const HANDLE holder =
        CreateFileW(win32::Widen(destination + "\\held.txt").c_str(), GENERIC_READ, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const ProgramResult result =
        RunProgram(folder_, L"--mirror \"" + win32::Widen(source) + L"\" \"" +
                                win32::Widen(destination) + L"\" --report none");
    CloseHandle(holder);
    EXPECT_EQ(result.status, 1u);
    EXPECT_NE(result.out.find("Delete : " + destination + "\\held.txt...Failure !!\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("理由"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("  理由: ほかのプログラムが使用中です (ERROR_SHARING_VIOLATION)\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(destination + "\\held.txt"), "h");
}

// A Vandrel.ini of an earlier version whose profile name is half-width katakana alone: its
// CP932 bytes are valid UTF-8 as well, and it must read as the code page it was written in.
TEST_F(StoredTextTest, AHalfWidthKatakanaProfileLoadsRunsAndStaysInTheCodePage) {
    const std::string path = folder_ / "Vandrel.ini";
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    testing::MakeDirectory(source);
    testing::MakeDirectory(destination);
    WriteFile(source + "\\a.txt", "alpha");
    // ﾏｲﾃｽ = CF B2 C3 BD in CP932.
    const std::string earlier =
        "[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=\xCF\xB2\xC3\xBD\r\n"
        "FromPath=" +
        source + "\r\nToPath=" + destination + "\r\nReportFile=0\r\n";
    WriteFile(path, earlier);
    const ProfileStore store(path);
    ProfileList profiles;
    std::string error;
    ASSERT_TRUE(store.LoadProfiles(profiles, error)) << error;
    ASSERT_EQ(profiles.Count(), 1u);
    EXPECT_EQ(profiles.ElementAt(0)->name, "ﾏｲﾃｽ");

    const ProgramResult result =
        RunProgram(folder_, L"--run ﾏｲﾃｽ --settings \"" + win32::Widen(path) + L"\"");
    EXPECT_EQ(result.status, 0u) << result.err;
    EXPECT_EQ(ReadFile(destination + "\\a.txt"), "alpha");

    // Saving keeps the code page's bytes; a change elsewhere does not turn them into UTF-8.
    MirrorProfile second = *profiles.ElementAt(0);
    second.name = "ﾃｽﾄ2";
    profiles.AddTail(second);
    ASSERT_TRUE(store.SaveProfiles(profiles, error)) << error;
    const std::string saved = ReadFile(path);
    EXPECT_FALSE(saved.starts_with(kBom));
    EXPECT_NE(saved.find("ProfileName=\xCF\xB2\xC3\xBD\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ProfileName=\xC3\xBD\xC4\x32\r\n"), std::string::npos) << saved;
    ProfileList again;
    ASSERT_TRUE(store.LoadProfiles(again, error)) << error;
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again.ElementAt(1)->name, "ﾃｽﾄ2");
}

// The identity of the file a path names now (volume and file index).
std::uint64_t FileIdentity(const std::string& path) {
    const HANDLE file = CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return ok ? (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow : 0;
}

// The switch from the code page to UTF-8 writes the history into a new file beside the report
// and puts it in the report's place; when it cannot be put there, the old report stays whole.
TEST_F(StoredTextTest, TheSwitchToUtf8ReplacesTheReportByANewFileOrLeavesItWhole) {
    const std::string path = folder_ / "Report.txt";
    const std::string history = std::string("Copy : C:\\") + kSettingsCp932 + "\\\xCF\xB2\r\n";
    WriteFile(path, history);
    const std::uint64_t before = FileIdentity(path);
    ASSERT_NE(before, 0u);
    {
        StoredTextFile file;
        ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Keep));
        ASSERT_TRUE(file.Write("Copy : C:\\"));
        ASSERT_TRUE(file.Write(kHangul));
        ASSERT_TRUE(file.Write("\r\n"));
        ASSERT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadFile(path),
              std::string(kBom) + "Copy : C:\\設定\\ﾏｲ\r\nCopy : C:\\" + kHangul + "\r\n");
    EXPECT_NE(FileIdentity(path), before);  // a new file, not the old one rewritten
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(win32::Widen(folder_ / "*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);  // nothing left beside it
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }

    // Another program reads the report and does not let it be deleted: the new file cannot
    // take its place, and the old report keeps every byte.
    WriteFile(path, history);
    ReportWriter report;
    ASSERT_TRUE(report.Open(path, ReportMode::Append));
    const HANDLE reader =
        CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    report.WriteReport("Copy : D:\\", LineEnd::Without);
    report.WriteReport(kHangul, LineEnd::With);
    EXPECT_FALSE(report.Close());  // said once after the run
    CloseHandle(reader);
    EXPECT_EQ(ReadFile(path), history + "Copy : D:\\");
    const HANDLE left = FindFirstFileW(win32::Widen(folder_ / "*.tmp").c_str(), &found);
    EXPECT_EQ(left, INVALID_HANDLE_VALUE);
    if (left != INVALID_HANDLE_VALUE) {
        FindClose(left);
    }
}

// A pipe or a device in place of the report or the settings file is refused at once.
TEST_F(StoredTextTest, APipeOrADeviceIsNeitherReportNorSettings) {
    const std::wstring pipe =
        L"\\\\.\\pipe\\vandrel-test-" + std::to_wstring(GetCurrentProcessId());
    // A fresh instance of the pipe waits for each open, as a FIFO's reader would.
    const auto serve = [&] {
        return CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    };
    for (const std::string& path : {win32::Narrow(pipe), std::string("NUL")}) {
        for (const StoredTextFile::Existing existing :
             {StoredTextFile::Existing::Truncate, StoredTextFile::Existing::Keep}) {
            const HANDLE instance = serve();
            ASSERT_NE(instance, INVALID_HANDLE_VALUE);
            StoredTextFile file;
            EXPECT_FALSE(file.Open(path, existing)) << path;
            CloseHandle(instance);
        }
        const HANDLE instance = serve();
        std::string bytes;
        std::string error;
        EXPECT_EQ(ReadWholeFile(path, bytes, error), ReadStatus::Failed) << path;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        CloseHandle(instance);
    }
}

// A file another program holds open without sharing: the failure carries the Win32 error, and
// its text is the one for a file in use.
TEST(StoredText, AFileHeldOpenByAnotherProgramSaysSo) {
    TemporaryFolder folder;
    const std::string path = folder / "Vandrel.ini";
    WriteFile(path, "[Profile]\r\nNumber=0\r\n");
    const HANDLE held = CreateFileW(win32::NativePath(path).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    StoredTextFile file;
    EXPECT_FALSE(file.Open(path, StoredTextFile::Existing::Keep));
    EXPECT_EQ(file.Error(), FileError(FileStep::Open, ERROR_SHARING_VIOLATION));
    std::string bytes;
    std::string error;
    FileError cause;
    EXPECT_EQ(ReadWholeFile(path, bytes, error, cause), ReadStatus::Failed);
    EXPECT_EQ(cause, FileError(FileStep::Open, ERROR_SHARING_VIOLATION)) << error;
    EXPECT_EQ(ErrorText(cause), "ほかのプログラムが使用中です");
    CloseHandle(held);
}

}  // namespace
}  // namespace vandrel

// The Win32 layer's operations relative to pinned folder handles, on real folders under Wine:
// folders held in place, the whole copy of one file (progress, stop, a source that changes
// while it is read, times, read-only bits) and what the volume tells about itself.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "engine/FileSystem.h"
#include "engine/win32/FileTimeConversion.h"
#include "tests/engine/win32/TemporaryFolder.h"
#include "tests/support/ByPath.h"

namespace vandrel {
namespace {

using testing::Attributes;
using testing::Exists;
using testing::ListByPath;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::SetAttributes;
using testing::TemporaryFolder;
using testing::TimesByPath;
using testing::WriteFile;

bool Rename(const std::string& from, const std::string& to) {
    return MoveFileW(win32::Widen(from).c_str(), win32::Widen(to).c_str()) != 0;
}

// Files by their literal names (the `\\?\` form), which ordinary paths would strip of a trailing
// dot or space or map to a device.
std::wstring Literal(const std::string& path) {
    return L"\\\\?\\" + win32::Widen(path);
}

void WriteLiteral(const std::string& path, const std::string& content) {
    const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
}

std::string ReadLiteral(const std::string& path) {
    const HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    char buffer[256];
    DWORD got = 0;
    std::string content;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
        content.append(buffer, got);
    }
    CloseHandle(file);
    return content;
}

bool ExistsLiteral(const std::string& path) {
    return GetFileAttributesW(Literal(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sets a file's last-write time through attribute access alone, which no copy in progress
// keeps from others, so a test can change its source at any moment of the copy.
void SetLastWrite(const std::string& path, std::int64_t seconds) {
    const HANDLE file = CreateFileW(win32::Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME time{};
    ASSERT_TRUE(win32::FromFileTime(FileTime{seconds, 0, true}, time));
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
}

class HandleRelative : public ::testing::Test {
  protected:
    // The folder's entry names, to see that no temporary file stayed.
    std::vector<std::string> Names(const std::string& folder) {
        DirectoryListing entries;
        EXPECT_TRUE(ListByPath(*fileSystem_, folder, entries)) << folder;
        std::vector<std::string> names;
        for (const DirectoryEntry& entry : entries) {
            names.emplace_back(entry.name);
        }
        return names;
    }

    FileTimes TimesOf(const std::string& path) {
        FileTimes times;
        EXPECT_TRUE(TimesByPath(*fileSystem_, path, times)) << path;
        return times;
    }

    std::unique_ptr<FileSystem> fileSystem_ = MakeNativeFileSystem();
    TemporaryFolder folder_;
};

// A held folder, and every folder above it up to the held top, keeps its name: nobody can
// rename it or put another folder (or a link) in its place while the run works inside.
TEST_F(HandleRelative, APinnedFolderCannotBeRenamedWhileItIsHeld) {
    MakeDirectory(folder_ / "top");
    MakeDirectory(folder_ / "top\\level");
    MakeDirectory(folder_ / "other");
    {
        FileHandle top = fileSystem_->OpenDirectory(folder_ / "top");
        ASSERT_TRUE(top.IsOpen());
        EXPECT_EQ(top.Path(), folder_ / "top");
        FileHandle level = fileSystem_->OpenSubdirectory(top, "level");
        ASSERT_TRUE(level.IsOpen());
        EXPECT_EQ(level.Path(), folder_ / "top\\level");
        EXPECT_FALSE(Rename(folder_ / "top\\level", folder_ / "top\\moved"));
        EXPECT_FALSE(Rename(folder_ / "top", folder_ / "moved"));
        EXPECT_FALSE(RemoveDirectoryW(win32::Widen(folder_ / "top\\level").c_str()));
        // Inside a held folder, work goes on as usual.
        WriteFile(folder_ / "top\\level\\f.txt", "x");
        EXPECT_TRUE(fileSystem_->DeleteFileAt(level, "f.txt"));
        EXPECT_TRUE(fileSystem_->CreateDirectoryAt(level, "new"));
        EXPECT_FALSE(fileSystem_->CreateDirectoryAt(level, "new")) << "it exists";
        EXPECT_TRUE(fileSystem_->RemoveDirectoryAt(level, "new"));
        // Another folder is not held.
        EXPECT_TRUE(Rename(folder_ / "other", folder_ / "other2"));
    }
    EXPECT_TRUE(Rename(folder_ / "top\\level", folder_ / "top\\moved"));
    EXPECT_TRUE(Rename(folder_ / "top", folder_ / "moved"));
}

TEST_F(HandleRelative, OnlyFoldersOpenAsFolders) {
    WriteFile(folder_ / "file.txt", "x");
    FileHandle top = fileSystem_->OpenDirectory(folder_.Path());
    ASSERT_TRUE(top.IsOpen());
    EXPECT_FALSE(fileSystem_->OpenSubdirectory(top, "file.txt").IsOpen());
    EXPECT_FALSE(fileSystem_->OpenSubdirectory(top, "missing").IsOpen());
    EXPECT_FALSE(fileSystem_->OpenDirectory(folder_ / "file.txt").IsOpen());
    EXPECT_FALSE(fileSystem_->OpenSubdirectory(FileHandle(), "anything").IsOpen());
}

// An empty folder lists as empty; a missing one fails.
TEST_F(HandleRelative, ListingThroughAHandle) {
    MakeDirectory(folder_ / "empty");
    WriteFile(folder_ / "a.txt", "abc");
    FileHandle top = fileSystem_->OpenDirectory(folder_.Path());
    FileHandle empty = fileSystem_->OpenSubdirectory(top, "empty");
    ASSERT_TRUE(empty.IsOpen());
    DirectoryListing entries;
    EXPECT_TRUE(fileSystem_->ListDirectoryAt(empty, entries));
    EXPECT_TRUE(entries.empty());
    ASSERT_TRUE(fileSystem_->ListDirectoryAt(top, entries));
    ASSERT_EQ(entries.size(), 2u);
    entries.Clear();
    EXPECT_FALSE(ListByPath(*fileSystem_, folder_ / "missing", entries));
    EXPECT_FALSE(ListByPath(*fileSystem_, folder_ / "a.txt", entries));
}

// Two handles share an identity exactly when they hold the same folder, and it is the one
// the folder's path gives, so a run can compare a level with the top folders.
TEST_F(HandleRelative, DirectoryIdentityTellsTheSameFolder) {
    MakeDirectory(folder_ / "one");
    MakeDirectory(folder_ / "two");
    FileHandle top = fileSystem_->OpenDirectory(folder_.Path());
    FileHandle one = fileSystem_->OpenSubdirectory(top, "one");
    FileHandle oneAgain = fileSystem_->OpenDirectory(folder_ / "ONE");
    FileHandle two = fileSystem_->OpenSubdirectory(top, "two");
    ASSERT_TRUE(one.IsOpen() && oneAgain.IsOpen() && two.IsOpen());
    const std::string identity = fileSystem_->DirectoryIdentity(one);
    EXPECT_FALSE(identity.empty());
    EXPECT_EQ(fileSystem_->DirectoryIdentity(oneAgain), identity);
    EXPECT_EQ(fileSystem_->EntryIdentity(folder_ / "one"), identity);
    EXPECT_NE(fileSystem_->DirectoryIdentity(two), identity);
    EXPECT_NE(fileSystem_->DirectoryIdentity(top), identity);
}

// What the volume holding the temporary folder says: an ordinary folder is no mount point, the
// volume keeps times to the second or finer (Wine shows a unix disk as NTFS), names fold, and
// a flush succeeds, through the volume where permitted and else by the copies' own flushes.
TEST_F(HandleRelative, TheVolumeOfAFolder) {
    MakeDirectory(folder_ / "sub");
    FileHandle top = fileSystem_->OpenDirectory(folder_.Path());
    FileHandle sub = fileSystem_->OpenSubdirectory(top, "sub");
    ASSERT_TRUE(sub.IsOpen());
    EXPECT_FALSE(fileSystem_->IsMountPoint(top, sub));
    wchar_t name[MAX_PATH + 1]{};
    ASSERT_TRUE(GetVolumeInformationByHandleW(reinterpret_cast<HANDLE>(top.Native()), nullptr, 0,
                                              nullptr, nullptr, nullptr, name, MAX_PATH + 1));
    EXPECT_EQ(fileSystem_->WriteTimeStep(top), win32::WriteTimeStep(name)) << name;
    EXPECT_EQ(fileSystem_->WriteTimeStep(top), 100) << "Wine shows " << win32::Narrow(name);
    EXPECT_TRUE(fileSystem_->FoldsLetterCase(top));
    EXPECT_TRUE(fileSystem_->FlushFileSystem(top));
}

struct StepCase {
    const wchar_t* fileSystem;
    std::int64_t step;
    friend void PrintTo(const StepCase& c, std::ostream* out) {
        *out << win32::Narrow(c.fileSystem);
    }
};

class WriteTimeSteps : public ::testing::TestWithParam<StepCase> {};

constexpr std::int64_t kFat = 2 * kNanosecondsPerSecond;
constexpr std::int64_t kExFat = 10'000'000;

// FAT keeps write times in 2-second steps, exFAT in 10 ms ones (before, exFAT was taken at
// 2 s and a change within two seconds of a copy was never copied). Wine cannot show such a
// volume here (the kernel has no FAT driver and Wine names a FUSE file system by none of these
// names), so the names the volume query gives on Windows are checked one by one.
TEST_P(WriteTimeSteps, EachFileSystemNameHasItsStep) {
    EXPECT_EQ(win32::WriteTimeStep(GetParam().fileSystem), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Names, WriteTimeSteps,
                         ::testing::Values(StepCase{L"FAT", kFat}, StepCase{L"FAT32", kFat},
                                           StepCase{L"exFAT", kExFat}, StepCase{L"EXFAT", kExFat},
                                           StepCase{L"FAT16", kFat}, StepCase{L"NTFS", 100},
                                           StepCase{L"ReFS", 100}, StepCase{L"UDF", 100},
                                           StepCase{L"FAT64", 100}, StepCase{L"", 100}));

struct NameCase {
    const char* name;     // the entry's own name
    const char* sibling;  // what an ordinary path would make of it, or null for a device
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << "'" << c.name << "'"; }
};

class NamesAsTheyAre : public HandleRelative, public ::testing::WithParamInterface<NameCase> {};

// An entry is deleted, created and copied by its own name, never by the name Win32 path
// normalisation would make of it: the sibling of that name stays as it is.
TEST_P(NamesAsTheyAre, AreDeletedCreatedAndCopiedAsThemselves) {
    const std::string name = GetParam().name;
    const char* sibling = GetParam().sibling;
    MakeDirectory(folder_ / "src");
    MakeDirectory(folder_ / "dst");
    FileHandle source = fileSystem_->OpenDirectory(folder_ / "src");
    FileHandle destination = fileSystem_->OpenDirectory(folder_ / "dst");
    ASSERT_TRUE(source.IsOpen() && destination.IsOpen());
    if (sibling != nullptr) {
        WriteFile(folder_ / ("src\\" + std::string(sibling)), "sibling");
        WriteFile(folder_ / ("dst\\" + std::string(sibling)), "sibling");
    }
    WriteLiteral(folder_ / ("src\\" + name), "source");
    WriteLiteral(folder_ / ("dst\\" + name), "excess");

    EXPECT_TRUE(fileSystem_->DeleteFileAt(destination, name));
    EXPECT_FALSE(ExistsLiteral(folder_ / ("dst\\" + name)));
    EXPECT_EQ(fileSystem_->CopyFileAt(source, name, destination, name, {}, CopyProgress()).status,
              CopyStatus::Copied);
    EXPECT_EQ(ReadLiteral(folder_ / ("dst\\" + name)), "source");
    EXPECT_TRUE(fileSystem_->DeleteFileAt(destination, name));
    EXPECT_TRUE(fileSystem_->CreateDirectoryAt(destination, name));
    EXPECT_NE(
        GetFileAttributesW(Literal(folder_ / ("dst\\" + name)).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
        0u);
    FileHandle created = fileSystem_->OpenSubdirectory(destination, name);
    EXPECT_TRUE(created.IsOpen());
    created.Close();
    EXPECT_TRUE(fileSystem_->RemoveDirectoryAt(destination, name));
    EXPECT_FALSE(ExistsLiteral(folder_ / ("dst\\" + name)));
    if (sibling != nullptr) {
        EXPECT_EQ(ReadFile(folder_ / ("src\\" + std::string(sibling))), "sibling");
        EXPECT_EQ(ReadFile(folder_ / ("dst\\" + std::string(sibling))), "sibling");
    }
    EXPECT_EQ(ReadLiteral(folder_ / ("src\\" + name)), "source");
    DirectoryListing entries;
    ASSERT_TRUE(fileSystem_->ListDirectoryAt(destination, entries));
    EXPECT_EQ(entries.size(), sibling != nullptr ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, NamesAsTheyAre,
                         ::testing::Values(NameCase{"trail.", "trail"}, NameCase{"name ", "name"},
                                           NameCase{"dots. .", "dots"}, NameCase{"CON", nullptr},
                                           NameCase{"NUL.txt", nullptr},
                                           NameCase{"com1", nullptr}));

// A folder whose path ends in a dot is opened as itself, also as a top folder.
TEST_F(HandleRelative, ATopFolderIsOpenedByItsOwnName) {
    MakeDirectory(folder_ / "top");
    ASSERT_TRUE(CreateDirectoryW(Literal(folder_ / "top.").c_str(), nullptr));
    WriteLiteral(folder_ / "top.\\inside.txt", "x");
    FileHandle dotted = fileSystem_->OpenDirectory(folder_ / "top.");
    FileHandle plain = fileSystem_->OpenDirectory(folder_ / "top");
    ASSERT_TRUE(dotted.IsOpen() && plain.IsOpen());
    EXPECT_NE(fileSystem_->DirectoryIdentity(dotted), fileSystem_->DirectoryIdentity(plain));
    DirectoryListing entries;
    ASSERT_TRUE(fileSystem_->ListDirectoryAt(dotted, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "inside.txt");
    EXPECT_TRUE(fileSystem_->DeleteFileAt(dotted, "inside.txt"));
}

// Deleting through a handle fails where Windows' own deletion fails, and says so: a folder
// that is not empty stays with its content (Wine accepts the deletion and then keeps the
// folder, which the layer notices); a file another program holds open, sharing deletion, goes.
TEST_F(HandleRelative, DeletionByHandleFailsWhereWindowsWould) {
    MakeDirectory(folder_ / "full");
    WriteFile(folder_ / "full\\f.txt", "f");
    WriteFile(folder_ / "held.txt", "h");
    FileHandle top = fileSystem_->OpenDirectory(folder_.Path());
    ASSERT_TRUE(top.IsOpen());
    EXPECT_FALSE(fileSystem_->RemoveDirectoryAt(top, "full"));
    EXPECT_EQ(ReadFile(folder_ / "full\\f.txt"), "f");
    EXPECT_FALSE(fileSystem_->DeleteFileAt(top, "full")) << "a folder is no file";
    EXPECT_FALSE(fileSystem_->RemoveDirectoryAt(top, "held.txt")) << "a file is no folder";
    EXPECT_FALSE(fileSystem_->DeleteFileAt(top, "missing.txt"));
    EXPECT_FALSE(fileSystem_->RemoveDirectoryAt(top, "missing"));
    EXPECT_TRUE(Exists(folder_ / "full"));
    EXPECT_TRUE(Exists(folder_ / "held.txt"));

    const HANDLE holder = CreateFileW(win32::Widen(folder_ / "held.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const bool deleted = fileSystem_->DeleteFileAt(top, "held.txt").ok();
    CloseHandle(holder);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(Exists(folder_ / "held.txt"));
}

class CopyAt : public HandleRelative {
  protected:
    void SetUp() override {
        MakeDirectory(folder_ / "src");
        MakeDirectory(folder_ / "dst");
        source_ = fileSystem_->OpenDirectory(folder_ / "src");
        destination_ = fileSystem_->OpenDirectory(folder_ / "dst");
        ASSERT_TRUE(source_.IsOpen() && destination_.IsOpen());
    }

    CopyResult Copy(const std::string& name, const CopyProgress& progress) {
        return fileSystem_->CopyFileAt(source_, name, destination_, name, {}, progress);
    }

    FileHandle source_;
    FileHandle destination_;
};

// The copy tells its bytes and ends with all of them; the target then holds the content and
// the source's three times as they were when the source was opened.
TEST_F(CopyAt, TellsItsProgressAndCarriesContentAndTimes) {
    const std::string content(300'000, 'c');
    WriteFile(folder_ / "src\\big.bin", content);
    SetLastWrite(folder_ / "src\\big.bin", 4'102'444'800);  // 2100, after 2038
    WriteFile(folder_ / "dst\\big.bin", "old");
    const FileTimes wanted = TimesOf(folder_ / "src\\big.bin");
    std::vector<std::uint64_t> told;
    const CopyResult result = Copy("big.bin", [&](std::uint64_t done) {
        told.push_back(done);
        return true;
    });
    ASSERT_EQ(result.status, CopyStatus::Copied);
    EXPECT_EQ(result.timeStamps, TimeStampResult::Set);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), content.size());
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i - 1], told[i]);
    }
    // Read before the content is, which sets the access time anew.
    const FileTimes copied = TimesOf(folder_ / "dst\\big.bin");
    EXPECT_EQ(ReadFile(folder_ / "dst\\big.bin"), content);
    EXPECT_EQ(copied.lastWrite, wanted.lastWrite);
    EXPECT_EQ(copied.lastAccess.seconds, wanted.lastAccess.seconds);
    EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"big.bin"});
    // No progress callback at all is allowed too.
    WriteFile(folder_ / "src\\small.txt", "s");
    EXPECT_EQ(Copy("small.txt", CopyProgress()).status, CopyStatus::Copied);
    EXPECT_EQ(ReadFile(folder_ / "dst\\small.txt"), "s");
}

// A progress callback that says stop ends the copy: the old target stays, no temporary file.
TEST_F(CopyAt, StopsWhenTheProgressSaysSo) {
    WriteFile(folder_ / "src\\f.txt", "new content");
    WriteFile(folder_ / "dst\\f.txt", "old");
    int calls = 0;
    const CopyResult result = Copy("f.txt", [&](std::uint64_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(result.status, CopyStatus::Stopped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile(folder_ / "dst\\f.txt"), "old");
    EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"f.txt"});
}

// A source that changes while it is read is copied again, and the copy carries the times of
// the second reading; one that changes at every reading fails and leaves the old target.
TEST_F(CopyAt, ASourceThatChangesWhileItIsReadIsCopiedAgainOnceThenFails) {
    const std::string file = folder_ / "src\\live.db";
    const std::string target = folder_ / "dst\\live.db";
    const std::string content = "database pages";
    WriteFile(file, content);
    SetLastWrite(file, 1'600'000'000);
    WriteFile(target, "old");

    std::int64_t nextTime = 1'700'000'000;
    int finished = 0;
    auto changeAtTheEnd = [&](int times) {
        return [&, times](std::uint64_t done) {
            if (done == content.size() && finished++ < times) {
                SetLastWrite(file, nextTime++);
            }
            return true;
        };
    };
    CopyResult result = Copy("live.db", changeAtTheEnd(1));
    ASSERT_EQ(result.status, CopyStatus::Copied);
    EXPECT_EQ(finished, 2) << "copied twice";
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(TimesOf(target).lastWrite, (FileTime{1'700'000'000, 0, true}));
    EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"live.db"});

    WriteFile(target, "old");
    finished = 0;
    result = Copy("live.db", changeAtTheEnd(1'000));
    EXPECT_EQ(result.status, CopyStatus::Failed);
    EXPECT_EQ(finished, 2) << "tried twice";
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"live.db"});
}

// Cuts a file to nothing, as a program does that saves by rewriting it (CREATE_ALWAYS), and
// gives it `seconds` as its write time again, as a writer that puts the old time back does.
void Truncate(const std::string& path, std::int64_t seconds) {
    const HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    TRUNCATE_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
    if (seconds != 0) {
        SetLastWrite(path, seconds);
    }
}

// A source caught in a rewrite: empty, or of another size under its listed time. It is read
// once more after a short wait and then fails with the old target kept; before, the second
// reading of a file emptied at the end of the first committed an empty copy.
TEST_F(CopyAt, ASourceCaughtInARewriteIsNeverCommittedShort) {
    const std::string file = folder_ / "src\\vm.img";
    const std::string target = folder_ / "dst\\vm.img";
    const std::string content(200'000, 'v');
    struct Case {
        const char* what;
        std::function<void()> before;  // between the listing and the copy
        bool truncateAtTheEnd;         // once the copy has read the file
        CopyStatus status;
    };
    const std::vector<Case> cases = {
        {"emptied at the end of the reading, its old time put back", [] {}, true,
         CopyStatus::Failed},
        {"emptied before the copy, its old time put back", [&] { Truncate(file, 1'600'000'000); },
         false, CopyStatus::Failed},
        {"emptied by a save before the copy", [&] { Truncate(file, 0); }, false,
         CopyStatus::Failed},
        {"rewritten shorter, its old time put back",
         [&] {
             WriteFile(file, "short");
             SetLastWrite(file, 1'600'000'000);
         },
         false, CopyStatus::Failed},
        {"rewritten shorter by a save",
         [&] {
             WriteFile(file, "short");
             SetLastWrite(file, 1'700'000'000);
         },
         false, CopyStatus::Copied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, content);
        SetLastWrite(file, 1'600'000'000);
        WriteFile(target, "old");
        ListedFile listed;
        listed.size = content.size();
        listed.lastWrite = TimesOf(file).lastWrite;
        c.before();
        bool truncated = false;
        const CopyResult result = fileSystem_->CopyFileAt(
            source_, "vm.img", destination_, "vm.img", listed, [&](std::uint64_t) {
                if (c.truncateAtTheEnd && !truncated) {
                    truncated = true;
                    Truncate(file, 1'600'000'000);
                }
                return true;
            });
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(ReadFile(target), c.status == CopyStatus::Copied ? ReadFile(file) : "old");
        EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"vm.img"});
    }
}

// A read-only source gives a read-only copy that still carries the source's times (they are
// set before the bit); a read-only target is never replaced; nor is a read-only file deleted.
TEST_F(CopyAt, ReadOnlyFiles) {
    WriteFile(folder_ / "src\\locked.txt", "ro");
    SetLastWrite(folder_ / "src\\locked.txt", 1'500'000'000);
    SetAttributes(folder_ / "src\\locked.txt", FILE_ATTRIBUTE_READONLY);
    CopyResult result = Copy("locked.txt", CopyProgress());
    ASSERT_EQ(result.status, CopyStatus::Copied);
    EXPECT_EQ(result.timeStamps, TimeStampResult::Set);
    EXPECT_NE(Attributes(folder_ / "dst\\locked.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(TimesOf(folder_ / "dst\\locked.txt").lastWrite, (FileTime{1'500'000'000, 0, true}));
    EXPECT_FALSE(fileSystem_->DeleteFileAt(destination_, "locked.txt"));

    // The copy over that read-only target fails and leaves it as it was.
    SetAttributes(folder_ / "src\\locked.txt", FILE_ATTRIBUTE_NORMAL);
    WriteFile(folder_ / "src\\locked.txt", "changed");
    result = Copy("locked.txt", CopyProgress());
    EXPECT_EQ(result.status, CopyStatus::Failed);
    EXPECT_EQ(ReadFile(folder_ / "dst\\locked.txt"), "ro");
    EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"locked.txt"});
    SetAttributes(folder_ / "dst\\locked.txt", FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(fileSystem_->DeleteFileAt(destination_, "locked.txt"));
}

// A source that cannot be read, a missing one and a folder fail without a temporary file.
TEST_F(CopyAt, FailuresLeaveTheOldTargetAndNoTemporaryFile) {
    WriteFile(folder_ / "src\\busy.txt", "new");
    WriteFile(folder_ / "dst\\busy.txt", "old");
    MakeDirectory(folder_ / "src\\folder");
    const HANDLE busy = CreateFileW(win32::Widen(folder_ / "src\\busy.txt").c_str(), GENERIC_READ,
                                    0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Copy("busy.txt", CopyProgress()).status, CopyStatus::Failed);
    CloseHandle(busy);
    EXPECT_EQ(Copy("missing.txt", CopyProgress()).status, CopyStatus::Failed);
    EXPECT_EQ(Copy("folder", CopyProgress()).status, CopyStatus::Failed);
    EXPECT_EQ(ReadFile(folder_ / "dst\\busy.txt"), "old");
    EXPECT_EQ(Names(folder_ / "dst"), std::vector<std::string>{"busy.txt"});
    EXPECT_FALSE(Exists(folder_ / "dst\\missing.txt"));
}

}  // namespace
}  // namespace vandrel

// The Win32 file-system layer on real folders, where Windows semantics differ from POSIX:
// attribute bits, read-only files, the three time stamps, long paths and letter case.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"
#include "engine/FileEntryList.h"
#include "engine/FolderOverlap.h"
#include "engine/ForwardingFileSystem.h"
#include "engine/Mirroring.h"
#include "engine/TreeRemoval.h"
#include "engine/win32/ExtendedPath.h"
#include "tests/engine/win32/TemporaryFolder.h"
#include "tests/support/ByPath.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::Attributes;
using testing::CopyByPath;
using testing::DeleteByPath;
using testing::Exists;
using testing::ListByPath;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::RecordingHost;
using testing::RemoveTreeByPath;
using testing::SetAttributes;
using testing::SetTimesByPath;
using testing::TemporaryFolder;
using testing::TimesByPath;
using testing::WriteFile;

// Wine reports the archive bit on every file, whatever was set. Where it does, this wrapper
// of the real layer reports the bits a Windows disk would, for the files a test names;
// everything else goes to the real layer unchanged.
class WindowsArchiveBits final : public ForwardingFileSystem {
  public:
    // The strings are full paths. With an empty list, entries pass through as the real layer gave
    // them.
    WindowsArchiveBits(FileSystem& real, std::vector<std::string> withoutArchive)
        : ForwardingFileSystem(real), withoutArchive_(std::move(withoutArchive)) {}

    // Sets the hidden bit alone and reads the attributes back: an archive bit in the answer must
    // have been added by the platform. The probe is deleted again so that it does not show up in
    // the folder that the test examines.
    static bool PlatformAlwaysReportsArchive(const TemporaryFolder& folder) {
        const std::string probe = folder / "probe";
        WriteFile(probe, "x");
        SetAttributes(probe, FILE_ATTRIBUTE_HIDDEN);
        const bool always = (Attributes(probe) & FILE_ATTRIBUTE_ARCHIVE) != 0;
        SetAttributes(probe, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(win32::Widen(probe).c_str());
        return always;
    }

    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override {
        // The real listing is an argument of Fix, so it has filled the entries before the body of
        // Fix runs over them.
        return Fix(directory.Path(), real().ListDirectoryAt(directory, entries), entries);
    }

  private:
    // Rebuilds each entry's full path and compares it as exact text, so letter case and separators
    // must match the path given to the constructor. The result of the real listing is handed back
    // untouched, whether it succeeded or not.
    FileError Fix(const std::string& folder, FileError listed, DirectoryListing& entries) {
        for (DirectoryEntry& entry : entries) {
            for (const std::string& path : withoutArchive_) {
                if (WithSeparator(folder) + std::string(entry.name) == path) {
                    entry.attributes &= ~kAttributeArchive;
                }
            }
        }
        return listed;
    }

    std::vector<std::string> withoutArchive_;
};

// Without versions unless asked: these tests compare whole destination folders.
RunOutcome Mirror(FileSystem& fileSystem, const std::string& source, const std::string& destination,
                  RecordingHost*& hostOut, std::unique_ptr<RecordingHost>& keep, int versions = 0) {
    MirrorSettings settings;
    settings.source = source;
    settings.destination = destination;
    settings.options.reportMode = 0;
    settings.options.versions = versions;
    // The host is owned by the caller through keep, so it outlives the mirroring object and can be
    // examined after the run. Each call replaces the host of the call before, which means that
    // actions and messages cover the latest run alone and that older pointers to a host are no
    // longer valid.
    keep = std::make_unique<RecordingHost>();
    keep->settings = settings;
    hostOut = keep.get();
    testing::ReportedMirroring mirroring(fileSystem, *keep, std::string());
    return mirroring.StartMirroring();
}

// Every test gets its own native layer and its own empty folder, so tests may reuse names such as
// src and dst. Members are destroyed in reverse order, so the folder is cleaned up before the
// layer goes.
class Win32FileSystemTest : public ::testing::Test {
  protected:
    std::unique_ptr<FileSystem> fileSystem_ = MakeNativeFileSystem();
    TemporaryFolder folder_;
};

struct AttributeCase {
    const char* name;
    // Passed to SetFileAttributesW as it stands. FILE_ATTRIBUTE_NORMAL has a meaning only by
    // itself, which is why the test masks it out when it compares bits.
    DWORD set;
    // Makes gtest show the case's name in its messages instead of the raw bytes of the struct.
    friend void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }
};

class AttributeListing : public Win32FileSystemTest,
                         public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeListing, ListingAndQueryReportTheBitsWindowsKeeps) {
    const std::string file = folder_ / "entry.txt";
    WriteFile(file, "content");
    SetAttributes(file, GetParam().set);
    // The expected value is read back through the plain API and not taken from the parameter,
    // because the platform may add bits of its own. The layer has to agree with what the system
    // reports.
    const std::uint32_t expected = Attributes(file);
    // A failed GetFileAttributesW returns a value with all bits set, which would pass the mask
    // comparison below, so it is ruled out first.
    ASSERT_NE(expected, kAttributesInvalid);
    // Every bit that was set is kept; the layer adds and drops nothing.
    EXPECT_EQ(expected & GetParam().set & ~FILE_ATTRIBUTE_NORMAL,
              GetParam().set & ~FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(fileSystem_->GetAttributes(file), expected);
    DirectoryListing entries;
    ASSERT_TRUE(ListByPath(*fileSystem_, folder_.Path(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "entry.txt");
    EXPECT_EQ(entries[0].attributes, expected);
    // The length of "content" in bytes.
    EXPECT_EQ(entries[0].size, 7u);
    SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Bits, AttributeListing,
                         ::testing::Values(AttributeCase{"Normal", FILE_ATTRIBUTE_NORMAL},
                                           AttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN},
                                           AttributeCase{"System", FILE_ATTRIBUTE_SYSTEM},
                                           AttributeCase{"ReadOnly", FILE_ATTRIBUTE_READONLY},
                                           AttributeCase{"HiddenSystemArchive",
                                                         FILE_ATTRIBUTE_HIDDEN |
                                                             FILE_ATTRIBUTE_SYSTEM |
                                                             FILE_ATTRIBUTE_ARCHIVE}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Win32FileSystemTest, ListingGivesSixtyFourBitSizesDirectoriesZeroAndNoDotEntries) {
    MakeDirectory(folder_ / "sub");
    const std::string big = folder_ / "big.bin";
    // Opened directly because the file gets its size without any content, which the WriteFile
    // helper cannot do.
    const HANDLE file = CreateFileW(win32::Widen(big).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // The size is 4,294,967,301. A layer that lost the high 32 bits would report 5, so the odd
    // remainder makes the mistake easy to recognise.
    size.QuadPart = (std::int64_t{1} << 32) + 5;  // sparse on most disks: nothing is written
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);

    DirectoryListing entries;
    // The trailing backslash is deliberate input: a folder path ending in a separator must list
    // like one without it.
    ASSERT_TRUE(ListByPath(*fileSystem_, folder_.Path() + "\\", entries));
    // Exactly the folder and the big file; "." or ".." would raise the count.
    ASSERT_EQ(entries.size(), 2u);
    // The loop looks entries up by name, so the test does not depend on the order of the listing.
    for (const DirectoryEntry& entry : entries) {
        if (entry.name == "sub") {
            EXPECT_NE(entry.attributes & kAttributeDirectory, 0u);
            EXPECT_EQ(entry.size, 0u);
        } else {
            EXPECT_EQ(entry.name, "big.bin");
            EXPECT_EQ(entry.size, (std::uint64_t{1} << 32) + 5);
        }
    }
    // Listing must fail both for a path that does not exist and for one that names a file, and not
    // pass either off as an empty folder.
    DirectoryListing none;
    EXPECT_FALSE(ListByPath(*fileSystem_, folder_ / "missing", none));
    EXPECT_FALSE(ListByPath(*fileSystem_, big, none));
}

struct RemovalCase {
    const char* name;
    DWORD attributes;
    // Whether target.txt is still there afterwards. The expected return value and the fate of the
    // three folders above it follow from this one flag.
    bool survives;
    friend void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }
};

class TreeRemovalOnWindows : public Win32FileSystemTest,
                             public ::testing::WithParamInterface<RemovalCase> {};

// Only files with the archive or normal bit are deleted; one without keeps its folder and every
// folder above it, and a read-only file cannot be deleted.
TEST_P(TreeRemovalOnWindows, KeepsWhatWindowsWouldKeep) {
    const RemovalCase& removal = GetParam();
    const std::string top = folder_ / "top";
    MakeDirectory(top);
    MakeDirectory(top + "\\a");
    MakeDirectory(top + "\\a\\b");
    MakeDirectory(top + "\\c");
    WriteFile(top + "\\a\\plain.txt", "p");
    WriteFile(top + "\\c\\d.txt", "d");
    // The target lies three folders deep, under top, a and b, so a survivor has to show at each
    // level. The folder c and the file a\plain.txt do not hold it and must go in every case.
    const std::string target = top + "\\a\\b\\target.txt";
    WriteFile(target, "t");
    SetAttributes(target, removal.attributes);

    std::vector<std::string> withoutArchive;
    // The wrapper has paths to correct only when the case sets neither bit and the platform adds
    // the archive bit anyway. For HiddenWithoutArchive the mask gives 0, so the probe runs; for
    // HiddenWithArchive it is not zero and the probe is skipped. Where the platform keeps the bits
    // as set, the list stays empty.
    if ((removal.attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) == 0 &&
        WindowsArchiveBits::PlatformAlwaysReportsArchive(folder_)) {
        withoutArchive.push_back(target);
    }
    WindowsArchiveBits windows(*fileSystem_, withoutArchive);

    // The removal reports success just when nothing was kept, so the expected result is the
    // opposite of survives.
    EXPECT_EQ(RemoveTreeByPath(windows, top), !removal.survives);
    // A kept file must not stop the work: the siblings are expected to be gone even when the call
    // as a whole fails.
    EXPECT_FALSE(Exists(top + "\\c"));
    EXPECT_FALSE(Exists(top + "\\a\\plain.txt"));
    EXPECT_EQ(Exists(target), removal.survives);
    EXPECT_EQ(Exists(top + "\\a\\b"), removal.survives);
    EXPECT_EQ(Exists(top + "\\a"), removal.survives);
    EXPECT_EQ(Exists(top), removal.survives);
}

// Read-only needs the archive bit in its case, since without it the file would be kept for the
// missing bit and the refused deletion would not be tested.
INSTANTIATE_TEST_SUITE_P(
    Attributes, TreeRemovalOnWindows,
    ::testing::Values(
        RemovalCase{"HiddenWithoutArchive", FILE_ATTRIBUTE_HIDDEN, true},
        RemovalCase{"SystemWithoutArchive", FILE_ATTRIBUTE_SYSTEM, true},
        RemovalCase{"ReadOnlyWithArchive", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true},
        RemovalCase{"HiddenWithArchive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, false},
        RemovalCase{"SystemWithArchive", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, false},
        RemovalCase{"Normal", FILE_ATTRIBUTE_NORMAL, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Win32FileSystemTest, DeleteFileFailsOnAReadOnlyFile) {
    const std::string file = folder_ / "locked.txt";
    WriteFile(file, "keep");
    SetAttributes(file, FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteByPath(*fileSystem_, file));
    EXPECT_EQ(ReadFile(file), "keep");
    // Deleting the same file once the bit is cleared shows that the bit, and nothing else about
    // the file, caused the refusal.
    SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteByPath(*fileSystem_, file));
    EXPECT_FALSE(Exists(file));
}

// Windows refuses to replace a read-only file. Wine run as root would rename over it, so the
// layer checks the bit itself and the outcome is the same on both.
TEST_F(Win32FileSystemTest, CopyOverAReadOnlyTargetFailsAndLeavesItIntact) {
    const std::string source = folder_ / "new.txt";
    const std::string target = folder_ / "old.txt";
    WriteFile(source, "new content");
    WriteFile(target, "old");
    SetAttributes(target, FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyByPath(*fileSystem_, source, target));
    EXPECT_EQ(ReadFile(target), "old");
    // The content check cannot see leftovers. Two entries, the source and the target, mean that
    // the failed copy left no third file in the folder.
    DirectoryListing entries;
    ASSERT_TRUE(ListByPath(*fileSystem_, folder_.Path(), entries));
    EXPECT_EQ(entries.size(), 2u) << "a temporary file was left behind";
    SetAttributes(target, FILE_ATTRIBUTE_NORMAL);
}

// The source exists but cannot be opened, so the copy fails on the reading side. The old target
// must still be whole at that point, which rules out emptying it before the source has been
// opened.
TEST_F(Win32FileSystemTest, AFailedCopyLeavesTheOldTargetAndNoTemporaryFile) {
    const std::string source = folder_ / "busy.txt";
    const std::string target = folder_ / "target.txt";
    WriteFile(source, "new content");
    WriteFile(target, "old");
    // Held open without sharing: the copy cannot read it.
    const HANDLE busy = CreateFileW(win32::Widen(source).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CopyByPath(*fileSystem_, source, target));
    // Released as soon as the copy has been tried, because an open handle without sharing would
    // also keep the fixture from deleting the file.
    CloseHandle(busy);
    EXPECT_EQ(ReadFile(target), "old");
    DirectoryListing entries;
    ASSERT_TRUE(ListByPath(*fileSystem_, folder_.Path(), entries));
    EXPECT_EQ(entries.size(), 2u) << "a temporary file was left behind";
}

TEST_F(Win32FileSystemTest, CopyReplacesTheTargetAndKeepsTheSourceAttributes) {
    const std::string source = folder_ / "source.txt";
    const std::string target = folder_ / "target.txt";
    WriteFile(source, "fresh");
    // The old content is 16 bytes and the new one 5, so a copy that wrote over the start without
    // cutting the file would leave a visible tail.
    WriteFile(target, "stale and longer");
    SetAttributes(source, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(CopyByPath(*fileSystem_, source, target));
    EXPECT_EQ(ReadFile(target), "fresh");
    // The hidden bit is the one that proves the transfer: the target was written without it, while
    // an archive bit could come from the platform.
    EXPECT_NE(Attributes(target) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(ReadFile(source), "fresh");
}

// Writes a known creation time and reads it back; equality means that the platform stores it. The
// current times are read first so that the other two are passed back as they were.
bool PlatformSetsCreationTime(FileSystem& fileSystem, const std::string& probe) {
    WriteFile(probe, "x");
    FileTimes times;
    TimesByPath(fileSystem, probe, times);
    times.creation = FileTime{946684800, 0, true};  // 2000-01-01
    SetTimesByPath(fileSystem, probe, times);
    FileTimes after;
    TimesByPath(fileSystem, probe, after);
    return after.creation == times.creation;
}

// A mirrored file carries its source's times at full precision; the creation time too where
// the platform sets one (Windows does, Wine keeps its own).
TEST_F(Win32FileSystemTest, MirroredFilesCarryTheSourceTimes) {
    // The probe lies beside src and dst, not inside them, so the mirror run does not see it.
    const bool creationKept = PlatformSetsCreationTime(*fileSystem_, folder_ / "probe.txt");
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    MakeDirectory(source);
    MakeDirectory(destination);
    const std::string file = source + "\\times.txt";
    WriteFile(file, "t");
    FileTimes wanted;
    // The fractions are multiples of 100 nanoseconds, the unit in which Windows stores file times,
    // so they can come back without rounding.
    wanted.creation = FileTime{1'000'000'000, 123'456'700, true};  // 2001
    // After the last write, so that reading the source for the copy leaves it as it is.
    wanted.lastAccess = FileTime{4'102'531'200, 500'000'000, true};  // a day after
    // 4,102,444,800 seconds is above 2,147,483,647, the limit of a signed 32-bit count, so a
    // narrowed value would show. The fraction of 100 nanoseconds is a single tick, the smallest
    // step that can be lost.
    wanted.lastWrite = FileTime{4'102'444'800, 100, true};           // 2100, after 2038
    ASSERT_TRUE(SetTimesByPath(*fileSystem_, file, wanted));
    // A read-only source gives a read-only copy, which still receives the times.
    SetAttributes(file, FILE_ATTRIBUTE_READONLY);

    // Set by Mirror; the pointer belongs to keep and must not be deleted here.
    RecordingHost* host = nullptr;
    std::unique_ptr<RecordingHost> keep;
    const RunOutcome outcome = Mirror(*fileSystem_, source, destination, host, keep);
    EXPECT_TRUE(outcome.started);
    // The host's actions are printed when the count is wrong, so that a failure shows which step
    // of the run went wrong.
    EXPECT_EQ(outcome.errorCount, 0u) << host->actions;
    EXPECT_TRUE(host->messages.empty());

    FileTimes copied;
    ASSERT_TRUE(TimesByPath(*fileSystem_, destination + "\\times.txt", copied));
    EXPECT_EQ(copied.lastWrite, wanted.lastWrite);
    // The access time is compared by whole seconds; its half-second fraction is not part of the
    // check.
    EXPECT_EQ(copied.lastAccess.seconds, wanted.lastAccess.seconds);
    if (creationKept) {
        EXPECT_EQ(copied.creation, wanted.creation);
    }
    EXPECT_NE(Attributes(destination + "\\times.txt") & FILE_ATTRIBUTE_READONLY, 0u);

    // The listing takes its time on a different path from the query above, so it is checked
    // separately for a value past 2038.
    DirectoryListing entries;
    ASSERT_TRUE(ListByPath(*fileSystem_, destination, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].lastWrite, 4'102'444'800);
    SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
    SetAttributes(destination + "\\times.txt", FILE_ATTRIBUTE_NORMAL);
}

// Uses whole seconds, so tests can compare the result with FileTime{seconds, 0, true}. A failed
// assertion leaves this helper alone; the calling test continues.
void SetWriteTime(FileSystem& fileSystem, const std::string& path, std::int64_t seconds) {
    FileTimes times;
    times.lastWrite = FileTime{seconds, 0, true};
    ASSERT_TRUE(SetTimesByPath(fileSystem, path, times)) << path;
}

// A read-only source gives a read-only copy; when the source changes, the next run replaces
// that copy (its source is read-only too, so the mirror made it) and it is read-only again.
// A destination file made read-only while its source is not stays protected: the copy over
// it fails and leaves it as it was. As root, Wine would let a plain copy replace both.
// The own folder a run makes at the destination's top is hidden, as Windows programs keep
// theirs; what the run replaced, deleted and removed is inside, where Explorer finds it.
TEST_F(Win32FileSystemTest, TheOwnFolderIsHiddenAndHoldsWhatTheRunReplacedAndDeleted) {
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    MakeDirectory(source);
    MakeDirectory(destination);
    // The source holds nothing but doc.txt, which gives the run one case of each kind: doc.txt is
    // replaced, gone.txt is deleted, and folder is removed with its content.
    WriteFile(source + "\\doc.txt", "new");
    SetWriteTime(*fileSystem_, source + "\\doc.txt", 1'700'000'000);
    WriteFile(destination + "\\doc.txt", "old");
    // The older time makes the two files differ and later identifies the kept version: it must
    // still carry 1,600,000,000, not the time of the run or of the new file.
    SetWriteTime(*fileSystem_, destination + "\\doc.txt", 1'600'000'000);
    WriteFile(destination + "\\gone.txt", "deleted");
    MakeDirectory(destination + "\\folder");
    WriteFile(destination + "\\folder\\inner.txt", "removed");

    RecordingHost* host = nullptr;
    std::unique_ptr<RecordingHost> keep;
    // The last argument asks for one version. The default of 0 is what the other tests use, and
    // they expect no extra entries at the destination.
    ASSERT_EQ(Mirror(*fileSystem_, source, destination, host, keep, 1).errorCount, 0u)
        << host->actions;
    EXPECT_EQ(ReadFile(destination + "\\doc.txt"), "new");
    EXPECT_FALSE(Exists(destination + "\\gone.txt"));
    EXPECT_FALSE(Exists(destination + "\\folder"));
    const std::string own = destination + "\\.vandrel";
    ASSERT_TRUE(Exists(own));
    EXPECT_NE(Attributes(own) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // The name of the version folder is not known in advance, so it is read from the listing. One
    // run must give exactly one such folder, and the run's log has the same name with .log added.
    DirectoryListing stamps;
    ASSERT_TRUE(ListByPath(*fileSystem_, own + "\\versions", stamps));
    ASSERT_EQ(stamps.size(), 1u);
    const std::string kept = own + "\\versions\\" + std::string(stamps.begin()->name);
    EXPECT_EQ(ReadFile(kept + "\\doc.txt"), "old");
    FileTimes times;
    ASSERT_TRUE(TimesByPath(*fileSystem_, kept + "\\doc.txt", times));
    EXPECT_EQ(times.lastWrite, (FileTime{1'600'000'000, 0, true}));
    EXPECT_EQ(ReadFile(kept + "\\gone.txt"), "deleted");
    // A removed folder is kept as a tree, with inner.txt at the same relative path as before.
    EXPECT_EQ(ReadFile(kept + "\\folder\\inner.txt"), "removed");
    EXPECT_TRUE(Exists(own + "\\runs\\" + std::string(stamps.begin()->name) + ".log"));
}

TEST_F(Win32FileSystemTest, AReadOnlyCopyOfAReadOnlySourceIsUpdatedAndAProtectedFileIsNot) {
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    MakeDirectory(source);
    MakeDirectory(destination);
    // Two files start out alike except for one bit: mirrored.txt is read-only in the source and
    // guarded.txt is not. That difference decides how the second run treats their read-only
    // copies.
    WriteFile(source + "\\mirrored.txt", "first");
    SetWriteTime(*fileSystem_, source + "\\mirrored.txt", 1'600'000'000);
    SetAttributes(source + "\\mirrored.txt", FILE_ATTRIBUTE_READONLY);
    WriteFile(source + "\\guarded.txt", "first");
    SetWriteTime(*fileSystem_, source + "\\guarded.txt", 1'600'000'000);

    RecordingHost* host = nullptr;
    std::unique_ptr<RecordingHost> keep;
    RunOutcome outcome = Mirror(*fileSystem_, source, destination, host, keep);
    ASSERT_EQ(outcome.errorCount, 0u) << host->actions;
    ASSERT_NE(Attributes(destination + "\\mirrored.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    // Done after the first run, so the bit on this copy does not come from its source. From here
    // on both destination files are read-only.
    SetAttributes(destination + "\\guarded.txt", FILE_ATTRIBUTE_READONLY);

    for (const char* name : {"\\mirrored.txt", "\\guarded.txt"}) {
        const std::string file = source + name;
        // The attributes are saved, cleared for the write, which a read-only file would refuse,
        // and then put back. So mirrored.txt ends up read-only again and guarded.txt writable, as
        // before.
        const DWORD attributes = Attributes(file);
        SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
        WriteFile(file, "second, longer");
        // Both files now differ from their copies in size, 14 bytes against 5, and in time, so the
        // run has a reason to copy each of them.
        SetWriteTime(*fileSystem_, file, 1'700'000'000);
        SetAttributes(file, attributes);
    }
    outcome = Mirror(*fileSystem_, source, destination, host, keep);
    // The one error is guarded.txt; mirrored.txt must be replaced without being counted.
    EXPECT_EQ(outcome.errorCount, 1u) << host->actions;
    EXPECT_EQ(ReadFile(destination + "\\mirrored.txt"), "second, longer");
    EXPECT_NE(Attributes(destination + "\\mirrored.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    FileTimes times;
    ASSERT_TRUE(TimesByPath(*fileSystem_, destination + "\\mirrored.txt", times));
    EXPECT_EQ(times.lastWrite, (FileTime{1'700'000'000, 0, true}));
    EXPECT_EQ(ReadFile(destination + "\\guarded.txt"), "first");
    EXPECT_NE(Attributes(destination + "\\guarded.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    // In the recorded actions, a line break right after the path marks a copy that worked, while a
    // failed one has "...Failure !!" before the break. Searching for the break as well keeps the
    // two apart.
    EXPECT_NE(host->actions.find("Copy : " + source + "\\mirrored.txt\n"), std::string::npos)
        << host->actions;
    EXPECT_NE(host->actions.find("Copy : " + source + "\\guarded.txt...Failure !!\n"),
              std::string::npos)
        << host->actions;
    DirectoryListing entries;
    ASSERT_TRUE(ListByPath(*fileSystem_, destination, entries));
    EXPECT_EQ(entries.size(), 2u) << "a temporary file was left behind";

    // A third run replaces nothing more and still refuses the protected file.
    outcome = Mirror(*fileSystem_, source, destination, host, keep);
    EXPECT_EQ(outcome.errorCount, 1u) << host->actions;
    // Mirror made a new host for this run, so a missing name means that the file was not touched
    // this time. The refused file still differs from its source and is tried again, hence the one
    // error.
    EXPECT_EQ(host->actions.find("mirrored.txt"), std::string::npos) << host->actions;
    for (const char* name : {"\\mirrored.txt", "\\guarded.txt"}) {
        SetAttributes(source + name, FILE_ATTRIBUTE_NORMAL);
        SetAttributes(destination + name, FILE_ATTRIBUTE_NORMAL);
    }
}

// Times are compared at the 100-nanosecond tick the volume keeps: a change within the same
// second is copied, and an unchanged copy compares equal. Before, whole seconds were compared
// and the change was never copied.
TEST_F(Win32FileSystemTest, AChangeWithinTheSameSecondIsCopied) {
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    MakeDirectory(source);
    MakeDirectory(destination);
    const std::string file = source + "\\notes.txt";
    // Writing the content moves the file's time to the present, so the fixed time has to be set
    // afterwards.
    auto write = [&](const std::string& content, std::uint32_t nanoseconds) {
        WriteFile(file, content);
        FileTimes times;
        times.lastWrite = FileTime{1'700'000'000, nanoseconds, true};
        ASSERT_TRUE(SetTimesByPath(*fileSystem_, file, times));
    };
    write("first", 100'000'000);
    RecordingHost* host = nullptr;
    std::unique_ptr<RecordingHost> keep;
    EXPECT_EQ(Mirror(*fileSystem_, source, destination, host, keep).errorCount, 0u);
    // The first run makes the copy and the second must find nothing to do. The empty actions below
    // belong to the second run, as each call brings a fresh host.
    EXPECT_EQ(Mirror(*fileSystem_, source, destination, host, keep).errorCount, 0u);
    EXPECT_EQ(host->actions, "") << "the copy compares equal";

    write("second", 100'000'100);  // one tick later
    EXPECT_EQ(Mirror(*fileSystem_, source, destination, host, keep).errorCount, 0u);
    EXPECT_EQ(host->actions, "Copy : " + file + "\n");
    EXPECT_EQ(ReadFile(destination + "\\notes.txt"), "second");
    DirectoryListing entries;
    ASSERT_TRUE(ListByPath(*fileSystem_, destination, entries));
    ASSERT_EQ(entries.size(), 1u);
    // The seconds are the same as before the change; the new tick shows in the nanoseconds alone,
    // so both fields are needed to tell the two states apart.
    EXPECT_EQ(entries[0].lastWrite, 1'700'000'000);
    EXPECT_EQ(entries[0].lastWriteNanoseconds, 100'000'100u);
}

// Paths beyond 260 characters go through the long-path form: mirrored, then removed.
TEST_F(Win32FileSystemTest, APathLongerThan260CharactersIsMirroredAndRemoved) {
    const std::string source = folder_ / "src";
    const std::string destination = folder_ / "dst";
    MakeDirectory(source);
    MakeDirectory(destination);
    // The same levels are collected twice: deep is the full source path, and relative is the part
    // that must reappear below the destination.
    std::string deep = source;
    std::string relative;
    for (int level = 0; level < 6; ++level) {
        // Each name has 4 Japanese characters and 50 letters, so a level adds 55 UTF-16 units with
        // its backslash. Six levels give 330, which passes 260 whatever the length of the
        // temporary folder, while each single name stays well below the limit of 255.
        const std::string name = "フォルダ" + std::string(50, static_cast<char>('a' + level));
        deep += "\\" + name;
        relative += "\\" + name;
        MakeDirectory(deep);
    }
    const std::string leaf = "\\ファイル.txt";
    WriteFile(deep + leaf, "deep content");
    // Measured on the wide text because Windows counts UTF-16 units; the UTF-8 form is longer, as
    // each Japanese character takes three bytes, and would overstate the length.
    ASSERT_GT(win32::Widen(destination + relative + leaf).size(), 300u);

    RecordingHost* host = nullptr;
    std::unique_ptr<RecordingHost> keep;
    const RunOutcome outcome = Mirror(*fileSystem_, source, destination, host, keep);
    EXPECT_EQ(outcome.errorCount, 0u) << host->actions;
    EXPECT_TRUE(host->messages.empty());
    EXPECT_EQ(ReadFile(destination + relative + leaf), "deep content");
    EXPECT_NE(host->actions.find("Copy : " + deep + leaf + "\n"), std::string::npos)
        << host->actions;

    // A second run finds nothing to do.
    const RunOutcome again = Mirror(*fileSystem_, source, destination, host, keep);
    EXPECT_EQ(again.errorCount, 0u);
    EXPECT_EQ(host->actions, "");

    // The removal has to reach the same depth as the copy: it succeeds only if the leaf and all
    // six folders can be deleted from the bottom up.
    EXPECT_TRUE(RemoveTreeByPath(*fileSystem_, destination));
    EXPECT_FALSE(Exists(destination));
}

// Names differ only in letter case: the folders overlap, and a pair of such names is one entry.
TEST_F(Win32FileSystemTest, LetterCaseIsFoldedForOverlapAndMatching) {
    const std::string source = folder_ / "Data";
    MakeDirectory(source);
    MakeDirectory(source + "\\Sub");
    // The overlap must be seen whichever folder is given first: the same folder in other letters,
    // a folder below it that does not exist yet, and a path that leads back to it through "." and
    // "..".
    EXPECT_TRUE(FoldersOverlap(*fileSystem_, source, folder_ / "DATA"));
    EXPECT_TRUE(FoldersOverlap(*fileSystem_, source, folder_ / "data\\SUB\\new"));
    EXPECT_TRUE(FoldersOverlap(*fileSystem_, folder_ / "data\\.\\sub\\..", source));
    // Data2 begins with the same text as Data but is its sibling, so comparing prefixes without
    // regard to the separator would wrongly report an overlap.
    EXPECT_FALSE(FoldersOverlap(*fileSystem_, source, folder_ / "Data2"));

    const std::string destination = folder_ / "Backup";
    MakeDirectory(destination);
    WriteFile(source + "\\Readme.TXT", "text");
    RecordingHost* host = nullptr;
    std::unique_ptr<RecordingHost> keep;
    Mirror(*fileSystem_, source, destination, host, keep);
    // The copy keeps its source's name; a second run pairs it with the destination's entry
    // whatever its case.
    ASSERT_TRUE(MoveFileW(win32::Widen(destination + "\\Readme.TXT").c_str(),
                          win32::Widen(destination + "\\README.txt").c_str()));
    ASSERT_TRUE(MoveFileW(win32::Widen(destination + "\\Sub").c_str(),
                          win32::Widen(destination + "\\sub").c_str()));
    // No action means that the renamed entries were matched. By exact letters, Readme.TXT would
    // count as missing and README.txt as surplus, giving a copy and a deletion.
    const RunOutcome again = Mirror(*fileSystem_, source, destination, host, keep);
    EXPECT_EQ(again.errorCount, 0u);
    EXPECT_EQ(host->actions, "");
}

// Under Wine a folder of drive C: is also reachable through drive Z: (the unix root), a second
// name that the path text cannot reveal; the entries' identities tell it is the same folder.
TEST_F(Win32FileSystemTest, TheSameFolderUnderAnotherDriveOverlapsByIdentity) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // Looked up at run time because Wine's kernel32 exports this function and the Windows one does
    // not; linking to it directly would keep the tests from starting on Windows. A null result
    // therefore also serves as the test for Wine.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        GTEST_SKIP() << "a second drive letter for the same folder exists only under Wine here";
    }
    MakeDirectory(folder_ / "data");
    char* unix = unixName(win32::Widen(folder_ / "data").c_str());
    ASSERT_NE(unix, nullptr);
    // Turns the unix path into a Windows one on drive Z:. For example, /tmp/data becomes
    // Z:/tmp/data and, after the loop, Z:\tmp\data.
    std::string other = std::string("Z:") + unix;
    // The string was allocated on the process heap and belongs to the caller. It is freed after
    // its text has been copied into other.
    HeapFree(GetProcessHeap(), 0, unix);
    for (char& c : other) {
        if (c == '/') {
            c = '\\';
        }
    }
    // Checks the premise of the test: the two paths differ even after folding, so an overlap found
    // below cannot come from comparing text.
    ASSERT_NE(FoldLetterCase(other), FoldLetterCase(folder_ / "data"));
    EXPECT_EQ(fileSystem_->EntryIdentity(other), fileSystem_->EntryIdentity(folder_ / "data"));
    // Two empty identities would also compare equal, so the match above counts only if there is a
    // value. The parent folder's different identity shows in turn that the value tells folders
    // apart.
    EXPECT_FALSE(fileSystem_->EntryIdentity(other).empty());
    EXPECT_NE(fileSystem_->EntryIdentity(folder_.Path()), fileSystem_->EntryIdentity(other));
    EXPECT_TRUE(FoldersOverlap(*fileSystem_, folder_ / "data", other));
    // The folder new was never created and has no identity of its own, so the overlap has to be
    // found through the existing folder above it.
    EXPECT_TRUE(FoldersOverlap(*fileSystem_, folder_ / "data", other + "\\new"));
    EXPECT_FALSE(FoldersOverlap(*fileSystem_, folder_ / "data", folder_ / "elsewhere"));
}

// The text and the folded form expected for it, both in UTF-8.
struct FoldCase {
    const char* text;
    const char* folded;
    friend void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.text; }
};

class LetterCaseFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(LetterCaseFolding, FoldsWithTheSystemConversion) {
    EXPECT_EQ(FoldLetterCase(GetParam().text), GetParam().folded);
}

// Beyond plain ASCII, the cases cover accented, full-width and Greek letters, and Japanese text
// that has no case and must stay unchanged. The last sigma becomes σ and not the word-final ς, so
// each letter is folded without regard to its place. The byte 0xFF is not valid UTF-8 and must
// survive while its neighbours are folded; the literal is split there so that B is not read as
// another hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(Texts, LetterCaseFolding,
                         ::testing::Values(FoldCase{"ReadMe.TXT", "readme.txt"},
                                           FoldCase{"ÄÖÜ", "äöü"}, FoldCase{"ＡＢＣ", "ａｂｃ"},
                                           FoldCase{"表示ソフト", "表示ソフト"},
                                           FoldCase{"ΣΑΣ", "σασ"},
                                           FoldCase{"A\xFF"
                                                    "B",
                                                    "a\xFF"
                                                    "b"},
                                           FoldCase{"", ""}));

TEST(WideText, LoneSurrogatesInNamesSurviveTheRoundTrip) {
    // 0xD800 is the first half of a surrogate pair with no second half. Windows accepts such names
    // on disk, so narrowing must not replace the unit, or the file could no longer be opened by
    // its listed name.
    const std::wstring name = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(win32::Widen(win32::Narrow(name)), name);
    EXPECT_EQ(win32::Widen("日本"), L"日本");
    // This character is a proper pair in UTF-16 and must be joined into one four-byte sequence,
    // not written as two separate halves.
    EXPECT_EQ(win32::Narrow(L"😀"), "😀");
    // The price of the lossless round trip: the narrowed name is not valid UTF-8, and IsValidUtf8
    // is expected to say so.
    EXPECT_FALSE(win32::IsValidUtf8(win32::Narrow(name)));
    EXPECT_TRUE(win32::IsValidUtf8("日本"));
}

TEST(WideText, LongPathsTakeTheLongPathForm) {
    // A short path is passed on without the prefix.
    const std::string shortPath = "C:\\data\\file.txt";
    EXPECT_EQ(win32::NativePath(shortPath), L"C:\\data\\file.txt");
    // As written the path has 308 characters, yet it resolves to C:\y. The prefix is still
    // expected, so the length before resolving decides. The ".." must be gone from the result,
    // because Windows does not resolve it behind \\?\.
    const std::string longPath = "C:\\" + std::string(300, 'x') + "\\..\\y";
    EXPECT_EQ(win32::NativePath(longPath), L"\\\\?\\C:\\y");
    // For a network share the two leading backslashes are replaced by \\?\UNC\, and not merely
    // preceded by the prefix.
    const std::string share = "\\\\server\\share\\" + std::string(300, 'z');
    EXPECT_EQ(win32::NativePath(share), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'z'));
}

struct ExtendedCase {
    const char* path;
    const wchar_t* extended;
    // The quotes make a trailing space in the path visible in the test output.
    friend void PrintTo(const ExtendedCase& c, std::ostream* out) { *out << "'" << c.path << "'"; }
};

class ExtendedPaths : public ::testing::TestWithParam<ExtendedCase> {};

// Every path goes to the system in the form it takes as written: absolute, `.` and `..`
// resolved, `/` read as `\\`, and nothing else changed.
TEST_P(ExtendedPaths, KeepTrailingDotsSpacesAndReservedNames) {
    EXPECT_EQ(win32::ExtendedPath(GetParam().path), GetParam().extended);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExtendedPaths,
    ::testing::Values(ExtendedCase{"C:\\data\\trail.", L"\\\\?\\C:\\data\\trail."},
                      ExtendedCase{"C:\\data\\name ", L"\\\\?\\C:\\data\\name "},
                      ExtendedCase{"C:\\data\\CON", L"\\\\?\\C:\\data\\CON"},
                      ExtendedCase{"c:/data/./sub/../NUL.txt", L"\\\\?\\c:\\data\\NUL.txt"},
                      ExtendedCase{"C:\\data\\\\x\\", L"\\\\?\\C:\\data\\x"},
                      ExtendedCase{"C:\\", L"\\\\?\\C:\\"},
                      ExtendedCase{"C:\\..\\..", L"\\\\?\\C:\\"},
                      ExtendedCase{"\\\\server\\share\\dots.", L"\\\\?\\UNC\\server\\share\\dots."},
                      ExtendedCase{"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
                      ExtendedCase{"\\\\?\\C:\\as is.", L"\\\\?\\C:\\as is."},
                      ExtendedCase{"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"}));

// A relative path is taken from the current folder, its last name kept as written.
TEST(ExtendedPathsFromHere, ARelativePathStartsAtTheCurrentFolder) {
    wchar_t current[MAX_PATH + 1]{};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
    // A length of 0 means that the call failed. The check also protects the later uses of back()
    // and of the first two characters.
    ASSERT_GT(length, 2u);
    std::wstring here(current, length);
    while (here.size() > 3 && here.back() == L'\\') {
        here.pop_back();
    }
    const std::wstring base = L"\\\\?\\" + here + (here.back() == L'\\' ? L"" : L"\\");
    EXPECT_EQ(win32::ExtendedPath("sub\\trail."), base + L"sub\\trail.");
    EXPECT_EQ(win32::ExtendedPath("name "), base + L"name ");
    // The first two characters are the drive, so on C: the input is C:rel. with no backslash after
    // the colon. Windows reads that as relative to the drive's current folder, not to its root.
    EXPECT_EQ(win32::ExtendedPath(win32::Narrow(here.substr(0, 2)) + "rel."), base + L"rel.");
}

}  // namespace
}  // namespace vandrel

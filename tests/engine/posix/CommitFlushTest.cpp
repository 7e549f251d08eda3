#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "engine/Mirroring.h"
#include "support/FlushRecorder.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::FlushRecorder;
using testing::RecordingHost;
using testing::TempTree;
using Kind = FlushRecorder::Kind;

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 4;

void BuildSmallFolders(const TempTree& tree) {
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "src/d" + std::to_string(d / 50) + "/e" + std::to_string(d);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            tree.File(folder + "/f" + std::to_string(f),
                      std::string(2048, static_cast<char>('a' + f)), 1000);
        }
    }
}

// The mirrored files, without the destination's own folder (the run's journal and versions).
std::size_t FilesBelow(const std::string& folder) {
    std::size_t files = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry.depth() == 0 && entry->path().filename() == ".vandrel") {
            entry.disable_recursion_pending();
            continue;
        }
        files += entry->is_regular_file() ? 1 : 0;
    }
    return files;
}

// Every staged copy is renamed into place only after a flush that covers it: one of the whole
// file system after it was staged, or one of its own file. Returns how many copies were placed,
// and in `unflushedFolders` the folders that got a copy after their last flush of their own
// or of the file system.
std::size_t ExpectFlushedBeforePlaced(const std::vector<FlushRecorder::Event>& events,
                                      std::set<std::string>& unflushedFolders) {
    std::map<std::string, bool> flushed;  // by temporary name: staged, and on the disk yet
    std::size_t placed = 0;
    for (const FlushRecorder::Event& event : events) {
        switch (event.kind) {
            case Kind::Staged:
                if (!event.name.empty()) {
                    flushed[event.name] = false;
                }
                break;
            case Kind::FileSystemFlush:
                for (auto& [name, done] : flushed) {
                    done = true;
                }
                unflushedFolders.clear();
                break;
            case Kind::CopyFlush:
                if (flushed.count(event.name) != 0) {
                    flushed[event.name] = true;
                }
                break;
            case Kind::FolderFlush:
                unflushedFolders.erase(event.folder);
                break;
            case Kind::Placed:
                EXPECT_TRUE(flushed.count(event.name) != 0 && flushed[event.name])
                    << event.name << " renamed into place before it was flushed";
                flushed.erase(event.name);
                unflushedFolders.insert(event.folder);
                ++placed;
                break;
        }
    }
    return placed;
}

struct FlushCase {
    const char* name;
    std::uint64_t unwritten;  // what another program left unwritten on the file system
    std::size_t maxFileSystemFlushes;
    std::size_t copyFlushes;
    std::size_t folderFlushes;
};

class CommitFlushTest : public ::testing::TestWithParam<FlushCase> {};

// Many small folders share their flushes: on a quiet disk a handful of flushes of the file
// system for 8,000 copies in 2,000 folders (not one a folder), and while another program's
// data waits to be written a flush of each copy of the run's own instead, so the run never
// waits for that data. Either way each copy is on the disk before its rename.
TEST_P(CommitFlushTest, ManySmallFoldersShareFewFlushes) {
    const FlushCase& flushCase = GetParam();
    TempTree tree;
    BuildSmallFolders(tree);
    std::filesystem::create_directory(tree.Path("dst"));  // a top the run makes is flushed whole
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    FlushRecorder fileSystem(*native);
    fileSystem.unwritten = flushCase.unwritten;
    RecordingHost host;
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
    Mirroring mirroring(fileSystem, host);
    mirroring.SetThreads(8);
    const RunOutcome outcome = mirroring.StartMirroring();

    EXPECT_EQ(outcome.errorCount, 0u) << host.actions.substr(0, 2000);
    EXPECT_EQ(FilesBelow(tree.Path("dst")), std::size_t{kFolders * kFilesPerFolder});
    const std::vector<FlushRecorder::Event> events = fileSystem.Events();
    std::set<std::string> unflushedFolders;
    EXPECT_EQ(ExpectFlushedBeforePlaced(events, unflushedFolders),
              std::size_t{kFolders * kFilesPerFolder});
    // A finished run has its renames on the disk too.
    EXPECT_TRUE(unflushedFolders.empty()) << *unflushedFolders.begin();
    EXPECT_GE(fileSystem.Count(Kind::FileSystemFlush),
              flushCase.maxFileSystemFlushes > 0 ? 1u : 0u);
    EXPECT_LE(fileSystem.Count(Kind::FileSystemFlush), flushCase.maxFileSystemFlushes);
    EXPECT_EQ(fileSystem.Count(Kind::CopyFlush), flushCase.copyFlushes);
    EXPECT_EQ(fileSystem.Count(Kind::FolderFlush), flushCase.folderFlushes);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, CommitFlushTest,
    // Writing: every copy and every folder flushed on its own (2,000
    // folders, the 40 above them and the top), never the file system.
    ::testing::Values(FlushCase{"Quiet", 0, 10, 0, 0},
                      FlushCase{"OthersWriting", std::uint64_t{16} << 30, 0,
                                std::size_t{kFolders * kFilesPerFolder}, kFolders + 40 + 1}),
    [](const ::testing::TestParamInfo<FlushCase>& param) { return std::string(param.param.name); });

// While others' data waits to be written, a re-run that replaces one file flushes that copy and
// the two folders it touched (its own and the top), nothing else of the tree.
TEST(CommitFlushRerunTest, ARerunFlushesOnlyWhatItChanged) {
    TempTree tree;
    for (int d = 0; d < 50; ++d) {
        tree.File("src/d" + std::to_string(d) + "/f", "content", 1000);
    }
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    RecordingHost host;
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
    {
        Mirroring initial(*native, host);
        ASSERT_EQ(initial.StartMirroring().errorCount, 0u);
    }
    tree.File("src/d7/f", "changed", 2000);
    FlushRecorder fileSystem(*native);
    fileSystem.unwritten = std::uint64_t{16} << 30;
    Mirroring mirroring(fileSystem, host);
    mirroring.SetThreads(4);
    EXPECT_EQ(mirroring.StartMirroring().errorCount, 0u);

    EXPECT_EQ(TempTree::Read(tree.Path("dst/d7/f")), "changed");
    std::set<std::string> unflushedFolders;
    EXPECT_EQ(ExpectFlushedBeforePlaced(fileSystem.Events(), unflushedFolders), 1u);
    EXPECT_TRUE(unflushedFolders.empty());
    EXPECT_EQ(fileSystem.Count(Kind::CopyFlush), 1u);
    EXPECT_EQ(fileSystem.Count(Kind::FolderFlush), 2u);
    EXPECT_EQ(fileSystem.Count(Kind::FileSystemFlush), 0u);
}

// A copy whose own flush fails is never renamed into place: it fails on its line, the old
// target stays and no temporary file is left; the other copies land.
TEST(CommitFlushFailureTest, ACopyWhoseFlushFailsKeepsTheOldTarget) {
    TempTree tree;
    for (int i = 0; i < 20; ++i) {
        tree.File("src/f" + std::to_string(i), "new " + std::to_string(i), 2000);
    }
    tree.File("dst/f7", "old", 1000);
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    FlushRecorder fileSystem(*native);
    fileSystem.unwritten = std::uint64_t{16} << 30;
    fileSystem.failCopyFlushOf = "f7";
    RecordingHost host;
    host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
    Mirroring mirroring(fileSystem, host);
    mirroring.SetThreads(4);
    const RunOutcome outcome = mirroring.StartMirroring();

    EXPECT_EQ(outcome.errorCount, 1u);
    EXPECT_NE(host.actions.find("Copy : " + tree.Path("src/f7") + "...Failure !!"),
              std::string::npos)
        << host.actions;
    EXPECT_EQ(TempTree::Read(tree.Path("dst/f7")), "old");
    EXPECT_EQ(TempTree::Read(tree.Path("dst/f8")), "new 8");
    EXPECT_EQ(FilesBelow(tree.Path("dst")), 20u);
}

}  // namespace
}  // namespace vandrel

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/FileSystem.h"
#include "engine/RunJournal.h"
#include "engine/RunUndo.h"
#include "support/TempTree.h"
#include "support/posix/MountNamespace.h"

namespace vandrel {
namespace {

using testing::TempTree;

class Silent final : public UndoListener {
  public:
    void OnEntry(const UndoEntry&) override {}
};

constexpr int kFiles = 150;
constexpr const char kRun[] = "2024-05-01_100000";

std::string Name(int i) {
    return "a-file-with-a-rather-long-name-" + std::to_string(1000 + i) + ".txt";
}

// Files the run copied, its journal, then the disk filled up to `free` bytes.
void MakeRunOnFullDisk(const std::string& disk, std::size_t free) {
    std::string journal = std::string("vandrel-journal 1\nstarted ") + kRun + " 1714557600\n";
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(disk + "/dst/" + Name(i)) << "x";
        journal += "copied\t" + Name(i) + "\n";
    }
    std::filesystem::create_directories(disk + "/dst/.vandrel/runs");
    std::ofstream(disk + "/dst/.vandrel/runs/" + kRun + ".log") << journal;
    std::ofstream(disk + "/spare") << std::string(free, 's');
    std::ofstream filler(disk + "/filler");
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
    filler.close();
    std::filesystem::remove(disk + "/spare");
}

int CountIn(const std::string& folder) {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        count += entry.path().filename().string().rfind("a-file-", 0) == 0 ? 1 : 0;
    }
    return count;
}

// A disk that fills up while the undo writes its journal: the step whose line cannot be
// written is moved back, the undo stops with whole lines only, nothing is lost, and that
// partial undo can itself be undone once there is room again.
TEST(UndoFullDisk, StopsWithWholeLinesAndLosesNothing) {
    TempTree tree;
    const std::string disk = tree.Path("disk");
    std::filesystem::create_directory(disk);
    const int status = testing::StatusInMountNamespace([&] {
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return 77;
        }
        int failures = 0;
        std::filesystem::create_directory(disk + "/dst");
        // One page left: the journal's first page fills, the second cannot be had.
        MakeRunOnFullDisk(disk, 4096);
        const std::unique_ptr<FileSystem> fs = MakeNativeFileSystem();
        Silent silent;
        const UndoOutcome partial =
            RunUndo(*fs, disk + "/dst").Execute(silent, false, 1'800'000'000);
        failures |= partial.status == UndoOutcome::Status::Done ? 0 : 1;
        failures |= partial.moved > 0 && partial.moved < kFiles ? 0 : 2;
        failures |= partial.message.empty() ? 4 : 0;
        const std::string own = disk + "/dst/.vandrel/versions/" + partial.stamp;
        failures |= CountIn(disk + "/dst") + CountIn(own) == kFiles ? 0 : 8;
        failures |= CountIn(own) == static_cast<int>(partial.moved) ? 0 : 16;
        std::string text;
        std::ifstream in(disk + "/dst/.vandrel/runs/" + partial.stamp + ".log");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        RunJournal journal;
        std::string problem;
        failures |= RunJournal::Parse(text, partial.stamp, journal, problem) ? 0 : 32;
        failures |= journal.lines.size() == partial.moved && !journal.finished ? 0 : 64;

        // Room again: the partial undo is taken back.
        std::filesystem::remove(disk + "/filler");
        const UndoOutcome back = RunUndo(*fs, disk + "/dst").Execute(silent, false, 1'800'000'060);
        failures |= back.status == UndoOutcome::Status::Done && back.failures == 0 ? 0 : 128;
        failures |= CountIn(disk + "/dst") == kFiles ? 0 : 256;

        // No room even for the first line: nothing moves and no journal is left behind.
        std::filesystem::remove_all(disk + "/dst");
        std::filesystem::create_directory(disk + "/dst");
        MakeRunOnFullDisk(disk, 0);
        const UndoOutcome none = RunUndo(*fs, disk + "/dst").Execute(silent, false, 1'800'000'120);
        failures |= none.status == UndoOutcome::Status::CouldNotStart ? 0 : 512;
        failures |= CountIn(disk + "/dst") == kFiles ? 0 : 1024;
        int journals = 0;
        for (const auto& entry : std::filesystem::directory_iterator(disk + "/dst/.vandrel/runs")) {
            (void)entry;
            ++journals;
        }
        failures |= journals == 1 ? 0 : 2048;
        umount(disk.c_str());
        return failures;
    });
    if (status == 77) {
        GTEST_SKIP() << "no private mount namespace or tmpfs here (needs root)";
    }
    EXPECT_EQ(status, 0) << "1 not done, 2 moved count, 4 no message, 8 an entry lost, 16 "
                            "versions, 32 journal unreadable, 64 journal lines, 128 undo of the "
                            "partial undo, 256 not all back, 512 started without room, 1024 moved "
                            "without room, 2048 a journal left without room";
}

}  // namespace
}  // namespace vandrel

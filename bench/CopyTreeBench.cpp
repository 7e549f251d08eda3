// Copies a folder tree through the file-system layer's handle calls the way a run's act phase
// does, on a pool of threads sized to the machine, to weigh the ways of making copies durable:
//
//   vandrel_copy_bench durable SOURCE DESTINATION   each copy flushed before its rename
//   vandrel_copy_bench staged  SOURCE DESTINATION   a folder's copies staged, one flush, renames
//
// Ends with a flush of the destination's file system, as a run does, and prints the seconds;
// `--no-final-flush` after the folders leaves that out, as a run still at work would (the
// power-loss test cuts the power there). The destination folder must exist and be empty.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/FileSystem.h"

namespace {

using vandrel::FileHandle;

struct Folder {
    FileHandle source;
    FileHandle destination;
    std::vector<std::string> files;
};

// Lists the whole tree first and creates its folders, as a plan would.
bool Plan(vandrel::FileSystem& fs, FileHandle source, FileHandle destination,
          std::vector<std::unique_ptr<Folder>>& folders) {
    vandrel::DirectoryListing entries;
    if (!fs.ListDirectoryAt(source, entries)) {
        return false;
    }
    auto folder = std::make_unique<Folder>();
    for (const vandrel::DirectoryEntry& entry : entries) {
        const std::string name(entry.name);
        if ((entry.attributes & vandrel::kAttributeDirectory) == 0) {
            folder->files.push_back(name);
            continue;
        }
        if (!fs.CreateDirectoryAt(destination, name)) {
            return false;
        }
        if (!Plan(fs, fs.OpenSubdirectory(source, name), fs.OpenSubdirectory(destination, name),
                  folders)) {
            return false;
        }
        // Made 0700 as a run makes it; a run gives it its source's mode once it is filled, and
        // the copies of this benchmark need no folder closed to others meanwhile.
        fs.CopyFolderMetadata(fs.OpenSubdirectory(source, name),
                              fs.OpenSubdirectory(destination, name));
    }
    folder->source = std::move(source);
    folder->destination = std::move(destination);
    folders.push_back(std::move(folder));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool finalFlush = argc != 5 || std::strcmp(argv[4], "--no-final-flush") != 0;
    if ((argc != 4 && finalFlush) ||
        (std::strcmp(argv[1], "durable") != 0 && std::strcmp(argv[1], "staged") != 0)) {
        std::fprintf(stderr, "usage: %s durable|staged SOURCE DESTINATION [--no-final-flush]\n",
                     argv[0]);
        return 2;
    }
    const bool staged = std::strcmp(argv[1], "staged") == 0;
    auto fs = vandrel::MakeNativeFileSystem();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Folder>> folders;
    if (!Plan(*fs, fs->OpenDirectory(argv[2]), fs->OpenDirectory(argv[3]), folders)) {
        std::fprintf(stderr, "could not list or create the tree\n");
        return 1;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < folders.size();) {
            Folder& folder = *folders[i];
            std::vector<vandrel::StagedCopy> copies(folder.files.size());
            for (std::size_t f = 0; f < folder.files.size(); ++f) {
                const std::string& name = folder.files[f];
                const vandrel::CopyResult result =
                    staged ? fs->StageCopyAt(folder.source, name, folder.destination, name, {}, {},
                                             copies[f])
                           : fs->CopyFileAt(folder.source, name, folder.destination, name, {}, {});
                failed += result.status == vandrel::CopyStatus::Copied ? 0 : 1;
            }
            if (staged) {
                fs->CommitStagedCopies(folder.destination, copies);
                for (const vandrel::StagedCopy& copy : copies) {
                    failed += copy.result.status == vandrel::CopyStatus::Copied ? 0 : 1;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const bool flushed = !finalFlush || fs->FlushFileSystem(folders.back()->destination);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return failed == 0 && flushed ? 0 : 1;
}

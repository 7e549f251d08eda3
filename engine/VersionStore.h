#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {

// The destination's own folder `.vandrel/` as one run uses it: what the run replaces or deletes
// goes to `versions/<stamp>/<its path below the destination>`, its journal to
// `runs/<stamp>.log`. The stamp is the run's start in local time as YYYY-MM-DD_HHMMSS, with
// _2, _3, ... appended when an earlier run took that name; it is chosen once, before the run's
// first action, and folders are made only when first needed. Calls may come from several
// threads.
class VersionStore {
  public:
    static constexpr const char kOwnFolder[] = ".vandrel";

    VersionStore(FileSystem& fileSystem, std::shared_ptr<FileHandle> destinationTop,
                 std::time_t startTime);

    const std::string& Stamp() const { return stamp_; }
    std::time_t StartTime() const { return startTime_; }

    // The version folder of the destination folder `relative` (its names below the destination
    // joined by the native separator, empty for the top), made with the folders above it when
    // missing; null when it cannot be made, `error` (may be null) then saying why. On a share,
    // with `aside` (the destination folder itself), a missing folder below the stamp is made
    // there under a temporary name and renamed into place: the kernel lets one thread at a time
    // add a name to a folder, and such a rename holds the stamp's folder for two round trips
    // where a creation holds it for three.
    std::shared_ptr<FileHandle> FolderFor(const std::string& relative, FileError* error = nullptr,
                                          const std::shared_ptr<FileHandle>& aside = nullptr);
    // FolderFor(relative, nullptr, aside), asked only when a copy replaces something.
    VersionFolder FolderGetter(std::string relative, std::shared_ptr<FileHandle> aside = nullptr);
    // `runs/`, made when missing; null when it cannot be made.
    std::shared_ptr<FileHandle> RunsFolder();

    // Removes the versions and journals of earlier runs that started more than `days` days
    // before `now`; the current run's are never touched.
    void RemoveOlderThan(std::time_t now, int days);
    // Removes the versions and journals of earlier runs, oldest first, until the destination
    // has `needed` bytes free. True when it has them (or cannot say).
    bool MakeRoom(std::uint64_t needed);

    // The stamp of a start time, and the start time a stamp names (false for other names).
    static std::string FormatStamp(std::time_t time);
    static bool ParseStamp(std::string_view name, std::time_t& time, unsigned& sequence);

  private:
    struct Earlier {
        std::time_t time;
        unsigned sequence;
        std::string stamp;
    };
    // A subfolder of `parent`, made when missing (only `.vandrel` is hidden); null, `failure`
    // saying why, when it cannot be. Safe while another thread makes the same folder. In a
    // folder of this run's own (`ours`) a subfolder is most likely missing: it is made first and
    // opened after, which on a share saves a round trip.
    std::shared_ptr<FileHandle> OpenOrCreate(const FileHandle& parent, const std::string& name,
                                             FileError& failure, bool ours = false);
    // The folder `name` of `parent`, `path` below the stamp: made by one thread of the run while
    // the others asking for it wait, so that no rename into place meets a folder in use.
    std::shared_ptr<FileHandle> FolderBelow(const FileHandle& parent, const std::string& path,
                                            const std::string& name, FileError& failure,
                                            const FileHandle* aside);
    // Made in `aside` and renamed to `name` of `parent`; null when that fails.
    std::shared_ptr<FileHandle> MadeAside(const FileHandle& parent, const std::string& name,
                                          const FileHandle& aside);
    std::shared_ptr<FileHandle> OwnFolder();
    std::shared_ptr<FileHandle> VersionsFolder();
    std::shared_ptr<FileHandle> StampFolder();
    // Earlier runs' stamps in `versions/` and `runs/` as the start found them, oldest first.
    std::vector<Earlier> EarlierRuns();
    void RemoveRun(const std::string& stamp);

    FileSystem& fileSystem_;
    std::shared_ptr<FileHandle> top_;
    std::time_t startTime_;
    std::string stamp_;
    std::set<std::string> versionNames_;  // in `versions/` and `runs/` at the start
    std::set<std::string> journalNames_;
    std::mutex mutex_;
    std::shared_ptr<FileHandle> own_;
    std::shared_ptr<FileHandle> versions_;
    std::shared_ptr<FileHandle> runs_;
    std::shared_ptr<FileHandle> current_;
    // The folder asked for last: a level's copies and deletions all ask for the same one.
    std::string lastRelative_;
    std::shared_ptr<FileHandle> last_;
    FileError error_;  // why a folder of `.vandrel/` down to the stamp could not be made
    // The folders below the stamp: being made by a thread, and made.
    std::condition_variable madeChanged_;
    std::set<std::string> making_;
    std::set<std::string> made_;
    bool share_ = false;  // folders are made aside and renamed into place
};

}  // namespace vandrel

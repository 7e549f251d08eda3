/*
 * Picks a stamp no earlier run has used, hands out the folders that keep replaced files under it,
 * and deletes earlier runs by age or for space. The constructor reads the names already there and
 * fixes the stamp; folders are opened or made on first request. mutex_ guards the kept handles and
 * the sets making_ and made_, through which threads agree on who makes a folder. Removal works
 * from the names read at the start, ordered by the time and sequence ParseStamp reads out of them.
 */
#include "engine/VersionStore.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "base/PathText.h"
#include "engine/TreeRemoval.h"

namespace vandrel {
namespace {

constexpr const char kVersions[] = "versions";
constexpr const char kRuns[] = "runs";
constexpr const char kJournalSuffix[] = ".log";
constexpr std::size_t kStampLength = 17;  // YYYY-MM-DD_HHMMSS

bool Digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// The names of a folder's entries; empty when it cannot be listed.
std::set<std::string> NamesIn(FileSystem& fileSystem, const std::shared_ptr<FileHandle>& folder) {
    std::set<std::string> names;
    DirectoryListing entries;
    if (folder && folder->IsOpen() && fileSystem.ListDirectoryAt(*folder, entries).ok()) {
        for (const DirectoryEntry& entry : entries) {
            names.emplace(entry.name);
        }
    }
    return names;
}

// Null for a null or closed parent too, so lookups can be chained and a missing `.vandrel` gives
// null further down. Nothing is created.
std::shared_ptr<FileHandle> OpenExisting(FileSystem& fileSystem,
                                         const std::shared_ptr<FileHandle>& parent,
                                         const std::string& name) {
    if (!parent || !parent->IsOpen()) {
        return nullptr;
    }
    auto handle = std::make_shared<FileHandle>(fileSystem.OpenSubdirectory(*parent, name));
    return handle->IsOpen() ? handle : nullptr;
}

}  // namespace

std::string VersionStore::FormatStamp(std::time_t time) {
    const std::tm* local = std::localtime(&time);
    if (local == nullptr) {
        return "1970-01-01_000000";
    }
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return text;
}

// The reverse of FormatStamp: separators and digits are checked at their fixed places before
// Number, which expects digits only, sees them.
bool VersionStore::ParseStamp(std::string_view name, std::time_t& time, unsigned& sequence) {
    if (name.size() < kStampLength || name[4] != '-' || name[7] != '-' || name[10] != '_' ||
        !Digits(name.substr(0, 4)) || !Digits(name.substr(5, 2)) || !Digits(name.substr(8, 2)) ||
        !Digits(name.substr(11, 6))) {
        return false;
    }
    // A stamp without a suffix is the first of its second, so it sorts before _2.
    sequence = 1;
    if (name.size() > kStampLength) {
        const std::string_view suffix = name.substr(kStampLength);
        // An underscore and one to five digits: _12 gives 12, while a lone underscore or six
        // digits are refused.
        if (suffix.size() < 2 || suffix.size() > 6 || suffix[0] != '_' ||
            !Digits(suffix.substr(1))) {
            return false;
        }
        sequence = static_cast<unsigned>(Number(suffix.substr(1)));
    }
    std::tm local{};
    local.tm_year = Number(name.substr(0, 4)) - 1900;
    local.tm_mon = Number(name.substr(5, 2)) - 1;
    local.tm_mday = Number(name.substr(8, 2));
    local.tm_hour = Number(name.substr(11, 2));
    local.tm_min = Number(name.substr(13, 2));
    local.tm_sec = Number(name.substr(15, 2));
    // A stamp does not say whether daylight saving time applied; a negative value has std::mktime
    // work it out.
    local.tm_isdst = -1;
    time = std::mktime(&local);
    return time != static_cast<std::time_t>(-1);
}

VersionStore::VersionStore(FileSystem& fileSystem, std::shared_ptr<FileHandle> destinationTop,
                           std::time_t startTime)
    : fileSystem_(fileSystem), top_(std::move(destinationTop)), startTime_(startTime) {
    share_ = top_ && top_->IsOpen() && fileSystem_.MayStopAnswering(*top_);
    // A name an earlier run took, as a version folder or a journal, is never shared.
    // Kept for the removal of earlier runs at the end: only this run writes here meanwhile, and
    // on a share each listing is a few round trips.
    const auto own = OpenExisting(fileSystem_, top_, kOwnFolder);
    versionNames_ = NamesIn(fileSystem_, OpenExisting(fileSystem_, own, kVersions));
    journalNames_ = NamesIn(fileSystem_, OpenExisting(fileSystem_, own, kRuns));
    const std::string base = FormatStamp(startTime);
    stamp_ = base;
    // Both sets must be free of the name, as a run may have left a journal but no versions, or the
    // reverse. With base S, a folder S and a journal S_2.log, the stamp becomes S_3.
    for (unsigned n = 2;
         versionNames_.count(stamp_) != 0 || journalNames_.count(stamp_ + kJournalSuffix) != 0;
         ++n) {
        stamp_ = base + "_" + std::to_string(n);
    }
}

// Tries open, then create, then open again; `ours` starts with a closed handle and so skips the
// first open. `failure` is written only when null is returned.
std::shared_ptr<FileHandle> VersionStore::OpenOrCreate(const FileHandle& parent,
                                                       const std::string& name, FileError& failure,
                                                       bool ours) {
    auto handle = std::make_shared<FileHandle>(ours ? FileHandle()
                                                    : fileSystem_.OpenSubdirectory(parent, name));
    if (!handle->IsOpen()) {
        const FileError created = fileSystem_.CreateDirectoryAt(parent, name);
        if (!created.ok()) {
            // Another thread of the run may have made it meanwhile.
            *handle = fileSystem_.OpenSubdirectory(parent, name);
            if (!handle->IsOpen()) {
                failure = created;
                return nullptr;
            }
            return handle;
        }
        *handle = fileSystem_.OpenSubdirectory(parent, name);
        if (!handle->IsOpen()) {
            failure = FileError::Last(FileStep::Open);
            return nullptr;
        }
        if (name == kOwnFolder) {
            fileSystem_.HideFolder(*handle);
        }
    }
    return handle;
}

// Called with mutex_ held, as are VersionsFolder and StampFolder. A failure leaves the handle
// null, so the next request tries again.
std::shared_ptr<FileHandle> VersionStore::OwnFolder() {
    if (!own_ && top_ && top_->IsOpen()) {
        own_ = OpenOrCreate(*top_, kOwnFolder, error_);
    }
    return own_;
}

std::shared_ptr<FileHandle> VersionStore::VersionsFolder() {
    if (!versions_) {
        if (const auto own = OwnFolder()) {
            versions_ = OpenOrCreate(*own, kVersions, error_);
        }
    }
    return versions_;
}

std::shared_ptr<FileHandle> VersionStore::StampFolder() {
    if (!current_) {
        if (const auto versions = VersionsFolder()) {
            current_ = OpenOrCreate(*versions, stamp_, error_);
        }
    }
    return current_;
}

// Goes down one name at a time: for `a/b` it asks FolderBelow for `a`, then for `a/b` with `b` as
// the name. The first folder that fails ends the walk and gives the reason.
std::shared_ptr<FileHandle> VersionStore::FolderFor(const std::string& relative, FileError* error,
                                                    const std::shared_ptr<FileHandle>& aside) {
    std::shared_ptr<FileHandle> folder;
    {
        std::lock_guard lock(mutex_);
        // lastRelative_ starts out empty, which is also the path of the top, so last_ must be set
        // before the comparison counts.
        if (last_ && relative == lastRelative_) {
            return last_;
        }
        // Replaces the reason of an earlier failure. It is also what the caller gets when the top
        // is not open, since OwnFolder then tries nothing.
        error_ = FileError(FileStep::CreateFolder, 0);
        folder = StampFolder();
        if (!folder) {
            if (error != nullptr) {
                *error = error_;
            }
            return nullptr;
        }
    }
    // The folders below the stamp are made without the lock: on a share each is a few round
    // trips, and the copies replacing files in other folders need not wait for them.
    FileError failure(FileStep::CreateFolder, 0);
    for (std::size_t at = 0; folder && at < relative.size();) {
        std::size_t end = relative.find(kPathSeparator, at);
        if (end == std::string::npos) {
            end = relative.size();
        }
        if (end > at) {
            folder = FolderBelow(*folder, relative.substr(0, end), relative.substr(at, end - at),
                                 failure, aside && aside->IsOpen() ? aside.get() : nullptr);
        }
        at = end + 1;
    }
    if (folder) {
        std::lock_guard lock(mutex_);
        lastRelative_ = relative;
        last_ = folder;
    } else if (error != nullptr) {
        *error = failure;
    }
    return folder;
}

// A path is in making_ while one thread works on it and in made_ once it exists. A thread that
// finds it in neither claims it under the same lock, so two threads cannot both become its maker.
std::shared_ptr<FileHandle> VersionStore::FolderBelow(const FileHandle& parent,
                                                      const std::string& path,
                                                      const std::string& name, FileError& failure,
                                                      const FileHandle* aside) {
    std::unique_lock lock(mutex_);
    madeChanged_.wait(lock, [&] { return making_.count(path) == 0; });
    // After a maker's failure the path is in neither set, and a thread that waited goes on to try
    // for itself.
    if (made_.count(path) != 0) {
        lock.unlock();
        return OpenOrCreate(parent, name, failure);
    }
    making_.insert(path);
    lock.unlock();
    std::shared_ptr<FileHandle> folder =
        share_ && aside != nullptr ? MadeAside(parent, name, *aside) : nullptr;
    // Also reached when making it aside failed. If the rename worked and just the open failed,
    // OpenOrCreate cannot create the folder, but its second open gets another chance.
    if (!folder) {
        folder = OpenOrCreate(parent, name, failure, true);
    }
    lock.lock();
    making_.erase(path);
    if (folder) {
        made_.insert(path);
    }
    lock.unlock();
    // The waiting threads may want different paths, so waking a single one could wake the wrong
    // one.
    madeChanged_.notify_all();
    return folder;
}

std::shared_ptr<FileHandle> VersionStore::MadeAside(const FileHandle& parent,
                                                    const std::string& name,
                                                    const FileHandle& aside) {
    // An interrupted run may leave this empty folder behind: the next run deletes it as one
    // the source does not have.
    const std::string part = NewTemporaryFileName();
    if (!fileSystem_.CreateDirectoryAt(aside, part).ok()) {
        return nullptr;
    }
    // Only this thread makes `name` in this run's folders: no folder of that name is in use.
    if (!fileSystem_.MoveOwnFolderAt(aside, part, parent, name).ok()) {
        (void)fileSystem_.RemoveDirectoryAt(aside, part);
        return nullptr;
    }
    auto folder = std::make_shared<FileHandle>(fileSystem_.OpenSubdirectory(parent, name));
    return folder->IsOpen() ? folder : nullptr;
}

// Nothing is opened or made until the getter is called. It holds a plain pointer to this store,
// which must outlive it, and gives null on failure without the reason.
VersionFolder VersionStore::FolderGetter(std::string relative, std::shared_ptr<FileHandle> aside) {
    return [this, relative = std::move(relative), aside = std::move(aside)] {
        return FolderFor(relative, nullptr, aside);
    };
}

std::shared_ptr<FileHandle> VersionStore::RunsFolder() {
    std::lock_guard lock(mutex_);
    if (!runs_) {
        if (const auto own = OwnFolder()) {
            runs_ = OpenOrCreate(*own, kRuns, error_);
        }
    }
    return runs_;
}

std::vector<VersionStore::Earlier> VersionStore::EarlierRuns() {
    std::set<std::string> stamps = versionNames_;
    for (const std::string& name : journalNames_) {
        // Less the terminating null: 4 characters for `.log`. A name must be longer than that, so
        // a file called just `.log` gives no empty stamp.
        const std::size_t suffix = sizeof kJournalSuffix - 1;
        if (name.size() > suffix &&
            name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0) {
            stamps.insert(name.substr(0, name.size() - suffix));
        }
    }
    std::vector<Earlier> earlier;
    for (const std::string& stamp : stamps) {
        Earlier run{0, 0, stamp};
        // Names the program did not give are not its to remove.
        if (stamp != stamp_ && ParseStamp(stamp, run.time, run.sequence)) {
            earlier.push_back(std::move(run));
        }
    }
    std::sort(earlier.begin(), earlier.end(), [](const Earlier& a, const Earlier& b) {
        // The sequence is compared as a number: as text, _10 would come before _2.
        return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
    });
    return earlier;
}

// The names are forgotten whether or not the deletions succeed, so a run that resists is not tried
// again. The journal is deleted even when there is no versions folder for the stamp.
void VersionStore::RemoveRun(const std::string& stamp) {
    versionNames_.erase(stamp);
    journalNames_.erase(stamp + kJournalSuffix);
    const auto own = OpenExisting(fileSystem_, top_, kOwnFolder);
    if (const auto versions = OpenExisting(fileSystem_, own, kVersions)) {
        if (const auto folder = OpenExisting(fileSystem_, versions, stamp)) {
            // Opened just to see that it exists; Windows would not remove it while this handle is
            // open.
            folder->Close();
            RemoveTreeAt(fileSystem_, *versions, stamp);
        }
    }
    if (const auto runs = OpenExisting(fileSystem_, own, kRuns)) {
        (void)fileSystem_.DeleteFileAt(*runs, stamp + kJournalSuffix);
    }
}

void VersionStore::RemoveOlderThan(std::time_t now, int days) {
    // 30 days give now minus 2,592,000 seconds. A run exactly at the limit stays, and as the runs
    // come oldest first, the first one to stay ends the loop.
    const std::time_t limit = now - static_cast<std::time_t>(days) * 24 * 60 * 60;
    for (const Earlier& run : EarlierRuns()) {
        if (run.time >= limit) {
            break;
        }
        RemoveRun(run.stamp);
    }
}

bool VersionStore::MakeRoom(std::uint64_t needed) {
    std::uint64_t free = 0;
    // Without a figure for the free space nothing is deleted and the caller may go on.
    if (!top_ || !top_->IsOpen() || !fileSystem_.FreeSpace(*top_, free)) {
        return true;
    }
    if (free >= needed) {
        return true;
    }
    for (const Earlier& run : EarlierRuns()) {
        RemoveRun(run.stamp);
        // Measured anew after each run, since a removal may free little or nothing.
        if (!fileSystem_.FreeSpace(*top_, free) || free >= needed) {
            return true;
        }
    }
    return false;
}

}  // namespace vandrel

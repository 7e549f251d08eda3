#include "engine/Mirroring.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/PathText.h"
#include "engine/EntryMatcher.h"
#include "engine/FolderOverlap.h"
#include "engine/Messages.h"
#include "engine/TreeRemoval.h"
#include "engine/WorkerPool.h"
#include "report/ActionLine.h"
#include "report/ReportLayout.h"

namespace vandrel {
namespace {

// Copies beyond four at once only queue up behind the destination folder's lock.
constexpr unsigned kMaxPoolThreads = 3;
// Fewer files than this at a level are copied on the calling thread.
constexpr std::size_t kMinBatch = 4;
// How many sibling folders ahead of the descent are listed on the pool.
constexpr std::size_t kListAhead = 2 * kMaxPoolThreads;

unsigned PoolThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned spare = cores > 1 ? cores - 1 : 0;
    return spare < kMaxPoolThreads ? spare : kMaxPoolThreads;
}

// Two entries meeting at one target (letter case folded, for a destination that folds it)
// must keep their order, so work that may run out of order needs distinct targets.
template <typename Names>
bool AllDistinct(const Names& names) {
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        if (!seen.insert(FoldLetterCase(name)).second) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The two listings of one level, each made by a pool thread ahead of the descent or by the run
// itself when it gets there first.
struct Mirroring::LevelListing {
    struct Side {
        std::string entry;  // the folder's path without a final separator
        std::string path;   // and with one, as it is listed
        FileEntryList list;
        int code = FileEntryList::kListed;
        bool started = false;
        bool finished = false;
        bool listed = false;
    };
    Side source;
    Side dest;
    std::mutex mutex;
    std::condition_variable changed;

    // Lists one side unless another thread has started on it. Ahead of the descent a link in
    // the folder's place is left unlisted: nothing is ever listed through one before the
    // descent has looked at it.
    void List(FileSystem& fileSystem, Side& side, bool ahead) {
        {
            std::lock_guard lock(mutex);
            if (std::exchange(side.started, true)) {
                return;
            }
        }
        const std::uint32_t attributes =
            ahead && !side.entry.empty() ? fileSystem.GetAttributes(side.entry) : 0;
        const bool link =
            attributes != kAttributesInvalid && (attributes & kAttributeReparsePoint) != 0;
        if (!link) {
            side.code = side.list.ScanDirectory(fileSystem, side.path);
        }
        std::lock_guard lock(mutex);
        side.listed = !link;
        side.finished = true;
        changed.notify_all();
    }
    // Both sides, listed here where no thread has made them.
    void Take(FileSystem& fileSystem) {
        List(fileSystem, source, false);
        List(fileSystem, dest, false);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return source.finished && dest.finished; });
        }
        for (Side* side : {&source, &dest}) {
            if (!side->listed) {
                side->code = side->list.ScanDirectory(fileSystem, side->path);
                side->listed = true;
            }
        }
    }
    // Lists a side on the pool; a task that runs after the run took the side does nothing.
    static void Post(WorkerPool& pool, FileSystem& fileSystem,
                     const std::shared_ptr<LevelListing>& listing, bool sourceSide) {
        pool.Post([&fileSystem, listing, sourceSide] {
            listing->List(fileSystem, sourceSide ? listing->source : listing->dest, true);
        });
    }
};

Mirroring::~Mirroring() = default;

Mirroring::Mirroring(FileSystem& fileSystem, MirrorHost& host, std::string reportPath)
    : fileSystem_(fileSystem),
      host_(host),
      reportPath_(std::move(reportPath)),
      clock_([] { return std::time(nullptr); }) {}

void Mirroring::WriteReport(const std::string& text, bool lineEnd) {
    report_.WriteReport(text, lineEnd);
}

void Mirroring::Emit(const ActionRecord& record) {
    const std::string line = report::ActionLine(record);
    host_.EchoAction(record, line);
    report_.WriteReport(line, true);
}

void Mirroring::AddProgressTotal(std::int64_t n) {
    progressTotal_ += n;
    host_.SetProgressRange(progressTotal_);
}

RunOutcome Mirroring::StartMirroring() {
    RunOutcome outcome;
    const std::time_t startTime = clock_();
    const MirrorSettings settings = host_.ReadControls();
    if (settings.destination.empty() || settings.source.empty()) {
        host_.ShowMessage(messages::kSelectFolders, MessageStyle::Plain);
        return outcome;
    }
    // The pass would take a source inside the destination for an excess entry and delete it,
    // and a destination inside the source would nest copies without end.
    if (FoldersOverlap(fileSystem_, settings.source, settings.destination)) {
        host_.ShowMessage(messages::kFoldersOverlap, MessageStyle::Plain);
        return outcome;
    }
    const ReportMode mode = settings.options.Report();
    if (reportEnabled_ && mode != ReportMode::None && !report_.Open(reportPath_, mode)) {
        host_.ShowMessage(messages::kReportOpenFailed, MessageStyle::Plain);
        return outcome;
    }
    // A report inside the destination is an entry the source lacks, which the pass deletes (or
    // a copy replaces) while it is written; its identity tells afterwards that it is gone.
    const std::string reportIdentity =
        report_.IsOpen() ? fileSystem_.EntryIdentity(reportPath_) : std::string();
    outcome.started = true;
    errorCount_ = 0;
    listingFailures_ = 0;

    WriteReport(report::kTitle, true);
    WriteReport(report::FoldersLine(settings.source, settings.destination), false);
    const std::tm* local = std::localtime(&startTime);
    WriteReport(local != nullptr ? report::FormatStartTime(*local) : std::string(), true);
    WriteReport(report::kStartBanner, true);

    progressTotal_ = 1;
    host_.SetProgressRange(progressTotal_);
    host_.EnableRunControls(false);

    if (fileSystem_.AllowsConcurrentCalls() && PoolThreads() > 0) {
        pool_ = std::make_unique<WorkerPool>(PoolThreads());
        // The destination is listed on the pool while this thread lists the source.
        auto root = std::make_shared<LevelListing>();
        root->source.path = WithSeparator(settings.source);
        root->dest.path = WithSeparator(settings.destination);
        LevelListing::Post(*pool_, fileSystem_, root, false);
        MirrorLevel(settings.source, settings.destination, root.get());
    } else {
        MirrorDirectory(settings.source, settings.destination);
    }
    pool_.reset();

    host_.StepProgress();
    WriteReport(report::kEndBanner, true);
    const bool reportLost =
        !reportIdentity.empty() && fileSystem_.EntryIdentity(reportPath_) != reportIdentity;
    const bool reportFailed = (report_.IsOpen() && !report_.Close()) || reportLost;
    host_.EnableRunControls(true);
    if (reportFailed) {
        host_.ShowMessage(messages::kReportWriteFailed, MessageStyle::Plain);
    }

    std::string summary = messages::kFinished;
    if (errorCount_ != 0) {
        summary += std::to_string(errorCount_) + messages::kErrorsOccurred;
    } else {
        summary += messages::kNoErrors;
    }
    host_.ShowSummary(summary);
    host_.SetProgressPosition(0);

    outcome.errorCount = errorCount_;
    outcome.listingFailures = listingFailures_;
    outcome.reportFailed = reportFailed;
    return outcome;
}

bool Mirroring::ListDirectoryOrReport(bool isSource, FileEntryList& list, const std::string& path) {
    const int code = list.ScanDirectory(fileSystem_, path);
    if (code == FileEntryList::kListed) {
        return true;
    }
    ReportListingFailure(isSource, code);
    return false;
}

void Mirroring::ReportListingFailure(bool isSource, int code) {
    const std::string label = isSource ? messages::kSourceLabel : messages::kDestinationLabel;
    const std::string message = code == FileEntryList::kNotEmpty
                                    ? std::string(messages::kInternalSearchError)
                                    : label + messages::kSearchFailed;
    ++listingFailures_;
    host_.ShowMessage(message, MessageStyle::Plain);
}

bool Mirroring::IsLink(const std::string& path) {
    return fileSystem_.IsLink(path);
}

void Mirroring::MirrorDirectory(const std::string& sourcePathIn, const std::string& destPathIn) {
    MirrorLevel(sourcePathIn, destPathIn, nullptr);
}

void Mirroring::MirrorLevel(const std::string& sourcePathIn, const std::string& destPathIn,
                            LevelListing* listed) {
    const MirrorOptions options = host_.ReadControls().options;
    const std::string sourcePath = WithSeparator(sourcePathIn);
    const std::string destPath = WithSeparator(destPathIn);

    // The subdirectories to descend into, from this level's own listing: the paired ones
    // (entered under the destination partner's name), the created ones and the failed ones.
    std::vector<std::pair<std::string, std::string>> subdirectories;
    {
        FileEntryList ownSource;
        FileEntryList ownDest;
        FileEntryList& sourceList = listed != nullptr ? listed->source.list : ownSource;
        FileEntryList& destList = listed != nullptr ? listed->dest.list : ownDest;
        if (listed != nullptr) {
            // Listed ahead (or now, if no thread got to it); reported here as in order.
            listed->Take(fileSystem_);
            if (listed->source.code != FileEntryList::kListed) {
                ReportListingFailure(true, listed->source.code);
                return;
            }
            if (listed->dest.code != FileEntryList::kListed) {
                ReportListingFailure(false, listed->dest.code);
                return;
            }
        } else if (!ListDirectoryOrReport(true, sourceList, sourcePath) ||
                   !ListDirectoryOrReport(false, destList, destPath)) {
            return;
        }
        std::vector<std::size_t> directoryPositions;
        sourceList.ResetCursor();
        for (std::size_t position = 0; const FileEntry* entry = sourceList.NextEntry();
             ++position) {
            if (entry->IsDirectory()) {
                directoryPositions.push_back(position);
                subdirectories.emplace_back(entry->name, std::string());
            }
        }

        const MirrorOptions matchOptions = host_.ReadControls().options;
        std::vector<std::string> partners;
        MatchEntries(sourceList, destList,
                     MatchOptions{matchOptions.caseSensitive != 0, matchOptions.compareSize != 0},
                     &partners);
        for (std::size_t i = 0; i < directoryPositions.size(); ++i) {
            subdirectories[i].second = partners[directoryPositions[i]];
        }

        destList.ResetCursor();
        while (const FileEntry* entry = destList.NextEntry()) {
            const std::string path = destList.CurrentPath();
            ActionRecord record;
            record.path = path;
            if (entry->IsDirectory()) {
                record.kind = ActionKind::DeleteDirectory;
                record.ok = RemoveTree(fileSystem_, path);
            } else {
                record.kind = ActionKind::Delete;
                record.ok = fileSystem_.DeleteFile(path);
            }
            if (!record.ok) {
                ++errorCount_;
            }
            Emit(record);
            host_.KeepAlive();
        }

        AddProgressTotal(sourceList.count());

        // With threads to spare, the copies of this level run ahead while the loop below
        // reports them in order; it creates the directories itself.
        std::unique_ptr<FileCopyBatch> batch = StartCopies(sourceList, sourcePath, destPath);
        std::size_t copyIndex = 0;

        sourceList.ResetCursor();
        while (const FileEntry* entry = sourceList.NextEntry()) {
            host_.StepProgress();
            const std::string target = destPath + TargetName(*entry);
            const std::string sourceFile = sourceList.CurrentPath();
            const FileCopy* copy = nullptr;
            ActionRecord record;
            if (entry->IsDirectory()) {
                record.kind = ActionKind::CreateDirectory;
                record.path = target;
                record.ok = fileSystem_.CreateDirectory(target);
            } else {
                record.kind = ActionKind::Copy;
                record.path = sourceFile;
                if (batch) {
                    copy = &batch->Wait(copyIndex++);
                    record.ok = copy->copied;
                } else {
                    record.ok = fileSystem_.CopyFile(sourceFile, target);
                }
            }
            if (!record.ok) {
                ++errorCount_;
            } else if (!entry->IsDirectory()) {
                ReportTimeStamps(
                    copy != nullptr
                        ? copy->timeStamps
                        : CarryTimeStamps(fileSystem_, sourcePath + entry->name, target),
                    sourcePath + entry->name, target, record);
            }
            Emit(record);
            host_.KeepAlive();
        }
    }

    if (options.skipSubfolders != 0) {
        return;
    }
    std::vector<std::string> targets;
    targets.reserve(subdirectories.size());
    for (const auto& [name, partner] : subdirectories) {
        targets.push_back(partner.empty() ? name : partner);
    }
    // A descent changes nothing outside its own destination folder and never the source, so
    // the listings of the next sibling folders can be made while it runs.
    std::vector<std::shared_ptr<LevelListing>> ahead;
    if (pool_ != nullptr && subdirectories.size() > 1 && AllDistinct(targets)) {
        for (std::size_t i = 0; i < subdirectories.size(); ++i) {
            auto listing = std::make_shared<LevelListing>();
            listing->source.entry = sourcePath + subdirectories[i].first;
            listing->dest.entry = destPath + targets[i];
            listing->source.path = WithSeparator(listing->source.entry);
            listing->dest.path = WithSeparator(listing->dest.entry);
            ahead.push_back(std::move(listing));
        }
    }
    auto listAhead = [this, &ahead](std::size_t i) {
        if (i < ahead.size()) {
            LevelListing::Post(*pool_, fileSystem_, ahead[i], true);
            LevelListing::Post(*pool_, fileSystem_, ahead[i], false);
        }
    };
    for (std::size_t i = 0; i < kListAhead; ++i) {
        listAhead(i);
    }
    for (std::size_t i = 0; i < subdirectories.size(); ++i) {
        listAhead(i + kListAhead);
        const std::string from = sourcePath + subdirectories[i].first;
        const std::string to = destPath + targets[i];
        // A link in a subfolder's place (a destination link whose deletion failed, or an entry
        // swapped since the listing) is never entered: listing through it would mirror into,
        // and delete from, a folder outside the two trees. It fails like a folder that cannot
        // be listed.
        if (IsLink(from)) {
            ReportListingFailure(true, FileEntryList::kSearchFailed);
        } else if (IsLink(to)) {
            ReportListingFailure(false, FileEntryList::kSearchFailed);
        } else if (ahead.empty()) {
            MirrorDirectory(from, to);
        } else {
            MirrorLevel(from, to, ahead[i].get());
        }
        if (!ahead.empty()) {
            ahead[i].reset();  // frees the lists; a late pool task keeps its own reference
        }
    }
}

void Mirroring::ReportTimeStamps(TimeStampResult result, const std::string& sourceFile,
                                 const std::string& target, ActionRecord& record) {
    if (result == TimeStampResult::Set) {
        return;
    }
    ++errorCount_;
    switch (result) {
        case TimeStampResult::SourceNotOpened:
            host_.ShowMessage(messages::kFileHandle1Box, MessageStyle::Plain);
            record.timeStamps = TimeStampFailure::SourceHandle;
            record.timeStampPath = sourceFile;
            break;
        case TimeStampResult::NotRead:
            record.timeStamps = TimeStampFailure::GetTime;
            record.timeStampPath = sourceFile;
            break;
        case TimeStampResult::TargetNotOpened:
            host_.ShowMessage(messages::kFileHandle2Box, MessageStyle::Plain);
            record.timeStamps = TimeStampFailure::TargetHandle;
            record.timeStampPath = target;
            break;
        case TimeStampResult::NotSet:
        case TimeStampResult::Set:
            record.timeStamps = TimeStampFailure::SetTime;
            record.timeStampPath = target;
            break;
    }
}

std::unique_ptr<FileCopyBatch> Mirroring::StartCopies(FileEntryList& sourceList,
                                                      const std::string& sourcePath,
                                                      const std::string& destPath) {
    if (pool_ == nullptr || pool_->Size() == 0) {
        return nullptr;
    }
    std::vector<FileCopy> copies;
    std::vector<std::string> targets;
    sourceList.ResetCursor();
    while (const FileEntry* entry = sourceList.NextEntry()) {
        targets.push_back(TargetName(*entry));
        if (!entry->IsDirectory()) {
            FileCopy copy;
            copy.from = sourceList.CurrentPath();
            copy.to = destPath + TargetName(*entry);
            copy.timesFrom = sourcePath + entry->name;
            copies.push_back(std::move(copy));
        }
    }
    if (copies.size() < kMinBatch || !AllDistinct(targets)) {
        return nullptr;
    }
    return std::make_unique<FileCopyBatch>(fileSystem_, *pool_, std::move(copies));
}

const std::string& Mirroring::TargetName(const FileEntry& entry) {
    return entry.partnerName.empty() ? entry.name : entry.partnerName;
}

}  // namespace vandrel

#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "engine/FileCopyBatch.h"
#include "engine/FileEntryList.h"
#include "engine/FileSystem.h"
#include "engine/MirrorHost.h"
#include "report/ReportWriter.h"

namespace vandrel {

class WorkerPool;

// How a run ended, for the command line's exit status.
struct RunOutcome {
    bool started = false;          // false: refused before any change
    unsigned errorCount = 0;       // failed actions
    unsigned listingFailures = 0;  // folders that could not be listed (and were skipped)
    bool reportFailed = false;     // a write to the report or its close failed
};

// One mirroring run over a host: the start command, the recursive pass over one directory
// level and the progress bookkeeping. The host is asked for the options exactly where a
// windowed run reads its controls, so a window and the command line see the same steps.
class Mirroring {
  public:
    Mirroring(FileSystem& fileSystem, MirrorHost& host, std::string reportPath);
    ~Mirroring();

    // Without a report (a dry run), the report file is never opened or touched.
    void SetReportEnabled(bool enabled) { reportEnabled_ = enabled; }
    // The clock of the run's start time; tests fix it.
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

    // The start button: checks the folders, frames the run in the report, runs the pass over
    // the two folders and ends with the summary box.
    RunOutcome StartMirroring();

    // Makes one destination level equal to the source level, then descends into every source
    // subdirectory unless subfolders are skipped.
    void MirrorDirectory(const std::string& sourcePath, const std::string& destPath);
    // Lists a folder into an empty list; on failure shows the message box and returns false.
    bool ListDirectoryOrReport(bool isSource, FileEntryList& list, const std::string& path);
    void AddProgressTotal(std::int64_t n);

    unsigned ErrorCount() const { return errorCount_; }
    std::int64_t ProgressTotal() const { return progressTotal_; }

  private:
    // The heading and the banners, to the report only.
    void WriteReport(const std::string& text, bool lineEnd);
    // One action's line, to the report and the host.
    void Emit(const ActionRecord& record);
    // Counts a time-stamp failure, shows its box and puts it on the copy's record.
    void ReportTimeStamps(TimeStampResult result, const std::string& sourceFile,
                          const std::string& target, ActionRecord& record);
    struct LevelListing;
    // MirrorDirectory over listings made ahead, when `listed` is given.
    void MirrorLevel(const std::string& sourcePath, const std::string& destPath,
                     LevelListing* listed);
    // The file copies of a level started on the pool, or null when they are to run in order
    // on this thread (no pool, few files, or two entries with one target).
    std::unique_ptr<FileCopyBatch> StartCopies(FileEntryList& sourceList,
                                               const std::string& sourcePath,
                                               const std::string& destPath);
    // The destination entry's name for a source entry: its case-folded partner's, or its own.
    static const std::string& TargetName(const FileEntry& entry);
    // The message box of a folder that could not be listed (`code` from ScanDirectory).
    void ReportListingFailure(bool isSource, int code);
    // True when `path` (without a final separator) is a link or junction, not a folder.
    bool IsLink(const std::string& path);

    FileSystem& fileSystem_;
    MirrorHost& host_;
    std::string reportPath_;
    ReportWriter report_;
    bool reportEnabled_ = true;
    std::function<std::time_t()> clock_;
    unsigned errorCount_ = 0;
    unsigned listingFailures_ = 0;
    std::int64_t progressTotal_ = 0;
    // Threads for a run's file-system work, only over a file system that allows concurrent
    // calls; the report, the messages and the progress stay on the calling thread.
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace vandrel

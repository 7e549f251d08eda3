#include "engine/Mirroring.h"

#include <utility>
#include <vector>

#include "engine/EntryMatcher.h"
#include "engine/FolderOverlap.h"
#include "engine/Messages.h"
#include "engine/PathText.h"
#include "engine/TreeRemoval.h"
#include "report/ReportLayout.h"

namespace vandrel {

Mirroring::Mirroring(FileSystem& fileSystem, MirrorHost& host, std::string reportPath)
    : fileSystem_(fileSystem),
      host_(host),
      reportPath_(std::move(reportPath)),
      clock_([] { return std::time(nullptr); }) {}

void Mirroring::WriteReport(const std::string& text, bool lineEnd, bool action) {
    if (action) {
        host_.EchoAction(text, lineEnd);
    }
    report_.WriteReport(text, lineEnd);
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
    outcome.started = true;
    errorCount_ = 0;
    listingFailures_ = 0;

    WriteReport(report::kTitle, true, false);
    WriteReport(report::FoldersLine(settings.source, settings.destination), false, false);
    const std::tm* local = std::localtime(&startTime);
    WriteReport(local != nullptr ? report::FormatStartTime(*local) : std::string(), true, false);
    WriteReport(report::kStartBanner, true, false);

    progressTotal_ = 1;
    host_.SetProgressRange(progressTotal_);
    host_.EnableRunControls(false);

    MirrorDirectory(settings.source, settings.destination);

    host_.StepProgress();
    WriteReport(report::kEndBanner, true, false);
    const bool reportFailed = report_.IsOpen() && !report_.Close();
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
    return outcome;
}

bool Mirroring::ListDirectoryOrReport(bool isSource, FileEntryList& list, const std::string& path) {
    const std::string label = isSource ? messages::kSourceLabel : messages::kDestinationLabel;
    const int code = list.ScanDirectory(fileSystem_, path);
    if (code == FileEntryList::kListed) {
        return true;
    }
    const std::string message = code == FileEntryList::kNotEmpty
                                    ? std::string(messages::kInternalSearchError)
                                    : label + messages::kSearchFailed;
    ++listingFailures_;
    host_.ShowMessage(message, MessageStyle::Plain);
    return false;
}

void Mirroring::MirrorDirectory(const std::string& sourcePathIn, const std::string& destPathIn) {
    const MirrorOptions options = host_.ReadControls().options;
    const std::string sourcePath = WithSeparator(sourcePathIn);
    const std::string destPath = WithSeparator(destPathIn);

    // The subdirectories to descend into, from this level's own listing: the paired ones
    // (entered under the destination partner's name), the created ones and the failed ones.
    std::vector<std::pair<std::string, std::string>> subdirectories;
    {
        FileEntryList sourceList;
        FileEntryList destList;
        if (!ListDirectoryOrReport(true, sourceList, sourcePath) ||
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
            bool ok = false;
            if (entry->IsDirectory()) {
                ok = RemoveTree(fileSystem_, path);
                WriteReport(messages::kDeleteDirectory + path, ok);
            } else {
                ok = fileSystem_.DeleteFile(path);
                WriteReport(messages::kDelete + path, ok);
            }
            if (!ok) {
                WriteReport(messages::kFailure, true);
                ++errorCount_;
            }
            host_.KeepAlive();
        }

        AddProgressTotal(sourceList.count());

        sourceList.ResetCursor();
        while (const FileEntry* entry = sourceList.NextEntry()) {
            host_.StepProgress();
            const std::string target =
                destPath + (entry->partnerName.empty() ? entry->name : entry->partnerName);
            const std::string sourceFile = sourceList.CurrentPath();
            bool ok = false;
            if (entry->IsDirectory()) {
                ok = fileSystem_.CreateDirectory(target);
                WriteReport(messages::kCreateDirectory + target, false);
            } else {
                ok = fileSystem_.CopyFile(sourceFile, target);
                WriteReport(messages::kCopy + sourceFile, false);
            }
            if (!ok) {
                ++errorCount_;
                WriteReport(messages::kFailure, true);
            } else if (entry->IsDirectory()) {
                WriteReport(std::string(), true);
            } else {
                CopyTimeStamps(sourcePath + entry->name, target);
            }
            host_.KeepAlive();
        }
    }

    if (options.skipSubfolders != 0) {
        return;
    }
    for (const auto& [name, partner] : subdirectories) {
        MirrorDirectory(sourcePath + name, destPath + (partner.empty() ? name : partner));
    }
}

void Mirroring::CopyTimeStamps(const std::string& sourceFile, const std::string& target) {
    FileTimes times;
    {
        FileHandle source = fileSystem_.OpenForReading(sourceFile);
        if (!source.IsOpen()) {
            ++errorCount_;
            host_.ShowMessage(messages::kFileHandle1Box, MessageStyle::Plain);
            WriteReport(sourceFile + messages::kFileHandle1Line, true);
            return;
        }
        const bool read = fileSystem_.GetFileTimes(source, times);
        source.Close();
        if (!read) {
            ++errorCount_;
            WriteReport(sourceFile + messages::kGetTimeLine, true);
            return;
        }
    }
    FileHandle destination = fileSystem_.OpenForWriting(target);
    if (!destination.IsOpen()) {
        ++errorCount_;
        host_.ShowMessage(messages::kFileHandle2Box, MessageStyle::Plain);
        WriteReport(target + messages::kFileHandle2Line, true);
        return;
    }
    const bool set = fileSystem_.SetFileTimes(destination, times);
    destination.Close();
    if (!set) {
        ++errorCount_;
        WriteReport(target + messages::kSetTimeLine, true);
    } else {
        WriteReport(std::string(), true);
    }
}

}  // namespace vandrel

#include "report/ReportListener.h"

#include <utility>

#include "report/ActionLine.h"
#include "report/ReportLayout.h"

namespace vandrel {
namespace {

// The run's own end banner waits for the report's flusher, however slow its disk.
constexpr std::chrono::hours kWaitForReport{24};

}  // namespace

ReportListener::ReportListener(std::string path, IdentityOf identityOf)
    : path_(std::move(path)), identityOf_(std::move(identityOf)) {}

ListenerStart ReportListener::RunStarting(const MirrorSettings& settings) {
    const ReportMode mode = settings.options.Report();
    if (mode != ReportMode::None && !writer_.Open(path_, mode)) {
        return ListenerStart::Refused;
    }
    // A report inside the destination is an entry the source lacks, which the run deletes (or
    // a copy replaces) while it is written; its identity tells afterwards that it is gone. The
    // writer's own replacement of the file (its turn into UTF-8) is followed.
    identity_ = writer_.IsOpen() ? identityOf_(path_) : std::string();
    replacements_ = writer_.Replacements();
    return ListenerStart::Accepted;
}

void ReportListener::RunHeading(const MirrorSettings& settings, std::time_t startTime) {
    Write(report::kTitle, LineEnd::With);
    Write(report::FoldersLine(settings.source, settings.destination), LineEnd::Without);
    const std::tm* local = std::localtime(&startTime);
    Write(local != nullptr ? report::FormatStartTime(*local) : std::string(), LineEnd::With);
    Write(report::kStartBanner, LineEnd::With);
    writer_.Flush();
}

void ReportListener::ActionDone(const ActionRecord& record) {
    Write(report::ActionLine(record), LineEnd::With);
}

void ReportListener::RunStopped() {
    Write(report::kStoppedLine, LineEnd::With);
}

void ReportListener::RunEnding() {
    writer_.WriteLast(report::kEndBanner, kWaitForReport);
    Follow();
}

ListenerWrites ReportListener::RunEnded() {
    const bool lost = !identity_.empty() && identityOf_(path_) != identity_;
    const bool failed = (writer_.IsOpen() && !writer_.Close()) || lost;
    identity_.clear();
    return failed ? ListenerWrites::Failed : ListenerWrites::Kept;
}

bool ReportListener::EndNow(std::chrono::milliseconds wait) {
    return writer_.WriteLast(report::kEndBanner, wait);
}

void ReportListener::Write(const std::string& text, LineEnd lineEnd) {
    writer_.WriteReport(text, lineEnd);
    Follow();
}

void ReportListener::Follow() {
    // Looked at right after the write that replaced the file, so a later removal by anyone
    // else still shows.
    if (writer_.Replacements() != replacements_) {
        replacements_ = writer_.Replacements();
        identity_ = identityOf_(path_);
    }
}

}  // namespace vandrel

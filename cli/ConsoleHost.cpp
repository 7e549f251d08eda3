#include "cli/ConsoleHost.h"

#include <ostream>
#include <string>

#include "base/ErrorText.h"
#include "cli/StopSignals.h"
#include "report/ActionLine.h"

namespace vandrel::cli {
namespace {

// Message texts end their first line with CR LF as a message box wants; a console wants LF.
std::string ConsoleText(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
        ++at;
    }
    return text;
}

// Below a dry run's summary: nothing it said was done.
constexpr const char kDryRunLine[] = "（ドライラン: 何も変更していません）";

}  // namespace

ConsoleHost::ConsoleHost(MirrorSettings settings, std::ostream& out, std::ostream& err,
                         bool showProgress)
    : settings_(std::move(settings)), out_(out), err_(err), showProgress_(showProgress) {}

MessageResult ConsoleHost::ShowMessage(const std::string& text, MessageStyle style) {
    (void)style;
    ClearProgress();
    if (out_.good()) {
        out_.flush();
    }
    err_ << ConsoleText(text) << '\n' << std::flush;
    return MessageResult::Ok;
}

void ConsoleHost::ShowExclusions(const std::vector<ExclusionCount>& counts) {
    if (!limits_.dryRun || !out_.good()) {
        return;
    }
    ClearProgress();
    for (const ExclusionCount& count : counts) {
        out_ << "除外 " << count.pattern << " : 転送元 " << count.source << " 件、転送先 "
             << count.destination << " 件\n";
    }
    out_ << std::flush;
}

void ConsoleHost::ShowSummary(const std::string& text) {
    ClearProgress();
    // After a failed write standard output is given up: the run goes on, its report whole.
    if (out_.good()) {
        out_ << ConsoleText(text) << '\n';
        if (limits_.dryRun) {
            out_ << kDryRunLine << '\n';
        }
        out_ << std::flush;
    }
}

void ConsoleHost::SetProgressRange(std::int64_t upper) {
    upper_ = upper;
    DrawProgress(false);
}

void ConsoleHost::SetProgressPosition(std::int64_t position) {
    position_ = position;
    if (position == 0) {
        ClearProgress();
    }
}

void ConsoleHost::EchoAction(const ActionRecord& record) {
    // The same text as the report's line.
    const std::string line = report::ActionLine(record);
    ClearProgress();
    if (out_.good()) {
        out_ << line << '\n' << std::flush;
    }
    // The reason goes beside the line, on the other stream, so standard output stays the
    // report's text.
    const std::string reason = record.ok ? std::string() : ErrorReason(record.error);
    if (!reason.empty() && err_.good()) {
        err_ << "  理由: " << reason << '\n' << std::flush;
    }
}

bool ConsoleHost::StopRequested() {
    return StopSignals::Requested();
}

bool ConsoleHost::ConfirmDeletions(const DeletionPlan& plan) {
    std::string reason;
    if (limits_.maxDelete && plan.deletions > *limits_.maxDelete) {
        reason = "vandrel: the run would delete " + std::to_string(plan.deletions) +
                 " entries, more than --max-delete " + std::to_string(*limits_.maxDelete);
    } else if (plan.guardTrips && !limits_.allowMassDelete) {
        // The question's first line says what would go; the command line cannot ask.
        reason = "vandrel: " + plan.question.substr(0, plan.question.find('\n')) +
                 " (--allow-mass-delete runs it anyway)";
    }
    return reason.empty() || Refuse(reason);
}

bool ConsoleHost::ConfirmReplacements(const ReplacementPlan& plan) {
    if (!plan.guardTrips || limits_.allowMassChange) {
        return true;
    }
    return Refuse("vandrel: " + plan.question.substr(0, plan.question.find('\n')) +
                  " (--allow-mass-change runs it anyway)");
}

bool ConsoleHost::Refuse(const std::string& reason) {
    // A dry run goes on to show the whole plan; the reason comes after it, as its exit status.
    if (limits_.dryRun) {
        wouldRefuse_.push_back(reason);
        return true;
    }
    ClearProgress();
    out_.flush();
    err_ << reason << '\n' << std::flush;
    return false;
}

void ConsoleHost::ShowRunProgress(const RunProgress& progress) {
    progress_ = progress;
    DrawProgress(false);
}

void ConsoleHost::DrawProgress(bool force) {
    if (!showProgress_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && progressDrawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDrawn_ = now;
    if (started_ == std::chrono::steady_clock::time_point{}) {
        started_ = now;
    }
    const std::int64_t percent = upper_ > 0 ? position_ * 100 / upper_ : 0;
    err_ << "\r進行状況 " << progress_.actionsDone << '/' << progress_.actionsPlanned << " 件, "
         << progress_.bytesDone / (1024 * 1024) << '/' << progress_.bytesPlanned / (1024 * 1024)
         << " MiB (" << percent << "%)";
    // The time left, from the pace so far.
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    if (position_ > 0 && upper_ > position_ && elapsed >= 1.0) {
        const double left =
            elapsed * static_cast<double>(upper_ - position_) / static_cast<double>(position_);
        err_ << " 残り約 " << static_cast<long long>(left + 0.5) << " 秒";
    }
    err_ << "\x1b[K" << std::flush;
    progressDrawn_ = true;
}

void ConsoleHost::ClearProgress() {
    if (progressDrawn_) {
        err_ << "\r\x1b[K" << std::flush;
        progressDrawn_ = false;
    }
}

}  // namespace vandrel::cli

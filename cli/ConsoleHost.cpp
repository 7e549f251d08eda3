#include "cli/ConsoleHost.h"

#include <ostream>
#include <string>

#include "base/ErrorText.h"
#include "cli/StopSignals.h"
#include "report/ActionLine.h"
#include "report/SummaryText.h"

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

ConsoleHost::ConsoleHost(MirrorSettings settings, std::ostream& out, std::ostream& err)
    : settings_(std::move(settings)), out_(out), err_(err) {}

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
    if (!limits_.dryRun || !out_.good() || quiet_) {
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
    PrintSummary(text, nullptr);
}

void ConsoleHost::ShowRunSummary(const RunSummary& summary) {
    PrintSummary(summary.text, &summary);
}

void ConsoleHost::PrintSummary(const std::string& text, const RunSummary* counts) {
    ClearProgress();
    // After a failed write standard output is given up: the run goes on, its report whole.
    if (out_.good()) {
        out_ << ConsoleText(text) << '\n';
        if (counts != nullptr) {
            out_ << report::CountsLine(*counts) << '\n';
        }
        // A dry run says so last, below the counts.
        if (limits_.dryRun) {
            out_ << kDryRunLine << '\n';
        }
        out_ << std::flush;
    }
}

void ConsoleHost::SetProgressRange(std::int64_t upper) {
    (void)upper;
}

void ConsoleHost::SetProgressPosition(std::int64_t position) {
    if (position == 0) {
        ClearProgress();
    }
}

void ConsoleHost::EchoAction(const ActionRecord& record) {
    const bool failed = !record.ok || record.timeStamps != TimeStampFailure::None;
    if (quiet_ && !failed) {
        return;
    }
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

void ConsoleHost::ClearProgress() {
    if (progressLine_ != nullptr) {
        progressLine_->Clear();
    }
}

}  // namespace vandrel::cli

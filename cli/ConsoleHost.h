#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/ProgressLine.h"
#include "engine/MirrorHost.h"

namespace vandrel::cli {

// The console as a run's host: fixed settings, action lines on standard output as they happen,
// message-box texts on standard error, the summary last on standard output, and a progress line
// on standard error when that is a terminal.
class ConsoleHost final : public MirrorHost {
  public:
    ConsoleHost(MirrorSettings settings, std::ostream& out, std::ostream& err);

    MirrorSettings ReadControls() override { return settings_; }
    ExclusionSettings ReadExclusions() override { return exclusions_; }
    void SetExclusions(ExclusionSettings exclusions) { exclusions_ = std::move(exclusions); }
    // A dry run tells how many entries each pattern left out, a line each.
    void ShowExclusions(const std::vector<ExclusionCount>& counts) override;
    MessageResult ShowMessage(const std::string& text, MessageStyle style) override;
    void ShowSummary(const std::string& text) override;
    // The two lines, then the counts: "コピー 3 個 (12.0 KB)、フォルダ作成 1 個、...".
    void ShowRunSummary(const RunSummary& summary) override;
    void SetProgressRange(std::int64_t upper) override;
    void SetProgressPosition(std::int64_t position) override;
    void EnableRunControls(bool) override {}
    bool StopRequested() override;
    bool ConfirmDeletions(const DeletionPlan& plan) override;
    bool ConfirmReplacements(const ReplacementPlan& plan) override;

    struct DeletionLimits {
        std::optional<unsigned long long> maxDelete;
        bool allowMassDelete = false;
        bool allowMassChange = false;  // the replacement guard
        bool dryRun = false;           // note what a guard would refuse, and go on
    };
    void SetDeletionLimits(const DeletionLimits& limits) { limits_ = limits; }
    // A dry run's guards that would have refused the real run: the lines the real run puts on
    // standard error for them.
    const std::vector<std::string>& WouldRefuse() const { return wouldRefuse_; }
    void EchoAction(const ActionRecord& record) override;
    // The progress line of the run (a listener of its own), erased before anything is written.
    void SetProgressLine(ProgressLine* line) { progressLine_ = line; }
    // Only failures, with their reasons, and the summary (--quiet).
    void SetQuiet(bool quiet) { quiet_ = quiet; }

  private:
    // A guard's refusal with its reason: false, or noted and true in a dry run.
    bool Refuse(const std::string& reason);
    // The summary's lines, the counts when the run gives them, and a dry run's line.
    void PrintSummary(const std::string& text, const RunSummary* counts);
    void ClearProgress();

    MirrorSettings settings_;
    ExclusionSettings exclusions_;
    DeletionLimits limits_;
    std::vector<std::string> wouldRefuse_;
    std::ostream& out_;
    std::ostream& err_;
    ProgressLine* progressLine_ = nullptr;
    bool quiet_ = false;
};

}  // namespace vandrel::cli

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ExclusionFilter.h"
#include "engine/PlanPreview.h"
#include "model/ActionRecord.h"
#include "model/MessageStyle.h"
#include "model/MirrorOptions.h"
#include "model/RunProgress.h"
#include "model/RunSummary.h"

namespace vandrel {

// What a run's plan deletes, told to the host before any change.
struct DeletionPlan {
    std::uint64_t deletions = 0;    // entries the plan deletes, counting what removed folders hold
    std::uint64_t destination = 0;  // entries the destination holds
    bool sourceEmpty = false;       // the source folder holds nothing while the destination does
    // The guard trips: an empty source, or at least 10 deletions that are more than half of
    // the destination. `question` then holds the Yes/No text to ask.
    bool guardTrips = false;
    std::string question;
};

// What a run's plan replaces, told to the host after the deletions and before any change.
struct ReplacementPlan {
    std::uint64_t replacements = 0;      // copies over a file the destination holds
    std::uint64_t destinationFiles = 0;  // files (not folders) the destination holds
    // The guard trips: at least 10 replacements that are more than half of the destination's
    // files, as files encrypted in the source or a clock set wrong look. `question` then holds
    // the Yes/No text to ask.
    bool guardTrips = false;
    std::string question;
};

// What a run needs from whoever drives it: the main window, the command line or a test.
// The engine knows no window; it calls these exactly where a windowed run would touch its
// controls.
class MirrorHost {
  public:
    virtual ~MirrorHost() = default;

    // Reads the controls into the fields and returns them ("read controls into fields").
    virtual MirrorSettings ReadControls() = 0;
    // The run's exclusion patterns, read with the controls at its start.
    virtual ExclusionSettings ReadExclusions() { return {}; }
    // A modal message box; the run waits until it is dismissed.
    virtual MessageResult ShowMessage(const std::string& text, MessageStyle style) = 0;

    // The progress bar: range 0..upper (no 16-bit limit), set the position.
    virtual void SetProgressRange(std::int64_t upper) = 0;
    virtual void SetProgressPosition(std::int64_t position) = 0;

    // Locks or unlocks the controls that could start a second run or change the folders.
    virtual void EnableRunControls(bool enabled) = 0;

    // The closing summary; a window shows it as an information box.
    virtual void ShowSummary(const std::string& text) {
        ShowMessage(text, MessageStyle::Information);
    }
    // The closing summary with what the run did; a host that shows only the two lines leaves
    // it to ShowSummary.
    virtual void ShowRunSummary(const RunSummary& summary) { ShowSummary(summary.text); }

    // Each action as the run does it, also when no report is kept.
    virtual void EchoAction(const ActionRecord& record) { (void)record; }
    // Called often during a run, between entries and while one long copy goes on (from the
    // run's own thread): a window processes paint and window-manager events here, without user
    // input other than a request to stop, so it never looks hung. The host throttles.
    virtual void KeepAlive() {}
    // True once the user asked to stop the run (and confirmed it): the run stops after the
    // entry in progress, abandoning a copy in progress. Polled on the run's thread.
    virtual bool StopRequested() { return false; }
    // Where the act phase stands; called with the bar's moves.
    virtual void ShowRunProgress(const RunProgress& progress) { (void)progress; }
    // The progress bar's busy state while the run plans, before its total is known.
    virtual void SetProgressBusy(bool busy) { (void)busy; }
    // Once after the plan, when the run has exclusion patterns: how many entries each left out.
    virtual void ShowExclusions(const std::vector<ExclusionCount>& counts) { (void)counts; }
    // Asked once after the plan and before any change. False refuses the run: nothing is
    // changed. A window asks `plan.question` when the guard trips; the command line applies
    // its own limits.
    virtual bool ConfirmDeletions(const DeletionPlan& plan) {
        return !plan.guardTrips ||
               ShowMessage(plan.question, MessageStyle::YesNoWarning) == MessageResult::Yes;
    }
    // Asked once after ConfirmDeletions, as it is.
    virtual bool ConfirmReplacements(const ReplacementPlan& plan) {
        return !plan.guardTrips ||
               ShowMessage(plan.question, MessageStyle::YesNoWarning) == MessageResult::Yes;
    }
    // Last before any change, once the guards let the run go: the plan the run will carry out
    // as it is, with no listing in between. False refuses the run: nothing is changed and no
    // listener is told of it. A window that previews shows it here; others accept.
    virtual bool ConfirmPlan(const PlanPreview& preview) {
        (void)preview;
        return true;
    }
};

}  // namespace vandrel

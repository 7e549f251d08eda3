#pragma once

#include <chrono>
#include <ctime>

#include "model/ActionRecord.h"
#include "model/MirrorOptions.h"
#include "model/RunProgress.h"

namespace vandrel {

// Whether a listener lets a run start.
enum class ListenerStart { Accepted, Refused };
// Whether everything a listener wrote during a run reached its place.
enum class ListenerWrites { Kept, Failed };

// What a run tells whoever keeps its record (the report file): told on the run's thread in
// this order, except EndNow.
class RunListener {
  public:
    virtual ~RunListener() = default;

    // After the plan is agreed to and before any change. Refused: the run does not start.
    virtual ListenerStart RunStarting(const MirrorSettings& settings) = 0;
    // The run's heading: its folders and the time it started.
    virtual void RunHeading(const MirrorSettings& settings, std::time_t startTime) = 0;
    // Each action as it is done, in plan order.
    virtual void ActionDone(const ActionRecord& record) = 0;
    // The act phase moved on: told with the progress bar's moves (at most every few
    // milliseconds, and during a long copy), first before any action with nothing done.
    virtual void ProgressMade(const RunProgress& progress) { (void)progress; }
    // The run was stopped before its end (a request or a signal), after its last action and
    // before the end banner.
    virtual void RunStopped() {}
    // The end banner, once the actions and the final flush are done.
    virtual void RunEnding() = 0;
    // Also after a refused start of another listener. Failed is told to the user once.
    virtual ListenerWrites RunEnded() = 0;

    // From any thread, as the process ends before the run does: the end banner unless it is
    // written already; later lines are dropped. False when a write in progress did not
    // finish within `wait`.
    virtual bool EndNow(std::chrono::milliseconds wait) = 0;
};

}  // namespace vandrel

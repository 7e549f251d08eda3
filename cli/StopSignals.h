#pragma once

#include <functional>

namespace vandrel::cli {

// While it lives, SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on Windows) ask the run to stop
// after the entry in progress instead of ending the process. A second one ends the process
// within about a second with exit status 4, even while a thread hangs in a call to a share
// that no longer answers (that thread is left behind): `lastWords` runs first, on a thread of
// its own, and must give up on anything that blocks for longer than a second. On Windows a
// closed console, a logoff or a shutdown asks the run to stop as Ctrl+C does, and holds the
// process until the run has stopped and this object is gone, since Windows ends the process
// as soon as it is told the event was handled.
class StopSignals {
  public:
    explicit StopSignals(std::function<void()> lastWords = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once a signal asked to stop.
    static bool Requested();
};

}  // namespace vandrel::cli

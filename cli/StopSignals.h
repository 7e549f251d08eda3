#pragma once

namespace vandrel::cli {

// While it lives, SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on Windows) ask the run to stop
// after the entry in progress instead of ending the process; a second one ends it.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once a signal asked to stop.
    static bool Requested();
};

}  // namespace vandrel::cli

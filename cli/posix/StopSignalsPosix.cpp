#include <signal.h>

#include "cli/StopSignals.h"

namespace vandrel::cli {
namespace {

// The one value a signal handler may touch.
volatile sig_atomic_t stopRequested = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void OnSignal(int number) {
    if (stopRequested != 0) {
        // Asked twice: end now, as the default would.
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    stopRequested = 1;
}

}  // namespace

StopSignals::StopSignals() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

bool StopSignals::Requested() {
    return stopRequested != 0;
}

}  // namespace vandrel::cli

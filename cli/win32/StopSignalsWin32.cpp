#include <atomic>

#include "base/win32/Windows.h"
#include "cli/StopSignals.h"

namespace vandrel::cli {
namespace {

std::atomic<bool> stopRequested{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (stopRequested.exchange(true)) {
            return FALSE;  // asked twice: the default ends the process
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

StopSignals::StopSignals() {
    stopRequested = false;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool StopSignals::Requested() {
    return stopRequested.load();
}

}  // namespace vandrel::cli

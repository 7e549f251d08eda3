#include <atomic>
#include <mutex>

#include "base/win32/Windows.h"
#include "cli/StopSignals.h"
#include "cli/win32/ConsoleEvents.h"

namespace vandrel::cli {
namespace {

constexpr UINT kStoppedStatus = 4;

std::atomic<bool> stopRequested{false};
// Set while no run needs the process kept alive.
HANDLE runOver = CreateEventW(nullptr, TRUE, TRUE, nullptr);
std::mutex lastWordsMutex;
std::function<void()> lastWordsOfRun;

// Asked twice: the run may hang in a call that never returns; the report gets its end and the
// process ends now.
[[noreturn]] void EndNow() {
    {
        const std::lock_guard lock(lastWordsMutex);
        if (lastWordsOfRun) {
            lastWordsOfRun();
        }
    }
    TerminateProcess(GetCurrentProcess(), kStoppedStatus);
    ExitProcess(kStoppedStatus);
}

}  // namespace

namespace win32 {

BOOL WINAPI HandleConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (stopRequested.exchange(true)) {
                EndNow();
            }
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process when this returns: not before the run has stopped,
            // removed its temporary files and closed its report.
            stopRequested = true;
            WaitForSingleObject(runOver, INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace win32

StopSignals::StopSignals(std::function<void()> lastWords) {
    stopRequested = false;
    {
        const std::lock_guard lock(lastWordsMutex);
        lastWordsOfRun = std::move(lastWords);
    }
    ResetEvent(runOver);
    SetConsoleCtrlHandler(win32::HandleConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(win32::HandleConsoleEvent, FALSE);
    {
        const std::lock_guard lock(lastWordsMutex);
        lastWordsOfRun = nullptr;
    }
    SetEvent(runOver);
}

bool StopSignals::Requested() {
    return stopRequested.load();
}

}  // namespace vandrel::cli

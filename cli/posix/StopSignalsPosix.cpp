#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "cli/StopSignals.h"

namespace vandrel::cli {
namespace {

constexpr int kStoppedStatus = 4;
constexpr char kEndNow = 'e';
constexpr char kQuit = 'q';

// What a signal handler may touch: the count and the pipe that wakes the watchdog.
volatile sig_atomic_t signalsSeen = 0;
int wakeRead = -1;
int wakeWrite = -1;
struct sigaction previousInt {};
struct sigaction previousTerm {};
std::function<void()> lastWordsOfRun;
std::thread watchdog;

void OnSignal(int) {
    const int savedErrno = errno;
    signalsSeen = signalsSeen + 1;
    if (signalsSeen == 2) {
        // The run may hang in a call that never returns: the watchdog ends the process.
        const char byte = kEndNow;
        (void)!write(wakeWrite, &byte, 1);
    } else if (signalsSeen > 2) {
        _exit(kStoppedStatus);  // the watchdog itself hangs: end without its last words
    }
    errno = savedErrno;
}

void WatchForTheSecondSignal() {
    char byte = 0;
    for (;;) {
        const ssize_t got = read(wakeRead, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == kQuit) {
            return;
        }
        if (lastWordsOfRun) {
            lastWordsOfRun();
        }
        _exit(kStoppedStatus);
    }
}

}  // namespace

StopSignals::StopSignals(std::function<void()> lastWords) {
    signalsSeen = 0;
    lastWordsOfRun = std::move(lastWords);
    int fds[2] = {-1, -1};
    if (pipe(fds) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
        watchdog = std::thread(WatchForTheSecondSignal);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // A write to a full pipe goes on after the first signal, so the summary is not lost.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    if (watchdog.joinable()) {
        const char byte = kQuit;
        (void)!write(wakeWrite, &byte, 1);
        watchdog.join();
    }
    if (wakeRead >= 0) {
        close(wakeRead);
        close(wakeWrite);
        wakeRead = wakeWrite = -1;
    }
    lastWordsOfRun = nullptr;
}

bool StopSignals::Requested() {
    return signalsSeen != 0;
}

}  // namespace vandrel::cli

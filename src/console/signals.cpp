// SPDX-License-Identifier: GPL-3.0-or-later
// Signal handlers that only record which termination signal arrived.
#include "console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace console {

namespace {

volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t reopenRequested = 0;

// Every signal whose default would end the process where it stands: each
// ends the run through the one way out instead, which puts a keyed radio
// back on receive and releases the port and the lock. SIGKILL and SIGSTOP
// cannot be caught; faults of the program itself (SIGSEGV, SIGTRAP and the
// like) keep their default.
constexpr std::array<int, 13> terminationSignals{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                                 SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
// Ignored rather than ending: a write to a closed socket (SIGPIPE) or past
// the file size limit (SIGXFSZ) fails with EPIPE or EFBIG instead, which the
// writer handles (a client gone, a trace that lost lines).
constexpr std::array<int, 2> ignoredSignals{SIGPIPE, SIGXFSZ};

// Made once and kept for the process: handlers may run at any time.
int wakePipe[2] = {-1, -1};

void recordTerminationSignal(int signalNumber) {
    pendingSignal = signalNumber;
    wakeWaitsFromSignal();
}

void recordReopenRequest(int) {
    reopenRequested = 1;
    wakeWaitsFromSignal();
}

void openWakePipe() {
    if (wakePipe[0] >= 0) {
        return;
    }
    if (::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
}

bool trySetAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = 0;  // no SA_RESTART: a waiting poll or read must return
    return sigemptyset(&action.sa_mask) == 0 && sigaction(signalNumber, &action, nullptr) == 0;
}

void setAction(int signalNumber, void (*handler)(int)) {
    if (!trySetAction(signalNumber, handler)) throw std::system_error(errno, std::generic_category(), "sigaction");
}

}  // namespace

void installTerminationHandlers() {
    openWakePipe();
    for (int signalNumber : terminationSignals) {
        setAction(signalNumber, recordTerminationSignal);
    }
    // The real-time signals end the process by default too. A tool the
    // program runs under (valgrind) may keep some for itself: those it
    // refuses stay its own.
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        if (!trySetAction(signalNumber, recordTerminationSignal) && errno != EINVAL) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
    }
    for (int signalNumber : ignoredSignals) {
        setAction(signalNumber, SIG_IGN);
    }
}

void installReopenHandler() {
    openWakePipe();
    setAction(SIGHUP, recordReopenRequest);
}

bool takeReopenRequest() {
    if (reopenRequested == 0) return false;
    reopenRequested = 0;
    return true;
}

int pendingTerminationSignal() { return pendingSignal; }

int signalWakeDescriptor() { return wakePipe[0]; }

void drainSignalWake() {
    if (wakePipe[0] < 0) {
        return;
    }
    char bytes[64];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

void wakeWaitsFromSignal() {
    if (wakePipe[1] < 0) {
        return;
    }
    const int saved = errno;
    const char byte = 1;
    // A full pipe already wakes the wait; nothing else can be done here.
    const ssize_t written = ::write(wakePipe[1], &byte, 1);
    static_cast<void>(written);
    errno = saved;
}

void setPendingTerminationSignalForTest(int signalNumber) { pendingSignal = signalNumber; }

void setReopenRequestForTest() { reopenRequested = 1; }

}  // namespace console

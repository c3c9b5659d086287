// Signal handlers that only record which termination signal arrived.
#include "console/signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace console {

namespace {

volatile std::sig_atomic_t pendingSignal = 0;

constexpr std::array<int, 3> terminationSignals{SIGTERM, SIGHUP, SIGINT};

void recordTerminationSignal(int signalNumber) { pendingSignal = signalNumber; }

void setAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = 0;  // no SA_RESTART: a waiting poll or read must return
    if (sigemptyset(&action.sa_mask) != 0 || sigaction(signalNumber, &action, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigaction");
    }
}

}  // namespace

void installTerminationHandlers() {
    for (int signalNumber : terminationSignals) {
        setAction(signalNumber, recordTerminationSignal);
    }
    setAction(SIGPIPE, SIG_IGN);
}

int pendingTerminationSignal() { return pendingSignal; }

void setPendingTerminationSignalForTest(int signalNumber) { pendingSignal = signalNumber; }

}  // namespace console

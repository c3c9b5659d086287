// SPDX-License-Identifier: GPL-3.0-or-later
// Termination signals as a flag the Console looks at after every wait.
//
// The handlers only store the signal number and write a byte to a wake-up
// pipe; the Console sees the number after the wait that the byte (or the
// interruption) ended, and ends the program with ProgramEnd, so every guard
// (terminal mode, serial port, simulated radio) unwinds normally. The pipe
// closes the gap of a signal landing just before a wait begins.
#pragma once

namespace console {

// SIGTERM, SIGHUP, SIGINT and every other signal whose default ends the
// process (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
// SIGPOLL, SIGPWR, SIGSTKFLT, the real-time signals) set the flag
// (no SA_RESTART, so a waiting poll returns at once); SIGPIPE and SIGXFSZ are
// ignored, so their writes fail with an error instead. SIGKILL cannot be
// caught: a killed program leaves the radio as it was. Throws
// std::system_error when the handlers cannot be installed.
void installTerminationHandlers();
// For a program that runs as a service: SIGHUP asks for its files to be
// opened again (after a log rotation) instead of ending it. Call after
// installTerminationHandlers; throws as it does.
void installReopenHandler();
// Whether SIGHUP came since the last call (the request is taken).
bool takeReopenRequest();
// The number of the termination signal received, or 0 when none was.
int pendingTerminationSignal();
// The read end of the wake-up pipe, for a wait's poll set: readable once a
// termination signal (or wakeWaitsFromSignal) has written to it; -1 before
// installTerminationHandlers. Its bytes mean nothing: drainSignalWake()
// empties it.
int signalWakeDescriptor();
void drainSignalWake();
// Async-signal-safe: ends the wait under way at once (for other handlers of
// the program, such as a resize).
void wakeWaitsFromSignal();
// For tests: sets the flag as a handler would (0 clears it).
void setPendingTerminationSignalForTest(int signalNumber);
void setReopenRequestForTest();

}  // namespace console

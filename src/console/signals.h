// Termination signals as a flag the Console looks at after every wait.
//
// The handlers only store the signal number; the Console sees it after the
// interrupted read and ends the program with ProgramEnd, so every guard
// (terminal mode, serial port, simulated radio) unwinds normally.
#pragma once

namespace console {

// SIGTERM, SIGHUP and SIGINT set the flag (no SA_RESTART, so a waiting poll
// returns at once); SIGPIPE is ignored. Throws std::system_error when the
// handlers cannot be installed.
void installTerminationHandlers();
// The number of the termination signal received, or 0 when none was.
int pendingTerminationSignal();
// For tests: sets the flag as a handler would (0 clears it).
void setPendingTerminationSignalForTest(int signalNumber);

}  // namespace console

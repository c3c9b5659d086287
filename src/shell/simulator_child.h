// SPDX-License-Identifier: GPL-3.0-or-later
// `--simulate`: the simulated radio as a child process on a fresh pseudo-terminal.
//
// The child is ts440sim from the program's own directory (else from PATH), started with
// --exit-with-parent; it prints its pty path on stdout, which is read here.
// The guard ends the child (SIGTERM, then SIGKILL) on every way out. The child
// runs in a process group of its own, so the terminal's signals (SIGHUP when
// the window closes) reach only the program, which ends it after its port is
// closed; on SIGTERM the radio first takes in what is waiting on its line.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>

namespace shell {

class SimulatorChild {
public:
    // Throws std::runtime_error when the child cannot be started or prints
    // no path within `startLimit`.
    explicit SimulatorChild(const std::string& simulatorPath,
                            std::chrono::milliseconds startLimit = std::chrono::seconds(5));
    ~SimulatorChild();
    SimulatorChild(const SimulatorChild&) = delete;
    SimulatorChild& operator=(const SimulatorChild&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string devicePath_;
};

// ts440sim beside the running program (the build tree and an install alike);
// plain "ts440sim", looked up on PATH, when there is none.
std::string simulatorBesideProgram();

}  // namespace shell

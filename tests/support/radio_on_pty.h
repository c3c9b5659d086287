// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio on a fresh pseudo-terminal, served from a thread, for
// end-to-end tests through the real RadioLink and termios port.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/radio.h"

namespace support {

struct PtyRadioOptions {
    bool pacing = false;                      // 4800-baud character timing
    std::chrono::milliseconds turnaround{0};  // after the ";" of a command
    sim::Radio radio = sim::startingRadio();
    sim::Faults faults{};
};

class RadioOnPty {
public:
    explicit RadioOnPty(PtyRadioOptions = {});
    ~RadioOnPty();  // stops the thread, closes the pty
    RadioOnPty(const RadioOnPty&) = delete;
    RadioOnPty& operator=(const RadioOnPty&) = delete;

    // The slave side's path, e.g. "/dev/pts/7": bind COM1 to it.
    const std::string& devicePath() const;
    // Every byte the radio has received so far, CRs included.
    std::string received() const;
    // A copy of the radio's state, or a change made to it, under its lock.
    sim::Radio snapshot() const;
    void update(const std::function<void(sim::Radio&)>&);
    void setFaults(const sim::Faults&);
    // Stop bits the line is set to now (read from the pty's settings).
    // Throws std::system_error after hangUp.
    int stopBits() const;

    // Picks the faults for each command as the radio takes it, on the radio's
    // thread under its lock: what the plan gives is in force for that
    // command's answer; nothing means the faults of setFaults. Lets a test
    // fault chosen commands exactly, whatever the timing. The plan must not
    // call back into this object.
    using FaultPlan = std::function<std::optional<sim::Faults>(std::string_view command)>;
    void planFaults(FaultPlan);
    // How many commands (each ended by ";") the radio has taken and answered
    // so far, silent answers included: the answer's bytes are written right
    // after, so a test can tell when the radio has caught up with the line.
    std::size_t answered() const;
    // Pulls the plug, like a USB adapter taken out: the radio stops and its
    // end of the pty is closed, so the program's open port sees the device
    // hang up. received() and snapshot() keep working; a second call does nothing.
    void hangUp();
    // Bytes the radio has sent that wait, unread, on the program's side of
    // the line; 0 once the line is hung up.
    std::size_t waitingAtProgram() const;
    // The radio has nothing more to send for the commands it has taken
    // (LineServer::idle).
    bool idle() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace support

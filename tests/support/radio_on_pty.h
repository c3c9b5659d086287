// The simulated radio on a fresh pseudo-terminal, served from a thread, for
// end-to-end tests through the real RadioLink and termios port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sim/radio.h"

namespace support {

struct PtyRadioOptions {
    bool pacing = false;                          // 4800-baud character timing
    std::chrono::milliseconds turnaround{0};      // after the ";" of a command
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
    int stopBits() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
// RadioLine: the line to the radio as the screens use it.
//
// The screens open it, run exchanges and writes, and close it; they never
// see who else speaks to the radio. RadioLink implements it directly (one
// program, one line); the Scheduler implements it over a RadioLink when the
// control port shares the radio, giving the idle rest of each pause to a
// client. Failures end the program through the Console as RadioLink says.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "radio/serial_port.h"
#include "radio/timing.h"

namespace radio {

class RadioLine {
public:
    virtual ~RadioLine() = default;
    // The port every later openLink opens, "COM1" or "COM2".
    virtual void bindPort(std::string_view portName) = 0;
    virtual void openLink(const LineSettings& settings) = 0;
    // One exchange: the command out, its pause, the reply that answers it
    // (under reply pacing: until that reply is in, the pause a deadline).
    virtual std::string exchange(std::string_view command, std::chrono::milliseconds pause,
                                 const std::function<void()>& onSent = {}) = 0;
    // A command with no reply (a write of the screens); under reply pacing
    // confirmed by "ID;" before the next command goes.
    virtual void sendLine(std::string_view text) = 0;
    // Every byte received and not yet read.
    virtual std::string readPending() = 0;
    virtual void closeLink() = 0;
};

}  // namespace radio

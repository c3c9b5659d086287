// SPDX-License-Identifier: GPL-3.0-or-later
// What a run of the screens that did not succeed says once the screen has
// closed: the device it tried and the link check that shows why.
//
// A script, or a systemd unit, reads the exit status: no radio answering is
// no success, and the line on stderr names what to try next.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The exit status of a run that ended at the no-radio message.
inline constexpr int noRadioExitStatus = 3;

// The port the run used and the device behind it.
struct TriedPort {
    std::string portName;  // "COM1" or "COM2"
    std::string device;    // e.g. "/dev/ttyUSB0"
    bool simulated = false;
};

// The link check of that port: "ts440ctl --check --com2 /dev/ttyUSB0" (the
// device quoted for a shell when it must be), "ts440ctl --check --simulate".
std::string checkCommand(const TriedPort&);

// "no radio answered on COM1 (/dev/ttyUSB0); to see why: ts440ctl --check --com1 /dev/ttyUSB0"
std::string noRadioLine(const TriedPort&);

// "; to see why: ts440ctl --check ..." behind the failure line of a report
// whose message is the link's own (a time-out, line errors, an overflow),
// where the check tells more; "" for every other failure.
std::string failureHint(std::string_view failureMessage, const TriedPort&);

}  // namespace shell

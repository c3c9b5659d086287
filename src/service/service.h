// SPDX-License-Identifier: GPL-3.0-or-later
// The control port with no screen (ts440ctl --serve): the same Station over
// the same Scheduler as in the screens, kept alive across its radio's link.
//
// run() binds the control port, opens the port and identifies the radio,
// then serves until a termination signal. Between client turns it looks at
// the device every deviceCheckEvery and asks "ID;" every keepAliveEvery. A
// link failure (the RadioLink's ProgramEnd) or no answer for silenceLimit
// does not end it: RX; is tried (only ever on the device that identified),
// the port released and the model forgotten; clients stay and get error
// replies; the port is reopened with backoff (firstBackoff doubling to
// longestBackoff, counted from the failure) until the radio identifies. On
// every opening the first bytes sent are "ID;": a device that does not
// answer as the radio gets nothing else, is released and asked again after
// the backoff; RX; is the first thing a radio is sent once it has answered.
// A device missing at the start is waited for in the same way. The trace
// (when there is one) gets its first line once both ports are taken; SIGHUP
// reopens it. Every event is one log line; a failure repeated in a row is
// logged once.
// Once the radio has identified it is asked for its pushes (AI1;), which go
// into the model as they come, and a reading answers clients' reads for
// trustedWhilePushed; the line is polled (IF;) only as a fallback: every
// slowPollEvery while pushes come (a client's write is read back at once
// anyway), and back to back while the radio pushes nothing, that is once a
// client's write got no push within pushSettle, or a query found a change
// no push told (a radio that refuses or ignores AI1), until a push comes.
// AI0; goes out with RX; at every ending, a lost link's included.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "radio/link.h"
#include "radio/serial_port.h"
#include "rigctld/server.h"
#include "rigctld/station.h"

namespace service {

inline constexpr std::chrono::seconds silenceLimit{5};
inline constexpr std::chrono::seconds firstBackoff{1};
inline constexpr std::chrono::seconds longestBackoff{30};
inline constexpr std::chrono::seconds keepAliveEvery{1};
// A vanished device fails the next look at it: this is how stale a reading
// of a radio that has gone can be, at most, before the model forgets it.
inline constexpr std::chrono::milliseconds deviceCheckEvery{100};
// How old the model's status may grow while the radio pushes its changes,
// and how long a reading answers the clients' reads then.
inline constexpr std::chrono::seconds slowPollEvery{3};
inline constexpr std::chrono::milliseconds trustedWhilePushed = slowPollEvery + std::chrono::seconds{1};
// How long after a client's write a push is waited for before the radio
// counts as pushing nothing.
inline constexpr std::chrono::milliseconds pushSettle{400};
// How often what the radio sent between exchanges is taken in: a push waits
// no longer than this for the model (a push is 85 ms on the wire), and it is
// the clients' time between the back-to-back polls of a radio that pushes
// nothing.
inline constexpr std::chrono::milliseconds pushCheckEvery{20};

// Exit statuses: a stop asked for by a signal, and a set-up that cannot work
// (port missing or held elsewhere, control-port address in use).
inline constexpr int stoppedStatus = 0;
inline constexpr int badSetupStatus = 1;

struct Settings {
    std::string portName;  // "COM1" or "COM2"
    std::string device;    // the device behind it, for the log
    rigctld::Endpoint endpoint;
    std::chrono::seconds txLimit = rigctld::defaultTxLimit;
    radio::LinkOptions link;
    rigctld::Reach reach;  // --allow and --read-only
    bool rigctld = true;   // the control port at `endpoint`
    // The flrig port, beside the control port or alone.
    std::optional<rigctld::Endpoint> flrig;
    bool vfoMode = false;  // --vfo-mode
};

// One line of the log, without its end; the caller makes it safe to print.
using Log = std::function<void(const std::string&)>;

// The wait before the next try after one that failed: doubled, at most
// longestBackoff.
std::chrono::seconds nextBackoff(std::chrono::seconds);

// Runs the service to its end: stoppedStatus after SIGTERM or SIGINT
// (console::installTerminationHandlers must have run; SIGHUP too unless
// console::installReopenHandler has), badSetupStatus when the control port
// cannot listen or the port is held elsewhere or may not be opened at the
// start (the reason logged). A device missing at the start, or a radio that
// does not answer, is waited for as after a link failure.
int run(radio::PortOpener&, const Settings&, const Log&);

}  // namespace service

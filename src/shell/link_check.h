// SPDX-License-Identifier: GPL-3.0-or-later
// The link check (ts440ctl --check): for an operator getting a cable or an
// interface to work, one plain report instead of the screens.
//
// It opens the port and asks the radio who it is with the start-up's own
// exchange, then listens on for 2 s more for a reply that comes late, is cut
// short or is followed by more bytes. It reads what the link saw (the failure
// it ended with, the modem lines, the receive errors, the bytes and when the
// reply ended) and prints one verdict.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/link.h"
#include "radio/link_verdict.h"

namespace shell {

// The verdicts and their evidence are the radio layer's (the service logs
// them too); the check gives them in full.
using Verdict = radio::Verdict;
using LinkEvidence = radio::LinkEvidence;
using radio::verdictOf;

struct CheckRequest {
    std::string portName;  // "COM1" or "COM2"
    std::string device;    // the device bound to it, for the report
    radio::Handshake handshake = radio::Handshake::full;
    std::chrono::milliseconds linkDelay{0};  // the link's own, for the report
};

// Runs the check on `link` (built with the request's handshake and link
// delay, over `console` on an unattended terminal) and writes the report to
// `out`. Returns the exit status: 0 only when the radio identified (extra
// bytes after its reply included), 1 for every other verdict, 128 + N when
// signal N ended the check.
int runLinkCheck(console::Console&, radio::RadioLink&, const CheckRequest&, std::ostream& out);

}  // namespace shell

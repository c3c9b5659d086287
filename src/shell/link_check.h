// The link check (ts440ctl --check): for an operator getting a cable or an
// interface to work, one plain report instead of the screens.
//
// It opens the port and asks the radio who it is through the start-up's own
// identifyRadio, then reads what the link saw (the failure it ended with, the
// modem lines, the receive errors, the reply) and prints one verdict.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/link.h"

namespace shell {

enum class Verdict {
    identified,       // a TS-440S or an R-5000 answered
    unknownIdentity,  // an ID reply of another model
    silent,           // nothing came back at all
    noise,            // bytes that are not a reply
    lineErrors,       // framing or parity errors were counted
    cannotOpen,       // the port could not be opened
    linesDown,        // a handshake line stayed down
    deviceFailed,     // the device failed under the check
};

// What the link saw; a pure input of the verdict.
struct LinkEvidence {
    std::optional<console::ProgramEnd> ended{};  // the link's failure, if it ended with one
    std::optional<radio::ModemStatus> lines{};
    radio::LineErrors errors{};
    std::string reply{};  // the whole answer to "ID;"
};

Verdict verdictOf(const LinkEvidence&);

struct CheckRequest {
    std::string portName;  // "COM1" or "COM2"
    std::string device;    // the device bound to it, for the report
    radio::Handshake handshake = radio::Handshake::full;
};

// Runs the check on `link` (built with the request's handshake, over a
// Console on an unattended terminal) and writes the report to `out`. Returns
// the exit status: 0 only when the radio identified, 1 for every other
// verdict, 128 + N when signal N ended the check.
int runLinkCheck(radio::RadioLink&, const CheckRequest&, std::ostream& out);

}  // namespace shell

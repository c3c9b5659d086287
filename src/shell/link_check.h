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

namespace shell {

enum class Verdict {
    identified,       // a TS-440S or an R-5000 answered
    extraBytes,       // it answered, and more bytes followed its reply
    unknownIdentity,  // an ID reply of another model
    late,             // the right reply, after the program has stopped listening
    noiseFirst,       // noise, then the right reply
    cutReply,         // a reply that starts right and stops short
    silent,           // nothing came back at all
    noise,            // bytes that are not a reply
    lineErrors,       // framing or parity errors were counted
    cannotOpen,       // the port could not be opened
    linesDown,        // a handshake line stayed down
    sendStuck,        // the port took no byte to send
    deviceFailed,     // the device failed under the check
};

// What the link saw; a pure input of the verdict.
struct LinkEvidence {
    std::optional<console::ProgramEnd> ended{};   // the link's failure, if it ended with one
    std::optional<radio::LinkFailure> failure{};  // and its kind
    std::optional<radio::ModemStatus> lines{};
    radio::LineErrors errors{};
    std::string reply{};  // the answer to "ID;" as the program reads it, by the exchange's end
    std::string later{};  // what came after that, while the check listened on
    // From the query to the moment a whole "ID...;" had come, if it came.
    std::optional<std::chrono::milliseconds> replyEnded{};
};

Verdict verdictOf(const LinkEvidence&);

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

// SPDX-License-Identifier: GPL-3.0-or-later
// What an identifying exchange on the line says about what is on it: the
// one judgement behind the link check's report (ts440ctl --check) and the
// service's log line for a try that failed.
//
// verdictOf reads the evidence (the failure the link ended with, the reply to
// "ID;", what came after it) in a fixed order and never fails; summaryOf puts
// a verdict in one line of at most about 200 characters, the bytes escaped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/link.h"

namespace radio {

enum class Verdict {
    identified,       // a TS-440S or an R-5000 answered
    extraBytes,       // it answered, and more bytes followed its reply
    unknownIdentity,  // an ID reply of another model
    late,             // the right reply, after the program has stopped listening
    echo,             // the query came back: an interface that echoes (the radio may follow)
    noiseFirst,       // noise, then the right reply
    cutReply,         // a reply that starts right and stops short
    silent,           // nothing came back at all
    otherDevice,      // text of another kind of device: NMEA sentences, a modem's replies
    refusedQuery,     // "?;": a device of the same command language refused the query
    noise,            // bytes that are not a reply
    lineErrors,       // framing or parity errors were counted
    cannotOpen,       // the port could not be opened
    linesDown,        // a handshake line stayed down
    sendStuck,        // the port took no byte to send
    deviceFailed,     // the device failed under the check
};

// What the link saw; a pure input of the verdict.
struct LinkEvidence {
    std::optional<console::ProgramEnd> ended{};  // the link's failure, if it ended with one
    std::optional<LinkFailure> failure{};        // and its kind
    std::optional<ModemStatus> lines{};
    LineErrors errors{};
    std::string reply{};  // the answer to "ID;" as the program reads it, by the exchange's end
    std::string later{};  // what came after that, while the check listened on
    // From the query to the moment a whole "ID...;" had come, if it came.
    std::optional<std::chrono::milliseconds> replyEnded{};
};

Verdict verdictOf(const LinkEvidence&);

// The bytes around the first identity ("ID", printable characters, ";",
// other than the bare query echoed) in everything that came; all of it in
// `before` when there is none.
struct ReplyParts {
    std::string before;
    std::string identity;
    std::string after;
};
ReplyParts partsOf(const LinkEvidence&);
// "a Kenwood TS-440S" or "a Kenwood R-5000" for an identity of either, else "".
std::string radioNamed(std::string_view identity);
// What kind of other device the text is ("NMEA sentences (a GPS or a chart
// plotter)", "a modem's replies"), or "".
std::string otherDeviceIn(std::string_view bytes);
// The link delay that would have caught a reply ending after `span`: the
// whole span, rounded up to 100 ms.
std::chrono::milliseconds delayFor(std::chrono::milliseconds span);

// One line for a log: "late: a Kenwood TS-440S answered after 900 ms; try
// --link-delay 900". `linkDelay` is the link's own.
std::string summaryOf(Verdict, const LinkEvidence&, std::chrono::milliseconds linkDelay);

}  // namespace radio

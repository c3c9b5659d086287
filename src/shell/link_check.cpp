// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/link_check.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

#include "console/hex.h"
#include "radio/protocol.h"
#include "shell/safe_text.h"
#include "shell/startup.h"

namespace shell {

namespace {

// Labels are padded to this width, and long lines wrap under the text.
constexpr std::size_t labelWidth = 11;
// A line may fill all 79 columns. With 11 taken by the label, 68 are left for text; a single
// longer word is not split and runs past the edge.
constexpr std::size_t lineWidth = 79;
// A reply longer than this is shown cut: enough to recognise noise.
constexpr std::size_t bytesShown = 48;
// After the exchange the check listens on this long for what is still to come,
// looking this often; a whole reply ends the listening once the line has been
// quiet for a while, so that bytes right behind it are seen too.
constexpr std::chrono::milliseconds listenOn{2000};
// The listen looks about 200 times in its 2 s, so a time noted for a late reply can be one such
// step behind the byte's arrival.
constexpr std::chrono::milliseconds listenStep{10};
// Counted from the last byte seen, or from the start of the listen if none came since. A reply
// already whole when the listen starts therefore still gets this long for stray bytes to show up.
constexpr std::chrono::milliseconds quietAfterReply{100};

// What the radio needs, as an operator sets it on an adapter or a server.
// The screens' settings the check opens with, in words.
std::string lineWords(const radio::LineSettings& line) {
    // Only 'e' and 'o' are told apart; every other value reads as "no" parity.
    const std::string parity = line.parity == 'e' ? "even" : line.parity == 'o' ? "odd" : "no";
    return std::to_string(line.baud) + " baud, " + std::to_string(line.dataBits) + " data bits, " + parity +
           " parity, " + std::to_string(line.stopBits) + " stop bit" + (line.stopBits == 1 ? "" : "s");
}
// Made from the same settings that runLinkCheck opens the link with, so the advice in the verdicts
// cannot drift from what the check really used.
const std::string lineNeeded = lineWords(radio::twoStopBits);

// evidence.failure is filled in only where runLinkCheck catches a failed run.
bool endedWith(const LinkEvidence& evidence, radio::LinkFailure failure) { return evidence.failure == failure; }

// Only adds an "s", so the noun must form its plural that way. Zero takes the plural too: "0
// bytes", "1 byte", "2 bytes".
std::string plural(unsigned count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Empty input gives an empty string. 50 bytes give 48 pairs and then " ... (2 more)".
std::string hexBytes(std::string_view bytes) {
    std::string shown;
    for (std::size_t i = 0; i < bytes.size() && i < bytesShown; ++i) {
        if (!shown.empty()) shown += ' ';
        // The cast keeps bytes from 0x80 up from turning negative where char is signed.
        shown += console::hexPair(static_cast<unsigned char>(bytes[i]));
    }
    if (bytes.size() > bytesShown) shown += " ... (" + std::to_string(bytes.size() - bytesShown) + " more)";
    return shown;
}

// True for an empty string. Bytes above 0x7F fail on either kind of char: a signed one is below '
// ', an unsigned one above '~'. A carriage return fails as well.
bool printable(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte < ' ' || byte > '~') return false;
    }
    return true;
}

// Quoted when every byte is printable ASCII, else in hex.
std::string shownBytes(std::string_view bytes) {
    // Long text goes to hexBytes even when printable, because the cut to bytesShown is made only
    // there.
    if (printable(bytes) && bytes.size() <= bytesShown) return "\"" + std::string(bytes) + "\"";
    return hexBytes(bytes);
}

// In order of arrival: what the exchange returned, then what the longer listen added. A reply
// split between the two is whole again here.
std::string everything(const LinkEvidence& evidence) { return evidence.reply + evidence.later; }

// The two failures are tested first, since their words stand in place of the bytes, even if some
// had been read before the failure.
std::string receivedText(const LinkEvidence& evidence) {
    if (endedWith(evidence, radio::LinkFailure::overflow)) {
        return "more than " + std::to_string(radio::receiveBufferSize) + " bytes at once";
    }
    if (endedWith(evidence, radio::LinkFailure::lineErrors)) {
        return "bytes the port marked as garbled (not read)";
    }
    const std::string bytes = everything(evidence);
    if (bytes.empty()) return "nothing";
    std::string said = plural(static_cast<unsigned>(bytes.size()), "byte") + ": " + shownBytes(bytes);
    if (!evidence.later.empty()) {
        // With 6 bytes in the reply and 3 later this says "9 bytes: ... (the last 3 after the
        // program stops listening)"; with no reply at all, "(all after ...".
        said += evidence.reply.empty() ? " (all" : " (the last " + std::to_string(evidence.later.size());
        said += " after the program stops listening)";
    }
    return said;
}

// These three split the evidence afresh on each call. An empty identity means that no whole one
// was found, which is also how listenAfterTheExchange tells that a reply is still incomplete.
std::string identityText(const LinkEvidence& evidence) { return radio::partsOf(evidence).identity; }
std::string before(const LinkEvidence& evidence) { return radio::partsOf(evidence).before; }
std::string after(const LinkEvidence& evidence) { return radio::partsOf(evidence).after; }
std::string radioName(std::string_view identity) { return radio::radioNamed(identity); }

std::string millisecondsText(std::chrono::milliseconds span) { return std::to_string(span.count()) + " ms"; }

std::string lineState(bool up) { return up ? "up" : "down"; }

// The missing value must be ruled out before anything is read from it, and an unwired device
// before its line states are put into words.
std::string linesText(const std::optional<radio::ModemStatus>& lines) {
    if (!lines) return "not seen: the port did not open";
    if (!lines->wired) return "none on this device (a pseudo-terminal): counted as up";
    return "DSR " + lineState(lines->dsr) + ", CTS " + lineState(lines->cts) + ", DCD " + lineState(lines->dcd);
}

// Each text starts with a blank because it is joined straight onto the handshake's name.
std::string_view handshakeMeaning(radio::Handshake handshake) {
    switch (handshake) {
    case radio::Handshake::full: return " (DSR after opening, CTS and DSR before each byte)";
    case radio::Handshake::cts: return " (CTS after opening and before each byte)";
    case radio::Handshake::none: return " (no modem line waited for)";
    }
    return {};
}

// All counts at zero give an empty string, so runLinkCheck asks errors.any() before it prints the
// field.
std::string errorsText(const radio::LineErrors& errors) {
    std::vector<std::string> parts;
    if (errors.framing > 0) parts.push_back(plural(errors.framing, "framing error"));
    if (errors.parity > 0) parts.push_back(plural(errors.parity, "parity error"));
    if (errors.overrun > 0) parts.push_back(plural(errors.overrun, "overrun"));
    if (errors.breaks > 0) parts.push_back(plural(errors.breaks, "break"));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first part is tested before the last, so a lone part gets no "and". Counts of 2, 1
        // and 3 give "2 framing errors, 1 parity error and 3 breaks".
        joined += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return joined;
}

// The verdicts sendStuck and deviceFailed read evidence.ended without a test, so they may be
// passed only with evidence of a run that ended in a failure.
std::string verdictText(Verdict verdict, const LinkEvidence& evidence, const CheckRequest& request) {
    const std::string diagnostic = evidence.ended ? evidence.ended->diagnostic : std::string{};
    switch (verdict) {
    // Here and for extraBytes the name comes from evidence.reply, what the exchange itself
    // returned. The late and noiseFirst verdicts use identityText instead, as their identity may
    // reach into evidence.later or follow other bytes.
    case Verdict::identified: return "the radio answered: " + radioName(evidence.reply) + ".";
    case Verdict::extraBytes: {
        const std::string extra = after(evidence);
        return "the radio answered: " + radioName(evidence.reply) + ". But " +
               plural(static_cast<unsigned>(extra.size()), "more byte") +
               " came after its reply: " + shownBytes(extra) +
               ". The program drops such bytes before its next command, but any that come during a reply "
               "spoil it. Something else may be sending on the line: another program talking to the radio, "
               "or a second device on the cable.";
    }
    case Verdict::unknownIdentity:
        return "the radio answered with an identity this program does not know: \"" + identityText(evidence) +
               "\". It is neither a TS-440S nor an R-5000; the program would say there is no radio.";
    case Verdict::late: {
        // Counted from the query, not from the opening of the port, so a long wait for DSR does
        // not inflate the link delay advised below.
        const auto ended = evidence.replyEnded.value_or(std::chrono::milliseconds{0});
        return radioName(identityText(evidence)) + " answered, but its reply ended only after " +
               millisecondsText(ended) + ", when the program has stopped listening (it waits " +
               millisecondsText(radio::identifyPause) +
               (request.linkDelay > std::chrono::milliseconds{0}
                    ? " and the link delay of " + millisecondsText(request.linkDelay)
                    : std::string{}) +
               "); it would say there is no radio. A radio behind a slow or remote link: use --link-delay " +
               std::to_string(radio::delayFor(ended).count()) + ".";
    }
    case Verdict::echo:
        return "the query came back: " + shownBytes(everything(evidence)) +
               ". The interface sends back what it is sent: a loopback plug, a cable with its send and receive "
               "wires joined, or an interface with echo on. The program reads a reply from its first byte, so it "
               "would say there is no radio.";
    case Verdict::otherDevice:
        return "another kind of device answers on this port: " + radio::otherDeviceIn(everything(evidence)) +
               ", no radio. " + request.portName + " (" + request.device +
               ") may be that device's port: check which port the radio's cable is on.";
    case Verdict::refusedQuery:
        return "the device answered \"?;\" to \"ID;\": it speaks the command language but refused the "
               "question. A TS-440S always answers it: this is another device, or a radio that is busy.";
    case Verdict::noiseFirst:
        return "the radio answered (" + radioName(identityText(evidence)) +
               "), but noise came before its reply: " + hexBytes(before(evidence)) + ", then \"" +
               identityText(evidence) +
               "\". The program reads a reply from its first byte, so it would say there is no radio. Likely "
               "causes: an interface that echoes or adds bytes, or interference on the line (a poor ground, "
               "the cable beside the antenna's feed).";
    case Verdict::cutReply:
        // Whole seconds by integer division: 2000 ms gives 2, but a listenOn of 2500 ms would also
        // be shown as 2.
        return "a reply started right but stopped short: " + shownBytes(everything(evidence)) +
               " and nothing more within " + std::to_string(listenOn.count() / 1000) +
               " s. A cut reply: a loose connection (the plug, a broken wire), or a radio that is busy or "
               "switching off.";
    case Verdict::silent:
        return "nothing came back at all. Check that the radio is switched on, that its computer "
               "interface board (IF-232C) is fitted and powered, the cable, and that " +
               request.portName + " is the port the cable is on (" + request.device +
               "). A radio behind a slow or remote link may need --link-delay.";
    case Verdict::noise:
        // An overflow during the exchange throws before evidence.reply is assigned, so there are
        // no bytes to show and the flood itself is described.
        return (everything(evidence).empty()
                    ? "more bytes came back at once than the port holds, far more than a reply"
                    : "bytes came back that are not a reply: " + hexBytes(everything(evidence))) +
               ". Likely causes: the wrong speed (the radio needs " + lineNeeded +
               "), or inverted logic levels (a home-made TTL interface without its inverter).";
    case Verdict::lineErrors:
        return "the port counted " + errorsText(evidence.errors) +
               ": the speed or the stop bits are wrong; the radio needs " + lineNeeded + ".";
    case Verdict::cannotOpen:
    case Verdict::linesDown:
        // The link's own line names the device, or the modem line that stayed down.
        return diagnostic + ".";
    case Verdict::sendStuck:
        return "the port took no byte to send for " + std::to_string(radio::handshakeTimeout.count() / 1000) + " s (" +
               evidence.ended->failure +
               "): its driver holds what is sent, as a USB adapter that has hung does; unplug it and plug it "
               "in again.";
    case Verdict::deviceFailed:
        return "the device failed during the check (" + evidence.ended->failure +
               (diagnostic.empty() ? "" : ": " + diagnostic) + ").";
    }
    return {};
}

// "Label:     text", wrapped at word ends with the rest under the text.
void printField(std::ostream& out, std::string_view label, std::string_view text) {
    std::string line = std::string(label) + ":";
    // Pads a short label but would cut one longer than 10 characters. "Handshake:" is exactly 10
    // and leaves one blank before the text.
    line.resize(labelWidth, ' ');
    // Reading by words turns each run of blanks or line breaks in the text into a single blank.
    std::istringstream words{safeText(text)};
    std::string word;
    bool lineHasWord = false;
    while (words >> word) {
        // A line of 70 characters takes a word of 8, as 70 + 1 + 8 is 79; a word of 9 starts a new
        // line. Without the lineHasWord test, an overlong first word would leave a line holding
        // only the label.
        if (lineHasWord && line.size() + 1 + word.size() > lineWidth) {
            out << line << "\n";
            line.assign(labelWidth, ' ');
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    out << line << "\n";
}

// Reads what comes after the exchange into evidence.later, until a whole
// reply has come and the line has been quiet a while, or listenOn is over.
void listenAfterTheExchange(console::Console& console, radio::RadioLink& link, LinkEvidence& evidence,
                            console::Terminal::Clock::time_point asked) {
    const auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(console.now() - asked); };
    const auto complete = [&] { return !radio::partsOf(evidence).identity.empty(); };
    // For a reply completed within the exchange, this is the time at which the exchange returned,
    // its own waiting included.
    if (complete()) evidence.replyEnded = elapsed();
    const auto until = console.now() + listenOn;
    auto lastByte = console.now();
    // Without a whole reply the listen runs its full 2 s. With one, it ends after 100 ms of quiet,
    // and bytes that keep coming extend it no further than the 2 s.
    while (console.now() < until && !(complete() && console.now() - lastByte >= quietAfterReply)) {
        console.pause(listenStep);
        const std::string more = link.readPending();
        if (more.empty()) continue;
        lastByte = console.now();
        evidence.later += more;
        // Set once, at the first moment the identity is whole; bytes that follow must not move it,
        // since the late verdict reports this time.
        if (!evidence.replyEnded && complete()) evidence.replyEnded = elapsed();
    }
}

}  // namespace

// Returns 0 when the radio was identified, with or without extra bytes, failureExitStatus for
// other verdicts, and the end's own status when the run was stopped without a failure.
int runLinkCheck(console::Console& console, radio::RadioLink& link, const CheckRequest& request, std::ostream& out) {
    printField(out, "Port", request.portName + " (" + request.device + "), " + lineNeeded);
    printField(out, "Handshake",
               std::string(radio::nameOf(request.handshake)) + std::string(handshakeMeaning(request.handshake)));
    out << std::flush;  // the opening may wait 10 s for DSR

    // Declared outside the try, so that whatever was read before a failure still reaches the
    // verdict.
    LinkEvidence evidence;
    link.bindPort(request.portName);
    try {
        // The start-up's identifying exchange, timed from the query, then a listen beyond it.
        link.openLink(radio::twoStopBits);
        // The callback given to exchange replaces this starting value with the moment of the
        // query.
        auto asked = console.now();
        evidence.reply = link.exchange(radio::command::identity, radio::identifyPause, [&] { asked = console.now(); });
        listenAfterTheExchange(console, link, evidence, asked);
        link.closeLink();
    } catch (const console::ProgramEnd& end) {
        if (end.failure.empty()) return end.exitStatus;  // a signal: nothing was found out
        // Kept for verdictText, which quotes the diagnostic and the failure from it.
        evidence.ended = end;
        evidence.failure = link.lastFailure();
    }
    // Read after the try, so a failed run reports its modem lines and error counts too.
    evidence.lines = link.linesSeen();
    evidence.errors = link.errorsSeen();

    const Verdict verdict = verdictOf(evidence);
    printField(out, "Lines", linesText(evidence.lines));
    // With these three verdicts the query did not get out, so "Sent" and "Received" would mislead.
    if (verdict != Verdict::cannotOpen && verdict != Verdict::linesDown && verdict != Verdict::sendStuck) {
        printField(out, "Sent", "\"" + std::string(radio::command::identity) + "\" and a carriage return");
        printField(out, "Received", receivedText(evidence));
        if (evidence.errors.any()) printField(out, "Errors", errorsText(evidence.errors));
    }
    printField(out, "Verdict", verdictText(verdict, evidence, request));
    // Extra bytes still count as success: the radio was named, and the verdict text carries the
    // warning.
    const bool identified = verdict == Verdict::identified || verdict == Verdict::extraBytes;
    return identified ? 0 : console::failureExitStatus;
}

}  // namespace shell

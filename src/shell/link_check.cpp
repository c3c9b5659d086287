#include "shell/link_check.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "radio/protocol.h"
#include "shell/safe_text.h"
#include "shell/startup.h"

namespace shell {

namespace {

namespace failure = radio::failureMessage;

// Labels are padded to this width, and long lines wrap under the text.
constexpr std::size_t labelWidth = 11;
constexpr std::size_t lineWidth = 79;
// A reply longer than this is shown cut: enough to recognise noise.
constexpr std::size_t bytesShown = 48;

// What the radio needs, as an operator sets it on an adapter or a server.
// The screens' settings the check opens with, in words.
std::string lineWords(const radio::LineSettings& line) {
    const std::string parity = line.parity == 'e' ? "even" : line.parity == 'o' ? "odd" : "no";
    return std::to_string(line.baud) + " baud, " + std::to_string(line.dataBits) + " data bits, " + parity +
           " parity, " + std::to_string(line.stopBits) + " stop bit" + (line.stopBits == 1 ? "" : "s");
}
const std::string lineNeeded = lineWords(radio::twoStopBits);

bool endedWith(const LinkEvidence& evidence, std::string_view message) {
    return evidence.ended && evidence.ended->failure == message;
}

std::string plural(unsigned count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string hexBytes(std::string_view bytes) {
    std::string shown;
    for (std::size_t i = 0; i < bytes.size() && i < bytesShown; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(bytes[i]));
        if (!shown.empty()) shown += ' ';
        shown += pair;
    }
    if (bytes.size() > bytesShown) shown += " ... (" + std::to_string(bytes.size() - bytesShown) + " more)";
    return shown;
}

bool printable(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte < ' ' || byte > '~') return false;
    }
    return true;
}

// Quoted when every byte is printable ASCII, else in hex.
std::string shownBytes(std::string_view bytes) {
    if (printable(bytes) && bytes.size() <= bytesShown) return "\"" + std::string(bytes) + "\"";
    return hexBytes(bytes);
}

std::string receivedText(const LinkEvidence& evidence) {
    if (endedWith(evidence, failure::overflow)) {
        return "more than " + std::to_string(radio::receiveBufferSize) + " bytes at once";
    }
    if (endedWith(evidence, failure::ioError) && evidence.errors.lostBytes()) {
        return "bytes the port marked as garbled (not read)";
    }
    if (evidence.reply.empty()) return "nothing";
    return plural(static_cast<unsigned>(evidence.reply.size()), "byte") + ": " + shownBytes(evidence.reply);
}

// "ID", printable characters, and the one ";" at the end.
bool looksLikeAnIdentity(std::string_view reply) {
    return radio::replyMatches(reply, "ID") && printable(reply) && reply.find(';') + 1 == reply.size();
}

std::string lineState(bool up) { return up ? "up" : "down"; }

std::string linesText(const std::optional<radio::ModemStatus>& lines) {
    if (!lines) return "not seen: the port did not open";
    if (!lines->wired) return "none on this device (a pseudo-terminal): counted as up";
    return "DSR " + lineState(lines->dsr) + ", CTS " + lineState(lines->cts) + ", DCD " + lineState(lines->dcd);
}

std::string_view handshakeMeaning(radio::Handshake handshake) {
    switch (handshake) {
    case radio::Handshake::full:
        return " (DSR after opening, CTS and DSR before each byte)";
    case radio::Handshake::cts:
        return " (CTS after opening and before each byte)";
    case radio::Handshake::none:
        return " (no modem line waited for)";
    }
    return {};
}

std::string errorsText(const radio::LineErrors& errors) {
    std::vector<std::string> parts;
    if (errors.framing > 0) parts.push_back(plural(errors.framing, "framing error"));
    if (errors.parity > 0) parts.push_back(plural(errors.parity, "parity error"));
    if (errors.overrun > 0) parts.push_back(plural(errors.overrun, "overrun"));
    if (errors.breaks > 0) parts.push_back(plural(errors.breaks, "break"));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return joined;
}

std::string verdictText(Verdict verdict, const LinkEvidence& evidence, const CheckRequest& request) {
    const std::string diagnostic = evidence.ended ? evidence.ended->diagnostic : std::string{};
    switch (verdict) {
    case Verdict::identified:
        return std::string("the radio answered: a Kenwood ") +
               (radioOf(evidence.reply) == Radio::ts440s ? "TS-440S." : "R-5000.");
    case Verdict::unknownIdentity:
        return "the radio answered with an identity this program does not know: \"" + evidence.reply +
               "\". It is neither a TS-440S nor an R-5000; the program would say there is no radio.";
    case Verdict::silent:
        return "nothing came back at all. Check that the radio is switched on, that its computer "
               "interface board (IF-232C) is fitted and powered, the cable, and that " +
               request.portName + " is the port the cable is on (" + request.device +
               "). A radio behind a slow or remote link may need --link-delay.";
    case Verdict::noise:
        return (evidence.reply.empty() ? "more bytes came back at once than the port holds, far more than a reply"
                                       : "bytes came back that are not a reply: " + hexBytes(evidence.reply)) +
               ". Likely causes: the wrong speed (the radio needs " + lineNeeded +
               "), or inverted logic levels (a home-made TTL interface without its inverter).";
    case Verdict::lineErrors:
        return "the port counted " + errorsText(evidence.errors) +
               ": the speed or the stop bits are wrong; the radio needs " + lineNeeded + ".";
    case Verdict::cannotOpen:
        return diagnostic + ".";
    case Verdict::linesDown:
        return diagnostic + ".";
    case Verdict::deviceFailed:
        return "the device failed during the check (" + evidence.ended->failure +
               (diagnostic.empty() ? "" : ": " + diagnostic) + ").";
    }
    return {};
}

// "Label:     text", wrapped at word ends with the rest under the text.
void printField(std::ostream& out, std::string_view label, std::string_view text) {
    std::string line = std::string(label) + ":";
    line.resize(labelWidth, ' ');
    std::istringstream words{safeText(text)};
    std::string word;
    bool lineHasWord = false;
    while (words >> word) {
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

}  // namespace

Verdict verdictOf(const LinkEvidence& evidence) {
    if (endedWith(evidence, failure::unavailable)) return Verdict::cannotOpen;
    if (endedWith(evidence, failure::timeout)) return Verdict::linesDown;
    if (!evidence.ended && radioOf(evidence.reply) != Radio::none) return Verdict::identified;
    // A framing error ends the read with an I/O error: the counts tell it
    // from a device that failed.
    if (evidence.errors.any()) return Verdict::lineErrors;
    if (endedWith(evidence, failure::overflow)) return Verdict::noise;
    if (evidence.ended) return Verdict::deviceFailed;
    if (evidence.reply.empty()) return Verdict::silent;
    return looksLikeAnIdentity(evidence.reply) ? Verdict::unknownIdentity : Verdict::noise;
}

int runLinkCheck(radio::RadioLink& link, const CheckRequest& request, std::ostream& out) {
    printField(out, "Port", request.portName + " (" + request.device + "), " + lineNeeded);
    printField(out, "Handshake",
               std::string(radio::nameOf(request.handshake)) + std::string(handshakeMeaning(request.handshake)));
    out << std::flush;  // the opening may wait 10 s for DSR

    LinkEvidence evidence;
    link.bindPort(request.portName);
    try {
        evidence.reply = identifyRadio(link);
    } catch (const console::ProgramEnd& end) {
        if (end.failure.empty()) return end.exitStatus;  // a signal: nothing was found out
        evidence.ended = end;
    }
    evidence.lines = link.linesSeen();
    evidence.errors = link.errorsSeen();

    const Verdict verdict = verdictOf(evidence);
    printField(out, "Lines", linesText(evidence.lines));
    if (verdict != Verdict::cannotOpen && verdict != Verdict::linesDown) {
        printField(out, "Sent", "\"" + std::string(radio::command::identity) + "\" and a carriage return");
        printField(out, "Received", receivedText(evidence));
        if (evidence.errors.any()) printField(out, "Errors", errorsText(evidence.errors));
    }
    printField(out, "Verdict", verdictText(verdict, evidence, request));
    return verdict == Verdict::identified ? 0 : console::failureExitStatus;
}

}  // namespace shell

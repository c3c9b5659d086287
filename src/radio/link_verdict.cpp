// SPDX-License-Identifier: GPL-3.0-or-later
// The judgement of an identifying exchange, from its evidence alone.
#include "radio/link_verdict.h"

#include <array>

#include "radio/protocol.h"
#include "radio/radio_model.h"
#include "radio/timing.h"
#include "radio/trace.h"

namespace radio {

namespace {

// startsLikeAReply skips these letters with a literal 2, so a change of their length has to be
// made there too.
constexpr std::string_view identityLetters = "ID";
// The query as it comes back from an interface that echoes it.
constexpr std::string_view queryEchoed = "ID;";
constexpr std::string_view refusedReply = "?;";
// A log line shows this many bytes of what came, escaped.
constexpr std::size_t bytesLogged = 40;
constexpr std::chrono::milliseconds delayRounding{100};

// A byte above '~' fails whether char is signed (it is then negative, below ' ') or unsigned.
// Empty input counts as printable.
bool printable(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte < ' ' || byte > '~') return false;
    }
    return true;
}

// Printable but for line ends: what a text-speaking device sends.
bool textLines(std::string_view bytes) {
    for (const char byte : bytes) {
        if ((byte < ' ' || byte > '~') && byte != '\r' && byte != '\n') return false;
    }
    return true;
}

// The two pieces are joined before any search, so an identity split between them is found whole:
// "ID0" in reply and "04;" in later give "ID004;". The result is a new string, and callers keep it
// in a local while views into it are in use.
std::string everything(const LinkEvidence& evidence) { return evidence.reply + evidence.later; }

struct Span {
    std::size_t at;
    std::size_t size;
};
// Where the first identity lies in `bytes`: "ID", printable characters, ";".
// A bare "ID;" is the query itself, echoed.
std::optional<Span> identityIn(std::string_view bytes) {
    // A rejected candidate moves the search on by one byte. In "ID;ID004;" the one at 0 is only 3
    // bytes long and is passed over, and the one at 3 is returned with size 6.
    for (auto at = bytes.find(identityLetters); at != std::string_view::npos;
         at = bytes.find(identityLetters, at + 1)) {
        const auto end = bytes.find(';', at + identityLetters.size());
        // With no ";" after this candidate there is none after a later one either, so the search
        // can stop.
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view identity = bytes.substr(at, end + 1 - at);
        if (identity.size() > identityLetters.size() + 1 && printable(identity)) return Span{at, identity.size()};
    }
    return std::nullopt;
}

bool knownModel(std::string_view identity) { return radioModelOf(identity) != RadioModel::none; }

// The start of an identity and nothing wrong in it: "I", or "ID" and
// digits, with no ";" yet.
bool startsLikeAReply(std::string_view bytes) {
    if (bytes == "I") return true;
    if (!bytes.starts_with(identityLetters)) return false;
    // "ID" alone passes, since nothing is left to search from position 2, and so does "ID00".
    // "ID0x" fails, and so does a finished "ID004;", because ";" is no digit.
    return bytes.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// "$GPGGA," or "!AIVDM,": a talker, a sentence type, a comma.
bool holdsNmeaSentence(std::string_view bytes) {
    constexpr std::size_t letters = 5;
    // The bound keeps the comma's place, at + 6, inside the bytes. It adds instead of subtracting
    // from size(), which is unsigned and would wrap on input shorter than a sentence's start.
    for (std::size_t at = 0; at + letters + 1 < bytes.size(); ++at) {
        if (bytes[at] != '$' && bytes[at] != '!') continue;
        bool upper = true;
        for (std::size_t i = 1; i <= letters; ++i) upper = upper && isUpper(bytes[at + i]);
        if (upper && bytes[at + letters + 1] == ',') return true;
    }
    return false;
}

// A line a Hayes modem answers with.
bool holdsModemReply(std::string_view bytes) {
    constexpr std::array<std::string_view, 6> replies{"OK", "ERROR", "RING", "NO CARRIER", "CONNECT", "NO DIALTONE"};
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find_first_of("\r\n", start);
        // The last line counts even when its line end has not come; start then passes the size and
        // the loop ends.
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        for (const std::string_view reply : replies) {
            // A reply has to fill its line, so "OKAY" is no match; only CONNECT may carry more
            // after a space, as in "CONNECT 9600". The empty line between a CR and its LF matches
            // nothing.
            if (line == reply || (reply == "CONNECT" && line.starts_with("CONNECT "))) return true;
        }
        start = end + 1;
    }
    return false;
}

// Quoted and escaped, cut for a log line: "$GPGGA,12...." (1474 bytes).
std::string shown(std::string_view bytes) {
    // The limit counts raw bytes and the cut comes before the escaping, so no escape is split; the
    // text shown may be longer than the limit.
    if (bytes.size() <= bytesLogged) return "\"" + escapeTraceBytes(bytes) + "\"";
    return "\"" + escapeTraceBytes(bytes.substr(0, bytesLogged)) + "...\" (" + std::to_string(bytes.size()) + " bytes)";
}

// "4800 baud, 8N2": what the radio's line needs, in an operator's short words.
std::string lineNeeded() {
    const LineSettings& line = twoStopBits;
    const char parity = line.parity == 'e' ? 'E' : line.parity == 'o' ? 'O' : 'N';
    return "the radio needs " + std::to_string(line.baud) + " baud, " + std::to_string(line.dataBits) + parity +
           std::to_string(line.stopBits);
}

std::string ms(std::chrono::milliseconds span) { return std::to_string(span.count()) + " ms"; }

std::string errorCount(const LineErrors& errors) {
    const unsigned total = errors.framing + errors.parity + errors.overrun + errors.breaks;
    return std::to_string(total) + (total == 1 ? " receive error" : " receive errors");
}

}  // namespace

ReplyParts partsOf(const LinkEvidence& evidence) {
    const std::string bytes = everything(evidence);
    const auto identity = identityIn(bytes);
    // Without an identity everything goes into the first part. With one, "xxID004;yy" gives "xx",
    // "ID004;" and "yy".
    if (!identity) return {bytes, {}, {}};
    return {bytes.substr(0, identity->at), bytes.substr(identity->at, identity->size),
            bytes.substr(identity->at + identity->size)};
}

std::string radioNamed(std::string_view identity) { return std::string(radioName(radioModelOf(identity))); }

std::string otherDeviceIn(std::string_view bytes) {
    // One unprintable byte other than CR or LF rules out both kinds of device, so line noise that
    // happens to hold "OK" is not taken for a modem.
    if (!textLines(bytes)) return {};
    if (holdsNmeaSentence(bytes)) return "NMEA sentences (a GPS or a chart plotter)";
    if (holdsModemReply(bytes)) return "a modem's replies";
    return {};
}

std::chrono::milliseconds delayFor(std::chrono::milliseconds span) {
    // Rounds up to the next step by integer division: 230 ms gives 329 / 100 = 3 steps, 300 ms,
    // while 200 ms gives 299 / 100 = 2 and stays 200 ms.
    return (span + delayRounding - std::chrono::milliseconds{1}) / delayRounding * delayRounding;
}

Verdict verdictOf(const LinkEvidence& evidence) {
    if (evidence.failure) {
        // A failure decides before any byte is looked at. There is no default, so a LinkFailure
        // added without a case here would fall through to the checks on the bytes.
        switch (*evidence.failure) {
        case LinkFailure::unavailable: return Verdict::cannotOpen;
        case LinkFailure::openLineDown:
        case LinkFailure::linesDown: return Verdict::linesDown;
        case LinkFailure::sendStuck: return Verdict::sendStuck;
        case LinkFailure::lineErrors: return Verdict::lineErrors;
        case LinkFailure::overflow: return Verdict::noise;
        case LinkFailure::deviceGone:
        case LinkFailure::alreadyOpen:
        case LinkFailure::misuse: return Verdict::deviceFailed;
        }
    }
    // Judged on reply alone and ahead of the error counts, so a known radio that answered in time
    // is named even if errors were counted. The bytes after it include those in later.
    if (knownModel(evidence.reply)) {
        return partsOf(evidence).after.empty() ? Verdict::identified : Verdict::extraBytes;
    }
    // Parity errors are let through the read: the counts still tell.
    if (evidence.errors.any()) return Verdict::lineErrors;
    const std::string bytes = everything(evidence);
    if (bytes.empty()) return Verdict::silent;
    // Has to come before the identity search, which passes over a bare "ID;": an echo followed by
    // a known identity would otherwise be judged as noise first.
    if (bytes.starts_with(queryEchoed)) return Verdict::echo;
    if (const auto identity = identityIn(bytes)) {
        const bool known = knownModel(bytes.substr(identity->at, identity->size));
        // A known identity at the front gets here only if reply alone was not recognised, so its
        // end came in later.
        if (identity->at == 0) return known ? Verdict::late : Verdict::unknownIdentity;
        // An unknown identity behind other bytes is not reported as one; the checks below judge
        // the bytes as a whole.
        if (known) return Verdict::noiseFirst;
    }
    if (bytes.starts_with(refusedReply)) return Verdict::refusedQuery;
    if (!otherDeviceIn(bytes).empty()) return Verdict::otherDevice;
    return startsLikeAReply(bytes) ? Verdict::cutReply : Verdict::noise;
}

// Expects the verdict that verdictOf gave for this same evidence: the parts quoted in the texts
// are filled only then.
std::string summaryOf(Verdict verdict, const LinkEvidence& evidence, std::chrono::milliseconds linkDelay) {
    const ReplyParts parts = partsOf(evidence);
    const std::string bytes = everything(evidence);
    const std::string diagnostic = evidence.ended ? evidence.ended->diagnostic : std::string{};
    const std::string failure = evidence.ended ? evidence.ended->failure : std::string{};
    switch (verdict) {
    case Verdict::identified: return "the radio answered: " + radioNamed(evidence.reply);
    case Verdict::extraBytes:
        return radioNamed(evidence.reply) + " answered, and more bytes followed: " + shown(parts.after) +
               " (something else sends on the line)";
    case Verdict::unknownIdentity:
        return "an identity this program does not know: " + shown(parts.identity) + " (no TS-440S or R-5000)";
    case Verdict::late: {
        const auto ended = evidence.replyEnded.value_or(std::chrono::milliseconds{0});
        const auto waited = identifyPause + linkDelay;
        // The suggestion rounds up the whole time to the reply's end, without taking identifyPause
        // off: a reply ended after 730 ms suggests 800, which covers it even before the pause is
        // added.
        return "late: " + radioNamed(parts.identity) + " answered after " + ms(ended) + ", the program waits " +
               ms(waited) + "; try --link-delay " + std::to_string(delayFor(ended).count());
    }
    case Verdict::echo:
        return "echo: the interface sends back what it is sent (" + shown(bytes) +
               "): a loopback, or an interface with echo on";
    case Verdict::noiseFirst:
        return "noise before the radio's reply: " + shown(parts.before) + ", then " + shown(parts.identity) +
               " (an interface that adds bytes, or interference)";
    case Verdict::cutReply: return "a reply cut short: " + shown(bytes) + " (a loose connection?)";
    case Verdict::silent: return "no answer to ID; (is the radio on?)";
    case Verdict::otherDevice: return "another kind of device, no radio: " + otherDeviceIn(bytes) + ", " + shown(bytes);
    case Verdict::refusedQuery: return "the device answered " + shown(bytes) + " to ID;: not this radio, or one busy";
    case Verdict::noise:
        // Without a failure verdictOf calls empty bytes silent, so noise with nothing to show
        // comes from an overflow.
        if (bytes.empty()) return "a flood of bytes, far more than a reply (the wrong speed? " + lineNeeded() + ")";
        return "noise, not a reply: " + shown(bytes) + " (the wrong speed? " + lineNeeded() + ")";
    case Verdict::lineErrors:
        return errorCount(evidence.errors) + ": the speed or the stop bits are wrong (" + lineNeeded() + ")";
    case Verdict::cannotOpen:
    case Verdict::linesDown: return failure + (diagnostic.empty() ? "" : ": " + diagnostic);
    case Verdict::sendStuck: return "the port took no byte to send (" + failure + "): a hung adapter?";
    case Verdict::deviceFailed: return failure + (diagnostic.empty() ? "" : ": " + diagnostic);
    }
    return {};
}

}  // namespace radio

// SPDX-License-Identifier: GPL-3.0-or-later
// The RadioLink over a SerialPort: the handshake waits, the fixed pause and
// the read of whatever arrived, every failure through fail() to the Console.
#include "radio/link.h"

#include "radio/read_back.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "radio/protocol.h"

namespace radio {

namespace {

namespace message = failureMessage;

// How often a wait for the modem lines or for room in the queue looks again.
constexpr std::chrono::milliseconds lineCheckInterval{10};
constexpr std::chrono::milliseconds roomCheckInterval{2};

constexpr char lineEnd = '\r';
constexpr char replyEnd = ';';
// How often a reply that is not complete when its pause is over is looked at again.
constexpr std::chrono::milliseconds replyCheckInterval = pauseStep;

std::string whyUnavailable(OpenProblem problem, const std::string& reason) {
    switch (problem) {
    case OpenProblem::permission: return reason + " \u2014 is your user in the dialout group?";
    case OpenProblem::busy: return "it is in use by another program" + (reason.empty() ? "" : " (" + reason + ")");
    case OpenProblem::missing:
    case OpenProblem::other: break;
    }
    return reason;
}

// One line for stderr, e.g. "cannot open COM1 (/dev/ttyUSB0): No such file or directory".
std::string openDiagnostic(std::string_view portName, const OpenFailure& failure) {
    std::string where = "cannot open " + std::string(portName);
    if (!failure.device.empty() && failure.device != portName) {
        where += " (" + failure.device + ")";
    }
    return where + ": " + whyUnavailable(failure.problem, failure.reason);
}

// The two capital letters a command's answer begins with; "" for a command
// that does not start with two (its answer is not checked).
std::string replyLettersOf(std::string_view command) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (command.size() < 2 || !capital(command[0]) || !capital(command[1])) return {};
    return std::string(command.substr(0, 2));
}

// A whole reply (up to its ";") that answers another command than the one
// whose letters are given: two capitals that differ. Noise and "?;" do not.
bool answersOther(std::string_view whole, std::string_view letters) {
    if (letters.empty() || whole == refusal) return false;
    const std::string own = replyLettersOf(whole);
    return !own.empty() && own != letters;
}

// The front of a status reply ("I", "IF...") that has not ended yet.
bool mayBeginStatus(std::string_view tail) {
    return !tail.empty() && tail.front() == 'I' && (tail.size() < 2 || tail[1] == 'F');
}

// The handshake's names, one table.
constexpr std::array<std::pair<Handshake, std::string_view>, 3> handshakeNames{{
    {Handshake::full, "full"},
    {Handshake::cts, "cts"},
    {Handshake::none, "none"},
}};

constexpr std::array<std::pair<Pacing, std::string_view>, 2> pacingNames{{
    {Pacing::fixed, "fixed"},
    {Pacing::reply, "reply"},
}};

struct NeededLines {
    bool cts = false;
    bool dsr = false;
};

// What the handshake waits for right after the opening, and before a byte.
NeededLines neededLines(Handshake handshake, bool opening) {
    switch (handshake) {
    case Handshake::full: return {!opening, true};
    case Handshake::cts: return {true, false};
    case Handshake::none: break;
    }
    return {};
}

// "CTS", "DSR", "CTS and DSR", or "" when every needed line is up.
std::string linesDown(const ModemStatus& status, NeededLines needed) {
    const bool ctsDown = needed.cts && !status.cts;
    const bool dsrDown = needed.dsr && !status.dsr;
    if (ctsDown && dsrDown) return "CTS and DSR";
    if (ctsDown) return "CTS";
    if (dsrDown) return "DSR";
    return {};
}

std::string spoken(std::chrono::milliseconds span) {
    if (span % std::chrono::seconds{1} == std::chrono::milliseconds::zero()) {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
    }
    return std::to_string(span.count()) + " ms";
}

// The stderr line of a handshake that timed out: which line, and the way
// out for a cable or interface that does not carry it.
std::string handshakeDiagnostic(std::string_view down, std::chrono::milliseconds limit, bool opening,
                                std::string_view portName) {
    std::string said = std::string(down) + " stayed down for " + spoken(limit) +
                       (opening ? " after opening " : " before a byte to ") + std::string(portName) + ": ";
    if (down == "DSR") {
        return said + "an interface or cable without DSR needs --handshake cts (CTS only) or --handshake none";
    }
    return said + "an interface or cable without " + (down == "CTS" ? "CTS" : "these lines") +
           " needs --handshake none";
}

}  // namespace

std::string_view textOf(LinkFailure failure) {
    switch (failure) {
    case LinkFailure::unavailable: return message::unavailable;
    case LinkFailure::openLineDown:
    case LinkFailure::linesDown:
    case LinkFailure::sendStuck: return message::timeout;
    case LinkFailure::overflow: return message::overflow;
    case LinkFailure::lineErrors:
    case LinkFailure::deviceGone: return message::ioError;
    case LinkFailure::alreadyOpen: return message::alreadyOpen;
    case LinkFailure::misuse: break;
    }
    return message::misuse;
}

std::optional<Handshake> handshakeNamed(std::string_view name) {
    for (const auto& [handshake, known] : handshakeNames) {
        if (known == name) return handshake;
    }
    return std::nullopt;
}

std::string_view nameOf(Handshake handshake) {
    for (const auto& [known, name] : handshakeNames) {
        if (known == handshake) return name;
    }
    return {};
}

std::optional<Pacing> pacingNamed(std::string_view name) {
    for (const auto& [pacing, known] : pacingNames) {
        if (known == name) return pacing;
    }
    return std::nullopt;
}

std::string_view nameOf(Pacing pacing) {
    for (const auto& [known, name] : pacingNames) {
        if (known == pacing) return name;
    }
    return {};
}

RadioLink::RadioLink(console::Console& console, PortOpener& opener, LinkOptions options)
    : console_(console), opener_(opener), options_(options), trace_(options.trace) {
    if (trace_.active()) traceOrigin_ = console_.now();
}

// The port's own release gives a last command its time on the line and drops
// DTR and RTS; the trace ends with the close.
RadioLink::~RadioLink() {
    if (!port_) return;
    if (possiblyKeyed_) sendUrgently(command::receive);
    port_.reset();
    try {
        trace_.event(traceTime(), "close " + portName_);
    } catch (const std::exception&) {
    }
}

void RadioLink::fail(LinkFailure failure, std::string diagnostic) {
    lastFailure_ = failure;
    const std::string_view message = textOf(failure);
    // While the port is still open: a keyed transmitter is put back on receive
    // now, not after the report's key press.
    console_.runFailureGuards();
    if (possiblyKeyed_ && port_) sendUrgently(command::receive);
    port_.reset();
    // The trace ends with why the line stopped; a trace that cannot take it
    // must not hide the failure itself.
    try {
        trace_.event(traceTime(),
                     "fail " + escapeTraceBytes(std::string(message) + (diagnostic.empty() ? "" : ": " + diagnostic)));
    } catch (const std::exception&) {
    }
    console_.fatalFailure(message, std::move(diagnostic));
}

template <typename Operation>
auto RadioLink::guarded(Operation operation) {
    try {
        return operation(*port_);
    } catch (const PortFault& fault) {
        fail(LinkFailure::deviceGone, portName_ + ": " + fault.what());
    }
}

ModemStatus RadioLink::lookAtLines() {
    linesSeen_ = guarded([](SerialPort& p) { return p.modemStatus(); });
    return *linesSeen_;
}

// Sleeps between looks at the lines.
void RadioLink::awaitLines(bool opening, std::chrono::milliseconds limit) {
    const NeededLines needed = neededLines(options_.handshake, opening);
    if (!needed.cts && !needed.dsr) return;
    const auto deadline = console_.now() + limit;
    for (;;) {
        const std::string down = linesDown(lookAtLines(), needed);
        if (down.empty()) return;
        if (console_.now() >= deadline) {
            fail(opening ? LinkFailure::openLineDown : LinkFailure::linesDown,
                 handshakeDiagnostic(down, limit, opening, portName_));
        }
        console_.pause(lineCheckInterval);
    }
}

// The queue empties at the line rate on its own, so a queue that takes
// nothing for as long as the handshake limit is a stuck device: "Device timeout".
void RadioLink::queueByte(char byte) {
    const std::string_view one(&byte, 1);
    const auto deadline = console_.now() + handshakeTimeout;
    while (guarded([&](SerialPort& p) { return p.write(one); }) == 0) {
        if (console_.now() >= deadline) fail(LinkFailure::sendStuck);
        console_.pause(roomCheckInterval);
    }
}

void RadioLink::openLink(const LineSettings& settings) {
    if (port_) fail(LinkFailure::alreadyOpen);
    if (boundName_.empty()) fail(LinkFailure::misuse, "the radio link was opened before a port was chosen");
    auto opened = opener_.open(boundName_, settings);
    if (auto* failure = std::get_if<OpenFailure>(&opened)) {
        fail(LinkFailure::unavailable, openDiagnostic(boundName_, *failure));
    }
    port_ = std::move(std::get<std::unique_ptr<SerialPort>>(opened));
    portName_ = boundName_;
    between_.clear();  // of a line let go
    owed_.clear();
    // A new opening has keyed nothing: the device behind the name may not
    // even be the radio (an adapter that took its number), and gets no RX;
    // at its close. A transmitter keyed over an earlier opening got RX; as
    // that one ended; one still owed is the caller's to send once the
    // radio has identified.
    possiblyKeyed_ = false;
    trace_.event(traceTime(), "open " + portName_ + " " + settingsText(settings));
    awaitLines(true, openLineTimeout);
    // With no handshake nothing was looked at; a link check still shows the lines.
    if (options_.handshake == Handshake::none) lookAtLines();
}

void RadioLink::sendLine(std::string_view text) {
    if (options_.pacing == Pacing::reply) {
        paced(text, identifyPause, {});
        return;
    }
    trace_.startExchange();
    send(text);
    trace_.endExchange();
}

void RadioLink::send(std::string_view text) {
    requireOpen();
    // Marked before the first byte: from here an ending puts the radio back
    // on receive, whatever the answer (or a signal) says.
    if (text == command::transmit) possiblyKeyed_ = true;
    std::string bytes(text);
    bytes += lineEnd;
    trace_.sent(traceTime(), bytes);
    for (const char byte : bytes) {
        awaitLines(false, handshakeTimeout);
        queueByte(byte);
    }
}

void RadioLink::pause(std::chrono::milliseconds length) {
    if (length > std::chrono::milliseconds::zero()) {
        console_.pause(length);
    }
}

std::string RadioLink::readPending() {
    trace_.startExchange();
    std::string bytes = receive();
    trace_.received(traceTime(), bytes);
    trace_.endExchange();
    return bytes;
}

std::string RadioLink::exchange(std::string_view command, std::chrono::milliseconds pause,
                                const std::function<void()>& onSent) {
    if (options_.pacing == Pacing::fixed) return converse(command, pause, options_.linkDelay, onSent);
    return paced(command, pause, onSent);
}

std::string RadioLink::paced(std::string_view command, std::chrono::milliseconds pause,
                             const std::function<void()>& onSent) {
    const auto grace = radioAnswering_ ? replyGrace : std::chrono::milliseconds::zero();
    startExchange(command);
    if (!isQuery(command)) {
        send(command::identity);
        answerLetters_ = replyLettersOf(command::identity);
        asked(command::identity);
    }
    if (onSent) onSent();
    // No answer crosses the line sooner than a poll step: the first look
    // waits one, so that even an exchange answered at once has a pause
    // (a key press is seen in it).
    console_.pause(replyCheckInterval);
    return finishExchange(pause + options_.linkDelay + grace - replyCheckInterval);
}

// Under reply pacing a client's exchange waits the screens' grace too: a
// slow link then needs no --link-delay for the control port either.
std::chrono::milliseconds RadioLink::clientGrace() const {
    return options_.pacing == Pacing::reply && radioAnswering_ ? replyGrace : std::chrono::milliseconds::zero();
}

std::string RadioLink::ask(std::string_view command, std::chrono::milliseconds within) {
    return converse(command, std::chrono::milliseconds::zero(), within + options_.linkDelay + clientGrace(), {});
}

std::string RadioLink::writeAndConfirm(std::string_view write, std::chrono::milliseconds within) {
    const std::string_view query = readBackQuery(write);
    startExchange(write);
    answering_ = std::string(query);
    answerLetters_ = replyLettersOf(query);
    send(query);
    asked(query);
    std::string replies = finishExchange(within + options_.linkDelay + clientGrace());
    // Only the radio's own report of receive ends the claim on the carrier.
    if (write == command::receive && proofOf(write, replies) == Proof::shown) possiblyKeyed_ = false;
    return replies;
}

std::string RadioLink::converse(std::string_view command, std::chrono::milliseconds pause,
                                std::chrono::milliseconds endWithin, const std::function<void()>& onSent) {
    startExchange(command);
    if (onSent) onSent();
    this->pause(pause);
    return finishExchange(endWithin);
}

void RadioLink::startExchange(std::string_view command) {
    trace_.startExchange();
    // Whatever waits now came after an earlier exchange had read its reply:
    // it answers nothing this command asks, though a push in it is taken.
    lateAnswerSeen_ = false;
    const std::string tail = sortBetween(std::exchange(between_, {}) + receive(), lateAnswerSeen_);
    reply_.clear();
    beforeSend_ = 0;
    if (pushSink_ && mayBeginStatus(tail)) {
        // A push under way: it ends during this exchange, and is still a push.
        reply_ = tail;
        beforeSend_ = tail.size();
        trace_.received(traceTime(), tail);
    } else {
        trace_.dropped(traceTime(), tail);
    }
    answerLetters_ = replyLettersOf(command);
    // A write's answer is the reply to the "ID;" sent after it.
    confirming_ = !isQuery(command);
    answering_ = confirming_ ? command::identity : command;
    kept_ = 0;
    answered_ = false;
    ownSerial_.reset();
    ownSeen_ = false;
    send(command);
    // A write's query (its read-back) is asked by the caller.
    if (!confirming_) asked(command);
}

void RadioLink::asked(std::string_view query) {
    const auto now = console_.now();
    askedAt_ = now;
    if (!accounting_) return;
    std::erase_if(owed_, [&](const Owed& owed) { return now - owed.sentAt > owedHorizon; });
    ownSerial_ = nextSerial_++;
    owed_.push_back({replyLettersOf(query), now, *ownSerial_});
}

bool RadioLink::settlesEarlier(std::string_view whole) {
    if (!accounting_) return false;
    const std::string letters = replyLettersOf(whole);
    if (letters.empty()) return false;
    const auto owed = std::find_if(owed_.begin(), owed_.end(), [&](const Owed& o) { return o.letters == letters; });
    if (owed == owed_.end()) return false;
    const bool earlier = owed->serial != ownSerial_;
    owed_.erase(owed);
    return earlier;
}

bool RadioLink::replyEnded() {
    takeIn();
    return answerIn();
}

bool RadioLink::answerIn() const {
    if (options_.pacing == Pacing::reply) return answered_;
    return reply_.find(replyEnd) != std::string::npos;
}

std::string RadioLink::finishExchange(std::chrono::milliseconds endWithin) {
    takeIn();
    if (endWithin > std::chrono::milliseconds::zero()) {
        const auto deadline = console_.now() + endWithin;
        while (!answerIn() && console_.now() < deadline) {
            console_.pause(replyCheckInterval);
            takeIn();
        }
    }
    keepWhatFollowsTheAnswer();
    trace_.endExchange();
    // The radio answers, if late: the grace holds (see replyGrace).
    if (options_.pacing == Pacing::reply) radioAnswering_ = answered_ || kept_ > 0 || lateAnswerSeen_;
    answerLetters_.clear();
    answering_.clear();
    confirming_ = false;
    kept_ = 0;
    answered_ = false;
    return std::exchange(reply_, {});
}

void RadioLink::takeIn() {
    const std::string more = receive();
    trace_.received(traceTime(), more);
    reply_ += more;
    if (options_.pacing == Pacing::reply) {
        sortReply();
        return;
    }
    // Whole replies to other commands at the front came late for an earlier
    // exchange: taking them would leave every later exchange one behind.
    while (!ownSeen_) {
        const std::size_t end = reply_.find(replyEnd);
        if (end == std::string::npos) return;
        const std::string_view whole(reply_.data(), end + 1);
        // Begun before the command went out: a push or a late reply, never the answer.
        const bool early = begunBeforeSend(0);
        const bool other = answersOther(whole, answerLetters_);
        // Settled once: an earlier query's reply with these letters is late too.
        const bool late = early || settlesEarlier(whole) || other;
        if (!late) {
            ownSeen_ = true;
            return;
        }
        if (!takenAsPush(whole)) trace_.dropped(traceTime(), whole);
        reply_.erase(0, end + 1);
        beforeSend_ = 0;
    }
}

// Each whole piece after the answer so far is the refusal ("?;"), the
// answer itself, or not this exchange's: a late reply to an earlier command,
// the tail of one or noise. Only the last are dropped; noise just before the
// answer's letters in the same piece goes alone.
void RadioLink::sortReply() {
    while (!answered_) {
        const std::size_t end = reply_.find(replyEnd, kept_);
        if (end == std::string::npos) return;
        const std::string_view whole(reply_.data() + kept_, end + 1 - kept_);
        if (begunBeforeSend(kept_) || (replyLettersOf(whole) != answerLetters_ && whole != refusal)) {
            // Begun before the command went out, or with other letters: a
            // push (or a late reply) that comes to the model, never the answer.
            const bool early = begunBeforeSend(kept_);
            beforeSend_ = 0;
            if (!early) settlesEarlier(whole);
            if (takenAsPush(whole)) {
                reply_.erase(kept_, whole.size());
                continue;
            }
            if (early) {
                trace_.dropped(traceTime(), whole);
                reply_.erase(kept_, whole.size());
                continue;
            }
        }
        if (whole == refusal) {
            kept_ = end + 1;
            answered_ = !confirming_;
            continue;
        }
        const bool ours = answersCommand(whole, answering_);
        if (answerLetters_.empty() || (ours && !settlesEarlier(whole))) {
            kept_ = end + 1;
            answered_ = true;
            continue;
        }
        // Ours by its letters, but owed to an earlier query: all of it goes.
        const std::size_t own = ours ? std::string_view::npos : whole.find(answerLetters_, 1);
        const std::size_t dropped = own == std::string_view::npos ? whole.size() : own;
        if (!ours && own == std::string_view::npos) settlesEarlier(whole);
        if (!replyLettersOf(whole).empty()) lateAnswerSeen_ = true;
        trace_.dropped(traceTime(), whole.substr(0, dropped));
        reply_.erase(kept_, dropped);
    }
}

bool RadioLink::takenAsPush(std::string_view whole) {
    if (!pushSink_ || !replyMatches(whole, "IF")) return false;
    trace_.pushed(traceTime(), whole);
    pushSink_(whole);
    return true;
}

std::string RadioLink::sortBetween(const std::string& bytes, bool& dropped) {
    std::size_t start = 0;
    for (std::size_t end = bytes.find(replyEnd); end != std::string::npos; end = bytes.find(replyEnd, start)) {
        const std::string_view whole(bytes.data() + start, end + 1 - start);
        // A late reply settles the query it answers, pushed status or not.
        settlesEarlier(whole);
        if (!takenAsPush(whole)) {
            trace_.dropped(traceTime(), whole);
            dropped = true;
        }
        start = end + 1;
    }
    return bytes.substr(start);
}

void RadioLink::takePushes() {
    trace_.startExchange();
    const std::string more = receive();
    trace_.received(traceTime(), more);
    bool dropped = false;
    between_ = sortBetween(between_ + more, dropped);
    trace_.endExchange();
}

void RadioLink::keepWhatFollowsTheAnswer() {
    if (!pushSink_) return;
    std::size_t answerEnd = std::string::npos;
    if (options_.pacing == Pacing::reply) {
        if (answered_) answerEnd = kept_;
    } else if (const std::size_t end = reply_.find(replyEnd); end != std::string::npos) {
        answerEnd = end + 1;
    }
    if (answerEnd < reply_.size()) between_ += reply_.substr(answerEnd);
}

std::string RadioLink::receive() {
    requireOpen();
    // Parity errors are let through: the line runs without parity, and a
    // reply that suffered one fails its own checks.
    const LineErrors errors = guarded([](SerialPort& p) { return p.takeLineErrors(); });
    errorsSeen_ += errors;
    if (errors.lostBytes()) {
        fail(LinkFailure::lineErrors, portName_ + ": framing error, overrun or break received");
    }
    const std::size_t waiting = guarded([](SerialPort& p) { return p.pendingInput(); });
    if (waiting > receiveBufferSize) fail(LinkFailure::overflow);
    if (waiting == 0) {
        return {};
    }
    lastHeardAt_ = console_.now();
    // Exactly what was counted: bytes arriving meanwhile stay for the next read.
    return guarded([&](SerialPort& p) { return p.read(waiting); });
}

void RadioLink::note(std::string_view text) { trace_.event(traceTime(), escapeTraceBytes(text)); }

void RadioLink::sendUrgently(std::string_view text) noexcept {
    // A trace that cannot be written must not keep the command from the radio.
    const auto traced = [](auto write) {
        try {
            write();
        } catch (const std::exception&) {
        }
    };
    try {
        if (!port_ && !portName_.empty()) {
            auto opened = opener_.open(portName_, twoStopBits);
            if (auto* port = std::get_if<std::unique_ptr<SerialPort>>(&opened)) {
                port_ = std::move(*port);
                traced([&] { trace_.event(traceTime(), "open " + portName_ + " " + settingsText(twoStopBits)); });
            }
        }
        if (!port_) return;
        std::string bytes(text);
        bytes += lineEnd;
        traced([&] {
            trace_.startExchange();
            trace_.sent(traceTime(), bytes);
            trace_.endExchange();
        });
        std::string_view rest = bytes;
        const auto deadline = console_.now() + handshakeTimeout;
        while (!rest.empty() && console_.now() < deadline) {
            const std::size_t taken = port_->write(rest);
            rest.remove_prefix(taken);
            if (taken == 0) std::this_thread::sleep_for(roomCheckInterval);
        }
        // Bounded: an ending must not hang on a line that does not move; the
        // port's release drops only what is still stuck then.
        static_cast<void>(port_->drainWithin(handshakeTimeout));
    } catch (...) {
        // The device has gone: nothing more can reach the radio.
    }
}

void RadioLink::closeLink() {
    if (!port_) {
        return;
    }
    if (possiblyKeyed_) sendUrgently(command::receive);
    owed_.clear();
    guarded([](SerialPort& p) { p.drain(); });
    port_.reset();
    trace_.event(traceTime(), "close " + portName_);
}

TraceWriter::Time RadioLink::traceTime() {
    if (!trace_.active()) return {};
    return std::chrono::duration_cast<TraceWriter::Time>(console_.now() - traceOrigin_);
}

void RadioLink::requireOpen() {
    if (!port_) fail(LinkFailure::misuse, "the radio link was used while closed");
}

}  // namespace radio

// SPDX-License-Identifier: GPL-3.0-or-later
// RadioLink: the serial channel to the radio, the second facade of the program.
//
// Every screen talks to the radio through exchange(): the bytes left from
// earlier exchanges are dropped, the command goes out (sendLine: text + CR),
// the fixed pause sleeps (radio/timing.h), and what arrived is
// the reply; one whose ";" has not come by then is waited for up to the link
// delay. A radio that answers inside its pause sees exactly the bytes and
// timing of send, pause, read. A trace, when given, gets every byte sent and
// received, one exchange a line (radio/trace.h); a line the trace cannot
// write is lost there, counted, and never fails the operation.
// Under reply pacing (LinkOptions::pacing) the same exchange does not sleep
// its pause: it returns as soon as the reply that answers it has ended, with
// the pause plus the link delay as its deadline (and, while the radio has
// been answering, a grace for a slow link: radio/timing.h); a write (an
// exchange of a command that gets no reply, and every sendLine) is followed
// by "ID;" and ends when the ID reply is in, a "?;" before it being the
// write's refusal.
// A radio told AI1 sends its status (IF) on its own after each change: such
// a push is handed to the push sink whenever it comes, between exchanges
// (takePushes) or while an exchange waits for another reply, and traced as
// "push". It never stands for the answer an exchange waits for: a status
// that began arriving before the command went out is a push, and so is one
// that comes while another command's answer is awaited.
// Every other failure ends the program through Console::fatalFailure:
//   port missing or held elsewhere  "Device unavailable"
//   the handshake's opening line not up 10 s after opening,
//   its lines not up 1 s before a byte is sent (DSR and CTS under full,
//   CTS under cts, none under none; the stderr line names the one that
//   stayed down),
//   or the transmit queue taking no byte for 1 s     "Device timeout"
//   more than 512 bytes waiting at a read             "Communication-buffer overflow"
//   framing error, overrun, break, device gone        "Device I/O error"
//   opening while open                                "File already open"
//   opening before a port is bound, sending or reading while closed
//                                                     "Illegal function call"
// Before the report the Console's failure guards run on the open port, then the
// port is released, so DTR and RTS drop at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "radio/radio_line.h"
#include "radio/serial_port.h"
#include "radio/timing.h"
#include "radio/trace.h"

namespace radio {

// Which modem lines the link waits for. full: DSR after opening, CTS and
// DSR before each byte. cts: CTS in both places, for interfaces that give no
// DSR. none: no line at all, for three-wire cables and TTL interfaces.
enum class Handshake { full, cts, none };
// "full", "cts", "none"; nothing for another name.
std::optional<Handshake> handshakeNamed(std::string_view);
std::string_view nameOf(Handshake);

// Why the link failed, as a value: the link check judges by it, the report
// shows its text (textOf).
enum class LinkFailure {
    unavailable,   // the port missing or held elsewhere
    openLineDown,  // the handshake's opening line not up 10 s after opening
    linesDown,     // the handshake's lines not up 1 s before a byte
    sendStuck,     // the transmit queue took no byte for 1 s
    overflow,      // more than 512 bytes waiting at a read
    lineErrors,    // framing error, overrun or break received
    deviceGone,    // the device failed or vanished
    alreadyOpen,   // opening while open
    misuse,        // opening before a port is bound, sending or reading while closed
};

// The failure messages of the channel, as the report shows them.
namespace failureMessage {
inline constexpr std::string_view timeout = "Device timeout";
inline constexpr std::string_view unavailable = "Device unavailable";
inline constexpr std::string_view ioError = "Device I/O error";
inline constexpr std::string_view overflow = "Communication-buffer overflow";
inline constexpr std::string_view alreadyOpen = "File already open";
inline constexpr std::string_view misuse = "Illegal function call";
}  // namespace failureMessage
// The report's text of a failure: several kinds share one.
std::string_view textOf(LinkFailure);

// How the exchanges are paced. fixed: each sleeps its whole pause, the
// radio's own timing of old. reply: each goes on as soon as its answer has
// ended, the writes confirmed by "ID;", the pause only a deadline.
enum class Pacing { fixed, reply };
// "fixed", "reply"; nothing for another name.
std::optional<Pacing> pacingNamed(std::string_view);
std::string_view nameOf(Pacing);

// How long the exchanges wait beyond their pauses, where they are traced,
// and which handshake the line keeps.
struct LinkOptions {
    // Extra time for a reply whose ";" has not come when the pause is over:
    // room for a radio behind a slow or remote link. 0: none.
    std::chrono::milliseconds linkDelay{0};
    TraceSink* trace = nullptr;  // not owned; outlives the link
    Handshake handshake = Handshake::full;
    Pacing pacing = Pacing::fixed;
};

// Where the statuses the radio sends on its own go; `status` is one whole IF reply.
using PushSink = std::function<void(std::string_view status)>;

class RadioLink final : public RadioLine {
public:
    RadioLink(console::Console&, PortOpener&, LinkOptions = {});
    // Releases an open port (its release gives a last command its time on
    // the line) and traces the close.
    ~RadioLink() override;
    RadioLink(const RadioLink&) = delete;
    RadioLink& operator=(const RadioLink&) = delete;

    // The port every later openLink opens, "COM1" or "COM2": bound once,
    // after the port question. A later binding applies from the next opening.
    void bindPort(std::string_view portName) override { boundName_ = std::string(portName); }
    // Opens the bound port with the settings (twoStopBits, oneStopBit);
    // waits for the handshake's opening line (DSR, or CTS under cts).
    void openLink(const LineSettings& settings) override;
    // The text's bytes then one CR, each after the lines the handshake asks
    // for are seen asserted. Under reply pacing the write is confirmed
    // (writeAndConfirm within the identity query's pause): its "?;" is
    // taken here and never falls to the next command.
    void sendLine(std::string_view text) override;
    // Sleeps `length` once, nothing when it is not positive (Ctrl+C meanwhile is a break).
    void pause(std::chrono::milliseconds length);
    // Every byte received and not yet read; "" at once when none.
    std::string readPending() override;
    // One exchange: drops what is waiting unread, sends `command` + CR, sleeps
    // `pause`; the reply is everything received by then, and
    // while it holds no ";" the link polls (sleeping between polls) for up
    // to the link delay more, returning as soon as a ";" is in. A command
    // that gets no reply (a write taken) gives "" after the pause and delay.
    // A whole reply that answers another command (two other capital letters:
    // a late answer to an earlier exchange) is dropped, traced as dropped,
    // and the exchange waits on for its own; "?;" answers any command.
    // `onSent`, when given, runs between the sending and the pause (a screen
    // shows the progress of what just went out).
    // Under reply pacing: no pause; a query's reply is what has come once
    // its answer has ended (a whole reply with its letters, for a memory
    // read its half and channel too, or "?;"), polled for up to `pause` plus
    // the link delay (plus replyGrace while the radio has been answering); pieces before it that answer something else,
    // or noise up to a ";", are dropped and traced as dropped. A write is confirmed as by writeAndConfirm within the
    // same deadline.
    std::string exchange(std::string_view command, std::chrono::milliseconds pause,
                         const std::function<void()>& onSent = {}) override;
    // An exchange without the fixed pause, for callers that want the reply
    // as soon as it has ended (the control port's clients): the reply is
    // what has come once a ";" is in, polled for up to `within` plus the
    // link delay (plus replyGrace under reply pacing while the radio has
    // been answering; so for writeAndConfirm).
    std::string ask(std::string_view command, std::chrono::milliseconds within);
    // A write the radio does not answer, confirmed: the write, then at once
    // the query that reads its value back (radio/read_back.h; "ID;" where
    // the radio reports nothing of it), then the replies up to that reply's
    // ";" or `within` plus the link delay. A "?;" before it is the write's
    // refusal; "" is a radio that did not answer at all. Under fixed pacing the wait ends
    // at a "?;"; under reply pacing it goes on to the ID reply, so that the
    // next command goes out with the write's answers all in.
    std::string writeAndConfirm(std::string_view write, std::chrono::milliseconds within);

    // The same exchange in steps, for a scheduler that uses the idle rest of
    // the pause: startExchange drops what waits and sends; replyEnded takes
    // in what has come and tells whether the answer's ";" is in;
    // finishExchange waits up to `endWithin` more for it and gives the reply.
    void startExchange(std::string_view command);
    bool replyEnded();
    std::string finishExchange(std::chrono::milliseconds endWithin);
    std::chrono::milliseconds linkDelay() const { return options_.linkDelay; }

    // Where pushed statuses go from now on; none: they are dropped as before.
    void onPush(PushSink sink) { pushSink_ = std::move(sink); }
    // Between exchanges: takes in what has come, each whole push to the
    // sink, anything else dropped (traced); an unfinished piece waits for
    // its end (here or at the next exchange). Nothing is sent; a device that
    // has gone fails here as at a read.
    void takePushes();
    // When the query of the exchange under way (or the last one) went out:
    // what its reply tells is at most this old.
    console::Terminal::Clock::time_point askedAt() const { return askedAt_; }
    // When bytes last came from the radio (the epoch before any): a radio
    // whose replies fall behind is still there.
    console::Terminal::Clock::time_point lastHeardAt() const { return lastHeardAt_; }
    // While on (a line shared with clients), the link keeps the queries whose
    // replies have not come, for up to owedHorizon: a reply is the answer
    // only to the oldest one with its letters, so a reply that falls behind
    // answers the query it belongs to (dropped, traced) and never a later one.
    // Opening and closing forget them.
    void accountForLateReplies(bool on) {
        accounting_ = on;
        owed_.clear();
    }
    Pacing pacing() const { return options_.pacing; }

    // Drains the queue, drops DTR and RTS, releases the port. Closed: nothing.
    void closeLink() override;
    bool isOpen() const { return port_ != nullptr; }
    // SerialPort::inputDescriptor of the open port; -1 while closed.
    int inputDescriptor() const { return port_ ? port_->inputDescriptor() : -1; }
    // A "TX;" has gone out (from its first byte) on this opening and no
    // "RX;" since has been shown by the radio's status. While so, closing
    // the port, a failure and the link's end send "RX;" first (drained,
    // traced). A new opening starts unkeyed: its device has not answered yet.
    bool possiblyKeyed() const { return possiblyKeyed_; }

    // For a link check: the modem lines as last looked at (at the opening
    // and before each byte sent), kept after the port is released; and the
    // receive errors counted so far, parity errors included.
    std::optional<ModemStatus> linesSeen() const { return linesSeen_; }
    LineErrors errorsSeen() const { return errorsSeen_; }
    // The failure the link last ended with, if any.
    std::optional<LinkFailure> lastFailure() const { return lastFailure_; }

    // A line of its own in the trace (what the control port did, say).
    void note(std::string_view text);
    // Sends the text and CR at once, reopening the port if it had to be
    // released, traced, and drains it for at most handshakeTimeout; for the
    // last words of an ending program (RX; to a keyed transmitter). Never
    // throws.
    void sendUrgently(std::string_view text) noexcept;

private:
    // The one way out on a failure: runs the Console's failure guards while the
    // port is still open (a keyed transmitter's RX; goes out now), releases the
    // port, so DTR and RTS drop at once rather than after the report's key
    // press, then reports.
    [[noreturn]] void fail(LinkFailure, std::string diagnostic = {});
    // Runs one operation on the port; a failing device is "Device I/O error".
    template <typename Operation>
    auto guarded(Operation operation);
    // Polls the modem lines until those the handshake asks for (right after
    // the opening, or before a byte) are up; past `limit`, "Device timeout".
    void awaitLines(bool opening, std::chrono::milliseconds limit);
    ModemStatus lookAtLines();
    // Puts one byte into the transmit queue, waiting while it is full.
    void queueByte(char byte);
    // Used while closed: a fault of the program, "Illegal function call".
    void requireOpen();
    void send(std::string_view text);
    std::string receive();
    // Takes in what has come for the exchange under way, dropping whole
    // replies at its front that answer another command.
    void takeIn();
    // Under reply pacing: takes the whole pieces come so far, dropping those
    // that do not answer the exchange, until its answer is in.
    void sortReply();
    // The exchange's answer is in: a ";" (fixed), the answer sortReply
    // looks for (reply).
    bool answerIn() const;
    // One exchange under reply pacing, a write confirmed; its deadline the
    // pause, the link delay and, while the radio has been answering, replyGrace.
    std::string paced(std::string_view command, std::chrono::milliseconds pause, const std::function<void()>& onSent);
    // exchange() and ask(): the pause, then polls for the reply's end up to `endWithin`.
    std::string converse(std::string_view command, std::chrono::milliseconds pause, std::chrono::milliseconds endWithin,
                         const std::function<void()>& onSent);
    TraceWriter::Time traceTime();
    // A whole piece received outside the answer awaited: a push goes to the
    // sink (true); anything else is the caller's to drop.
    bool takenAsPush(std::string_view whole);
    // Sorts bytes received outside any exchange: whole pieces taken as
    // pushes or dropped (`dropped` set then); the unfinished rest is returned.
    std::string sortBetween(const std::string& bytes, bool& dropped);
    // After an exchange's answer: what came behind it waits to be sorted
    // with what comes between exchanges.
    void keepWhatFollowsTheAnswer();
    // The whole piece at the front of reply_ began before the command went out.
    bool begunBeforeSend(std::size_t start) const { return start < beforeSend_; }
    std::chrono::milliseconds clientGrace() const;
    // A query went out: it is owed a reply (the current exchange's own).
    void asked(std::string_view query);
    // A whole reply came: it settles the oldest owed query with its letters;
    // true when that query was an earlier exchange's (the reply is late).
    bool settlesEarlier(std::string_view whole);

    console::Console& console_;
    PortOpener& opener_;
    std::unique_ptr<SerialPort> port_;
    std::string boundName_;  // the port openLink opens
    std::string portName_;   // of the port last opened, for diagnostics and sendUrgently
    LinkOptions options_;
    TraceWriter trace_;
    console::Terminal::Clock::time_point traceOrigin_{};
    // The exchange under way: the letters its answer begins with, and what
    // has come for it so far.
    std::string answerLetters_;
    std::string reply_;
    // Under reply pacing: the command answered (for a memory read's channel),
    // whether it is a write's confirmation (a "?;" does not end it), how
    // much of reply_ is taken as the answer, and whether the answer is in.
    std::string answering_;
    bool confirming_ = false;
    std::size_t kept_ = 0;
    bool answered_ = false;
    // A whole reply to another command came during the exchange.
    bool lateAnswerSeen_ = false;
    PushSink pushSink_;
    // Received between exchanges, not yet a whole piece.
    std::string between_;
    // How much at the front of reply_ had come before the command went out.
    std::size_t beforeSend_ = 0;
    // The last reply-paced exchange got an answer, if late: the next one
    // waits its grace too.
    bool radioAnswering_ = true;
    std::optional<ModemStatus> linesSeen_;
    LineErrors errorsSeen_;
    std::optional<LinkFailure> lastFailure_;
    bool possiblyKeyed_ = false;
    console::Terminal::Clock::time_point askedAt_{};
    console::Terminal::Clock::time_point lastHeardAt_{};
    struct Owed {
        std::string letters;
        console::Terminal::Clock::time_point sentAt;
        unsigned long serial;
    };
    bool accounting_ = false;
    std::vector<Owed> owed_;
    unsigned long nextSerial_ = 0;
    std::optional<unsigned long> ownSerial_;  // the current exchange's query
    bool ownSeen_ = false;                    // its reply has come (fixed pacing)
};

}  // namespace radio

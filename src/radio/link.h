// RadioLink: the serial channel to the radio, the second facade of the program.
//
// Every screen talks to the radio through exchange(): the bytes left from
// earlier exchanges are dropped, the command goes out (sendLine: text + CR),
// the fixed pause sleeps (pauseLoop: N steps of 2 ms), and what arrived is
// the reply; one whose ";" has not come by then is waited for up to the link
// delay. A radio that answers inside its pause sees exactly the bytes and
// timing of send, pause, read. A trace, when given, gets every byte sent and
// received, one exchange a line (radio/trace.h); a trace that cannot be
// written throws its std::system_error out of the operation.
// Every other failure ends the program through Console::fatalFailure:
//   port missing or held elsewhere  "Device unavailable"
//   DSR not up 10 s after opening,
//   CTS or DSR not up 1 s before a byte is sent,
//   or the transmit queue taking no byte for 1 s     "Device timeout"
//   more than 512 bytes waiting at a read             "Communication-buffer overflow"
//   framing error, overrun, break, device gone        "Device I/O error"
//   opening while open                                "File already open"
//   a bad settings text, sending or reading while closed  "Illegal function call"
// Before the report the port is released, so DTR and RTS drop at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/serial_port.h"
#include "radio/trace.h"

namespace radio {

inline constexpr std::chrono::milliseconds pauseStep{2};
inline constexpr std::chrono::milliseconds dsrOpenTimeout{10000};
inline constexpr std::chrono::milliseconds handshakeTimeout{1000};

inline constexpr std::string_view twoStopBits = ":4800,n,8,2";
inline constexpr std::string_view oneStopBit = ":4800,n,8,1";

// How long the exchanges wait beyond their pauses, and where they are traced.
struct LinkOptions {
    // Extra time for a reply whose ";" has not come when the pause is over:
    // room for a radio behind a slow or remote link. 0: none.
    std::chrono::milliseconds linkDelay{0};
    TraceSink* trace = nullptr;  // not owned; outlives the link
};

class RadioLink {
public:
    RadioLink(console::Console&, PortOpener&, LinkOptions = {});
    // Releases an open port without waiting for the queue.
    ~RadioLink();
    RadioLink(const RadioLink&) = delete;
    RadioLink& operator=(const RadioLink&) = delete;

    // portName "COM1"/"COM2", settings e.g. twoStopBits. Waits for DSR.
    void openLink(std::string_view portName, std::string_view settings);
    // The text's bytes then one CR, each after CTS and DSR are seen asserted.
    void sendLine(std::string_view text);
    // Sleeps count * pauseStep (Ctrl+C meanwhile is a break).
    void pauseLoop(int count);
    // Every byte received and not yet read; "" at once when none.
    std::string readPending();
    // One exchange: drops what is waiting unread, sends `command` + CR, sleeps
    // `pauseSteps` steps; the reply is everything received by then, and
    // while it holds no ";" the link polls (sleeping between polls) for up
    // to the link delay more, returning as soon as a ";" is in. A command
    // that gets no reply (a write taken) gives "" after the pause and delay.
    // `onSent`, when given, runs between the sending and the pause (a screen
    // shows the progress of what just went out).
    std::string exchange(std::string_view command, int pauseSteps, const std::function<void()>& onSent = {});
    // Drains the queue, drops DTR and RTS, releases the port. Closed: nothing.
    void closeLink();
    bool isOpen() const { return port_ != nullptr; }

    // For sharing the radio with network clients (off unless set):
    // Held open, a further openLink of the open port and closeLink do nothing.
    void holdOpen(bool held) { heldOpen_ = held; }
    // Runs before each sendLine, that is between two exchanges; not again
    // for the sendLines it makes itself. An empty function removes it.
    void setBetweenExchanges(std::function<void()> work) { betweenExchanges_ = std::move(work); }
    // True from a sendLine until its pause is over or its reply read.
    bool inExchange() const { return inExchange_; }
    // The newest reply read after a command starting with these two letters
    // (kept for "IF" and "FB"), and when it was read.
    struct Reading {
        std::string reply;
        console::Terminal::Clock::time_point at;
    };
    std::optional<Reading> newestReply(std::string_view letters) const;
    // Sends the text and CR at once, reopening the port if it had to be
    // released; for the last words of an ending program. Never throws.
    void sendUrgently(std::string_view text) noexcept;

private:
    // Used while closed: a fault of the program, "Illegal function call".
    void requireOpen();
    void send(std::string_view text);
    std::string receive();
    TraceWriter::Time traceTime();
    // The work set by setBetweenExchanges, once per exchange, never nested.
    void runBetweenExchanges();
    void keepNewest(const std::string& piece);

    console::Console& console_;
    PortOpener& opener_;
    std::unique_ptr<SerialPort> port_;
    std::string portName_;  // of the open port, for the failure diagnostics
    LinkOptions options_;
    TraceWriter trace_;
    console::Terminal::Clock::time_point traceOrigin_{};
    bool heldOpen_ = false;
    std::function<void()> betweenExchanges_;
    bool runningBetween_ = false;
    bool inExchange_ = false;
    std::string lastCommand_;
    std::string replySoFar_;
    std::optional<Reading> newestStatus_;
    std::optional<Reading> newestVfoB_;
};

}  // namespace radio

// RadioLink: the serial channel to the radio, the second facade of the program.
//
// Every exchange has one shape: sendLine (text + CR), pauseLoop (a fixed
// sleep of N steps of 2 ms), readPending (whatever arrived). Nothing frames
// replies. Every failure ends the program through Console::fatalFailure:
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
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/serial_port.h"

namespace radio {

inline constexpr std::chrono::milliseconds pauseStep{2};
inline constexpr std::chrono::milliseconds dsrOpenTimeout{10000};
inline constexpr std::chrono::milliseconds handshakeTimeout{1000};

inline constexpr std::string_view twoStopBits = ":4800,n,8,2";
inline constexpr std::string_view oneStopBit = ":4800,n,8,1";

class RadioLink {
public:
    RadioLink(console::Console&, PortOpener&);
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
    // Drains the queue, drops DTR and RTS, releases the port. Closed: nothing.
    void closeLink();
    bool isOpen() const { return port_ != nullptr; }

private:
    // Used while closed: a fault of the program, "Illegal function call".
    void requireOpen();

    console::Console& console_;
    PortOpener& opener_;
    std::unique_ptr<SerialPort> port_;
    std::string portName_;  // of the open port, for the failure diagnostics
};

}  // namespace radio

// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device under the RadioLink, as a small interface.
//
// termios_port.h is the real implementation (termios + modem-control ioctls);
// tests use a fake that records the wire and scripts modem lines and input.
// Platform constants (termios flags, TIOCM_*) never leave the implementation.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace radio {

// The queues of the port: what may wait unread, and what may wait unsent.
inline constexpr std::size_t receiveBufferSize = 512;
inline constexpr std::size_t transmitBufferSize = 512;

// How the line runs: baud rate, parity letter ('n' none, 'e' even, 'o' odd),
// data bits and stop bits.
struct LineSettings {
    int baud = 4800;
    char parity = 'n';
    int dataBits = 8;
    int stopBits = 2;
};
// The radio's two line settings: the screens read with two stop bits, the
// load writes with one.
inline constexpr LineSettings twoStopBits{4800, 'n', 8, 2};
inline constexpr LineSettings oneStopBit{4800, 'n', 8, 1};
// The settings as the trace shows them: ":4800,n,8,2".
std::string settingsText(const LineSettings&);

// The lines the radio side drives. `wired` false: the device has none (a
// pseudo-terminal), and all three count as up.
struct ModemStatus {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool wired = true;
};

// Receive errors the driver counted since the last look.
struct LineErrors {
    unsigned framing = 0;
    unsigned parity = 0;
    unsigned overrun = 0;  // the UART's or the driver's buffer
    unsigned breaks = 0;

    LineErrors& operator+=(const LineErrors&);
    // A framing error, overrun or break: bytes were lost or garbled.
    bool lostBytes() const { return framing + overrun + breaks > 0; }
    bool any() const { return lostBytes() || parity > 0; }
};

// The device failed under an operation (an unplugged USB adapter: EIO).
struct PortFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SerialPort {
public:
    // Releases the device: what is still queued gets a bounded time to leave
    // (a final command must reach the radio), only what a stuck line could not
    // send in that time is dropped, then DTR and RTS drop. Never throws.
    virtual ~SerialPort() = default;

    // A device without modem-control lines (a pseudo-terminal) reports all
    // set and not wired.
    virtual ModemStatus modemStatus() = 0;
    // Queues what fits of `bytes` without waiting; returns how many were taken
    // (0 while the transmit queue is full).
    virtual std::size_t write(std::string_view bytes) = 0;
    // Bytes received and not yet read.
    virtual std::size_t pendingInput() = 0;
    // Up to `count` received bytes, in arrival order, without waiting.
    virtual std::string read(std::size_t count) = 0;
    // The receive errors counted since the last call; none where the driver
    // keeps no counts.
    virtual LineErrors takeLineErrors() = 0;
    // Returns when everything queued has left.
    virtual void drain() = 0;
    // drain() for at most `limit`: true when everything queued has left by
    // then, false for a line that did not move. Where the queue cannot be
    // watched it is drain() itself.
    virtual bool drainWithin(std::chrono::milliseconds limit) {
        static_cast<void>(limit);
        drain();
        return true;
    }
    // A descriptor a wait may watch for received bytes (readable when some
    // came); -1 where there is none. Owned by the port.
    virtual int inputDescriptor() const { return -1; }
    // All operations throw PortFault when the device itself fails.
};

enum class OpenProblem { missing, busy, permission, other };

struct OpenFailure {
    OpenProblem problem = OpenProblem::other;
    std::string device;  // the path that was tried
    // The system's words, e.g. "Permission denied"; for a busy device who
    // holds it where that is known ("process 1234, /run/lock/LCK..ttyUSB0"),
    // else "".
    std::string reason;
};

using OpenResult = std::variant<std::unique_ptr<SerialPort>, OpenFailure>;

// Binds the port names "COM1" and "COM2" to devices and opens them.
class PortOpener {
public:
    virtual ~PortOpener() = default;
    // Opens exclusively with the settings, DTR and RTS asserted.
    virtual OpenResult open(std::string_view portName, const LineSettings&) = 0;
};

}  // namespace radio

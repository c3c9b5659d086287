// The real serial port: a Linux tty device driven through termios.
//
// Raw 8-bit line, no driver flow control, CLOCAL (carrier ignored), the baud
// rate, parity and stop bits of the settings; DTR and RTS raised on opening
// and dropped on release. The device is held exclusively (flock + TIOCEXCL):
// a port held by another program fails to open as OpenProblem::busy.
// A device without modem lines or error counters (a pseudo-terminal) reports
// CTS and DSR up and never a line fault. Any other failing call, and a hung-up
// device, throws PortFault. Release discards bytes not yet sent (drain first
// to keep them) and clears the exclusive mode before the device is closed.
#pragma once

#include <memory>
#include <string>

#include "radio/serial_port.h"

namespace radio {

struct PortMap {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
};

std::unique_ptr<PortOpener> makeTermiosOpener(PortMap);

}  // namespace radio

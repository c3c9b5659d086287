// SPDX-License-Identifier: GPL-3.0-or-later
// The real serial port: a Linux tty device driven through termios.
//
// Raw 8-bit line, no driver flow control, CLOCAL (carrier ignored), the baud
// rate, parity and stop bits of the settings; DTR and RTS raised on opening
// and dropped on release. The device is held exclusively: first its UUCP lock
// file (uucp_lock.h) is taken, before the device is opened, then flock and
// TIOCEXCL. A port held by another program, or by another opening in this
// one, fails to open as OpenProblem::busy, with the lock's holder as the
// reason where a lock file names one. Where no lock file can be written the
// port opens without one and the opener's notice says so, once.
// A device without modem lines or error counters (a pseudo-terminal) reports
// CTS and DSR up and never a line fault. Any other failing call, and a hung-up
// device, throws PortFault. Release gives bytes not yet sent the time a full
// transmit queue takes at the line rate, and drops only what a stuck line
// still holds then (on a pseudo-terminal nothing waits on this side, and
// nothing is taken back from the reader); it clears the exclusive mode before
// the device is closed, and removes the lock file after. drainWithin watches
// the driver's queue (TIOCOUTQ) and sleeps between looks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "radio/serial_port.h"

namespace radio {

struct PortMap {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
};

struct LockSettings {
    // The folder of the lock files; "" for defaultLockFolder().
    std::string folder;
    // Told, at most once per opener, why a port was opened without a lock
    // file ("no lock file taken: cannot write in /run/lock: Permission
    // denied"). Unset: nobody is told.
    std::function<void(std::string)> notice;
};

std::unique_ptr<PortOpener> makeTermiosOpener(PortMap, LockSettings = {});

}  // namespace radio

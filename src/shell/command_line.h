// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: binds the port names COM1 and COM2 to devices, and
// chooses the screens, the link check (--check) or the service (--serve).
//
// One table of options (command_line.cpp) makes the scan, --help and the
// check of which options go with which mode (cli/option_table.h). The port
// itself is asked for at every start, unless --port answers it. "--opt value"
// and "--opt=value" both work, "--" ends the options; only full option names
// are taken (no abbreviations), and no operands. A refused line is one
// CommandLine::error naming what was wrong.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "flrig/framing.h"
#include "radio/link.h"
#include "rigctld/reach.h"
#include "rigctld/server.h"
#include "rigctld/station.h"

namespace shell {

struct CommandLine {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    bool simulate = false;
    std::chrono::milliseconds linkDelay{0};  // --link-delay: extra wait for a reply's end
    std::string trace;                       // --trace: file of the line's bytes; empty: none
    // --rigctld: serve Hamlib's network protocol at this endpoint.
    std::optional<rigctld::Endpoint> rigctld;
    // --flrig: serve flrig's XML-RPC (fldigi, Hamlib's model 4) at this endpoint.
    std::optional<rigctld::Endpoint> flrig;
    radio::Handshake handshake = radio::Handshake::full;  // --handshake
    radio::Pacing pacing = radio::Pacing::fixed;          // --pace
    bool pacingGiven = false;                             // --pace was given
    // --check: the link check alone, on this port ("COM2" when only --com2
    // names a device, else "COM1"); empty: the screens.
    std::string checkPort;
    // --tx-limit: the longest key-down of a control-port client; 0: none.
    std::chrono::seconds txLimit = rigctld::defaultTxLimit;
    // --allow, --read-only: the control port's clients beyond 127.0.0.1 and
    // ::1. A listen beyond loopback needs one of them.
    rigctld::Reach reach;
    std::string lockDir;  // --lock-dir: folder of the serial ports' lock files; empty: the usual one
    bool help = false;
    bool version = false;
    // --port: the port question's answer, "COM1" or "COM2"; empty: asked.
    std::string port;
    // --serve: the control port alone (service/service.h) on this port,
    // "COM1" or "COM2", the one --com1, --com2 or --simulate names.
    bool serve = false;
    std::string servePort;
    // --vfo-mode: control-port clients start in Hamlib's VFO mode.
    bool vfoMode = false;
    std::string error;  // not empty: the arguments were not understood
};

// A pure function of `arguments` (the program's name not included): every call
// scans afresh. Not thread-safe: getopt keeps its state in globals.
// The pacing --serve runs with: reply pacing unless --pace says otherwise
// (no screen depends on the fixed pauses there).
radio::Pacing servicePacing(const CommandLine&);

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);
std::string usageText();
// The table's options and the synopsis's lines, as --help and the manual
// page give them.
std::span<const cli::Entry> optionEntries();
std::span<const cli::Mode> synopsisModes();
// The line after a usage error, which points to usageText rather than
// burying the error under it.
std::string tryHelpText();
std::string versionText();

}  // namespace shell

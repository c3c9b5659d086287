// SPDX-License-Identifier: GPL-3.0-or-later
// ts440sim's command line: what it serves on, how it answers, which faults it
// plays. One table of options (cli/option_table.h) makes the scan and --help;
// each option checks its value.
// "--opt value" and "--opt=value" both work and "--" ends the options; names
// must be spelled in full, and the program takes no operands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "sim/line_server.h"
#include "sim/radio.h"

namespace sim {

struct Options {
    std::string device;  // empty: a fresh pseudo-terminal
    std::string pathFile;
    char model = '4';
    LineTiming timing;
    bool exitWithParent = false;
    std::string dumpFile;
    std::string receivedFile;  // every byte received, appended as it arrives
    Faults faults;
    // Bytes of line noise (0xFF) sent before every reply: the radio answers
    // right, but not first on the line.
    std::size_t noiseBefore = 0;
    // The front panel's input (a FIFO, made when missing, or a file of lines).
    std::string panelFile;
    // AI1 is taken, but the radio never sends its status on its own.
    bool ignoreAutoInformation = false;
    bool help = false;
    bool version = false;
};

// The options, or the reason they were not understood.
struct ParsedOptions {
    Options options;
    std::string error;  // not empty: the arguments were not understood
};

// A pure function of `arguments` (the program's name not included): every call
// scans afresh. Not thread-safe: getopt keeps its state in globals.
ParsedOptions parseOptions(const std::vector<std::string_view>& arguments);

// The --help text, one line for each option.
std::string_view usageText();
// The table's options and the synopsis's one line, as the manual page gives them.
std::span<const cli::Entry> optionEntries();
std::span<const cli::Mode> synopsisModes();
// The line after a usage error, pointing to the --help text.
std::string_view tryHelpText();

}  // namespace sim

// SPDX-License-Identifier: GPL-3.0-or-later
// The read-out of the radio's memory channels into a MemoryBank.
//
// Two passes over the open link, each one RadioLink exchange with a pause of
// radio::readPause: "MR00cc;" for channels 0..99 into rxReply, then "MR10cc;" for
// the split channels 90..99 into txReply, with a progress line on row 12.
// A reply for the asked half and channel ("MR", half digit, channel digits)
// is stored exactly as it arrived, never padded; any other counts as no
// reply and is stored empty.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/protocol.h"
#include "radio/radio_line.h"

namespace memory {

inline constexpr int firstChannel = 0;
inline constexpr int lastChannel = 99;
using radio::firstSplitChannel;
// Entries 0..100; entry 100 is never written or read.
inline constexpr std::size_t bankEntries = 101;

struct MemoryBank {
    std::array<std::string, bankEntries> rxReply;      // channels 0..99
    std::array<std::string, bankEntries> txReply;      // channels 90..99
    std::array<std::string, bankEntries> channelMode;  // label of rxReply's mode digit
};

// Clears the screen, opens the link's port with two stop bits, reads
// all 110 replies into `bank` and closes the link. Failures of the link end
// the program through the Console's failure report.
void readMemoryBank(console::Console&, radio::RadioLine&, MemoryBank&);

}  // namespace memory

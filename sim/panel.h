// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio's front panel: what an operator does at the radio,
// given as lines of text from outside (ts440sim --panel, or a test).
//
// One line is one action: turning a VFO's knob, typing a frequency, the mode,
// VFO and memory keys, split, RIT, XIT, the key. applyPanelLine() acts on the
// Radio and says what was wrong with a line it could not act on (the radio
// unchanged then). PanelReader splits a byte stream into such lines. Pure: no I/O.
//   vfo a 14074000    VFO A selected and set to 14.074 MHz (Hz, 10 Hz steps)
//   vfo b             VFO B selected
//   tune +10          the VFO in use turned by +10 Hz (or -N)
//   mode cw           lsb usb cw fm am fsk
//   mem 12            memory channel 12 selected
//   split on          on / off; rit and xit the same
//   key, unkey        the transmitter keyed (refused by a receiver) and unkeyed
// Blank lines and lines starting with "#" do nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/radio.h"

namespace sim {

// "" when the line was acted on (or does nothing); else why not.
std::string applyPanelLine(Radio&, std::string_view line);

// Whole lines out of pieces of a stream; an unfinished line waits for its end.
class PanelReader {
public:
    std::vector<std::string> take(std::string_view bytes);

private:
    std::string pending_;
};

}  // namespace sim

// SPDX-License-Identifier: GPL-3.0-or-later
// The live display: the boxed status screen polled from the radio, and its
// four commands (F1 frequency, F2 mode, F3 split, F4 VFO/memory).
//
// runLiveDisplay draws the box once, opens the link and repeats the cycle
// IF; FA; FB; MR00cc; (each one RadioLink exchange with radio::pollPause,
// then the reply check) until Alt X. A failed check restarts the cycle; the
// screen keeps its values. The MR query is sent only when the status reply's
// channel (positions 27-28) is two digits; otherwise the check fails there.
// After every cycle, complete or not, the keys typed meanwhile join the
// type-ahead (15 keys at most, further ones dropped). An Alt X in it leaves
// at once, dropping the keys before it; otherwise a complete cycle acts on
// the oldest key, so the radio being silent never keeps the operator in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/radio_line.h"

namespace display {

// Returns on Alt X with the link closed. Serial failures end the program
// through the Console's failure report.
void runLiveDisplay(console::Console&, radio::RadioLine&);

// The 6-character VFO/MEM cell text for a status selection character: "0"
// "  A   ", "1" "  B   ", "2" "Memory"; nothing for anything else (the cell
// then keeps what it showed).
std::optional<std::string_view> selectionText(std::string_view selection);

}  // namespace display

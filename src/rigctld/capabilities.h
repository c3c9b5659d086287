// SPDX-License-Identifier: GPL-3.0-or-later
// What the control port tells Hamlib about the radio behind it: the
// \dump_state block netrigctl reads on connecting and the \dump_caps text.
// Both say what this port does (RIT and XIT readable, memory among the VFOs,
// UP and DOWN, the passbands of the fitted filters); a receiver's lists no
// transmit range, no PTT and no XIT. Pure: texts out.
#pragma once

#include <string>

namespace rigctld {

// Hamlib's netrigctl state block: protocol 1, ranges, modes, steps,
// filters, then key=value lines and "done".
std::string dumpState(bool receiverOnly = false);
// The \dump_caps text: the model, its ranges and what it can set and get.
std::string dumpCaps(bool receiverOnly = false);

}  // namespace rigctld

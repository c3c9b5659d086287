// SPDX-License-Identifier: GPL-3.0-or-later
// The four operator commands of the live display, each run right after a
// complete polling cycle and each sending at most one setting command.
//
// None reads a reply: the next polling cycle shows what the radio made of
// the command. F1 and F2 ask below the box (rows 21-25), clear those rows and
// leave the whole screen (rows 1-25) as the viewport, cursor at (1, 1).
// F3 and F4 decide from the last status reply alone and print nothing.
// Serial failures end the program through the Console's failure report.
#pragma once

#include <string_view>

#include "console/console.h"
#include "radio/radio_line.h"

namespace display {

// F1: asks "Enter Frequency in KHZ. " (row 23) and "VFO A or B ?" (row 24),
// then sends "F" + letter + "000" + frequencyDigits (frequency_entry.h) + ";",
// the letter A or B (a and b taken as A and B). Sends nothing for any other
// answer, for an entry without a number or that gives no eight digits, or
// when Esc leaves either question.
void changeFrequency(console::Console&, radio::RadioLine&);
// F2: the mode menu on rows 21-23; waits (sleeping) for one of the keys "1" to
// "6", dropping every other key, and sends "MD" + digit + ";". Esc leaves
// the menu without sending.
void changeMode(console::Console&, radio::RadioLine&);
// F3 by status position 33: "0" sends "SP1;", "1" sends "SP0;", else nothing.
void toggleSplit(radio::RadioLine&, std::string_view ifReply);
// F4 by status position 31: "0" sends "FN1;", "1" "FN2;", "2" "FN0;", else nothing.
void stepVfoMemory(radio::RadioLine&, std::string_view ifReply);

}  // namespace display

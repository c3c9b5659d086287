// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the memory file into the radio, record by record, as MW lines.
//
// The line for a record is "MW" and the record's characters 3..24, cut after
// their first ";" and without control bytes: a record that is one memory
// reply goes out as that reply with "MR" made "MW", and a record holding
// more than that (a second command, a CR) cannot make the radio do more than
// one memory write. A record whose characters hold no ";" (an empty one, one
// cut short) gets one at the end: the radio takes everything up to a ";" as
// one command, line ends included, so an unended line would run into the
// next record's write and lose that channel; ended, it is refused alone.
#pragma once

#include <string>
#include <string_view>

namespace memory {

// The command text (without the line end) that writes a record.
std::string memoryWriteLine(std::string_view record);

}  // namespace memory

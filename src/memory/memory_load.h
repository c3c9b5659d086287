// Loading the memory file into the radio, record by record, as MW lines.
//
// The line for a record is "MW" and the record's characters 3..24, cut after
// their first ";" and without control bytes: a record that is one memory
// reply goes out as that reply with "MR" made "MW", and a record holding
// more than that (a second command, a CR) cannot make the radio do more than
// one memory write.
#pragma once

#include <string>
#include <string_view>

namespace memory {

// The command text (without the line end) that writes a record.
std::string memoryWriteLine(std::string_view record);

}  // namespace memory

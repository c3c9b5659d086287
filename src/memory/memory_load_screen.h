// SPDX-License-Identifier: GPL-3.0-or-later
// The menu's load screen: the memory file "RXM440.MEM" into the radio, with a
// progress line per channel and a report at the end.
//
// The screen owns the link only while it talks to the radio and closes it
// before it hands back. Every failure (the link's, the file's) ends the
// program through the Console's failure report (ProgramEnd).
#pragma once

#include <string_view>

#include "console/console.h"
#include "memory/file_store.h"
#include "radio/radio_line.h"

namespace memory {

// Sends the file's 110 records as MW lines, each an exchange whose answer
// ("?;": refused) is read, then asks "ID;" once; reports, waits for a key:
// "Memories are now loaded into the radio" only when every write was taken
// and the radio answered, else how many and which channels it refused
// and/or that it stopped answering. The
// link is opened (one stop bit) before the file is read: a missing file is
// "File not found" with nothing sent and the caller's screen still up; a
// file of fewer records is "Input past end of file" when the first missing
// one is due, with the file's full path, the missing record's number and
// how many records went to the radio for stderr.
void runMemoryLoad(console::Console&, radio::RadioLine&, FileStore&);

}  // namespace memory

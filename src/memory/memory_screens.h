// The memory channels: read-out into a MemoryBank, the three table pages,
// Alt S to the memory file "RXM440.MEM", and the loading of that file.
#pragma once

#include <string_view>

#include "console/console.h"
#include "memory/file_store.h"
#include "radio/link.h"

namespace memory {

// Reads the 110 replies, shows the pages until Alt X.
void runMemoryDisplay(console::Console&, radio::RadioLink&, std::string_view portName, FileStore&);
// Sends the file's 110 records as MW lines, reports, waits for a key.
void runMemoryLoad(console::Console&, radio::RadioLink&, std::string_view portName, FileStore&);

}  // namespace memory

// SPDX-License-Identifier: GPL-3.0-or-later
// The three table pages of a read-out: channels 00-44, 45-89 and the split
// channels 90-99 with both frequencies.
//
// Every change of page redraws the whole screen from the MemoryBank; cells of
// the two channel pages are placed by the console's wrap rule, so a short
// reply gives a short cell and the cells after it move left. The page loop
// waits for keys: Up/Down move round the ring of pages, Alt S saves the bank and
// leaves the screen as it is, Alt X returns, every other key is dropped.
#pragma once

#include <string>

#include "console/console.h"
#include "memory/file_store.h"
#include "memory/memory_bank.h"

namespace memory {

// "cc  MM.kkk.hh  mod        ", or fourteen "─" in place of frequency and
// mode for an empty channel.
std::string memoryCell(const MemoryBank&, int channel);

// Draws the 00-44 page and runs the page loop until Alt X. A failed save
// ends the program through saveMemoryFile's failure report.
void showMemoryPages(console::Console&, const MemoryBank&, FileStore&);

}  // namespace memory

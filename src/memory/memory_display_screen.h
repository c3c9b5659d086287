// SPDX-License-Identifier: GPL-3.0-or-later
// The menu's memory display: the read-out of the 110 replies into a
// MemoryBank, then the three table pages, where Alt S saves "RXM440.MEM".
//
// The screen owns the link only while it reads and closes it before the
// pages. Every failure (the link's, the file's) ends the program through the
// Console's failure report (ProgramEnd).
#pragma once

#include "console/console.h"
#include "memory/file_store.h"
#include "radio/radio_line.h"

namespace memory {

// Reads the 110 replies, shows the pages until Alt X. A failed save:
// "Disk full", "Path/File access error" or "Permission denied", with the
// earlier file left as it was.
void runMemoryDisplay(console::Console&, radio::RadioLine&, FileStore&);

}  // namespace memory

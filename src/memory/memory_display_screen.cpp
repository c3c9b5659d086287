// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_display_screen.h"

#include "memory/memory_bank.h"
#include "memory/memory_pages.h"

namespace memory {

// Fills a bank local to this call before the pages use it; its replies are gone once this returns.
void runMemoryDisplay(console::Console& console, radio::RadioLine& link, FileStore& store) {
    MemoryBank bank;
    readMemoryBank(console, link, bank);
    showMemoryPages(console, bank, store);
}

}  // namespace memory

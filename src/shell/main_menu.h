// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu: the hub that runs the three screens (live display, memory
// display, memory load) and redraws itself when one hands back.
//
// Returns on Alt X; every failure of a screen leaves through
// Console::fatalFailure (ProgramEnd).
#pragma once

#include "console/console.h"
#include "memory/file_store.h"
#include "radio/radio_line.h"

namespace shell {

// Draws the menu, runs the screen of each menu key, returns on Alt X.
void runMainMenu(console::Console&, radio::RadioLine&, memory::FileStore&);

}  // namespace shell

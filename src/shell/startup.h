// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the port question, the radio's identification and the radio
// messages, then the main menu (shell/main_menu.h).
//
// runProgram returns on Alt X in the menu or after the no-radio message, and
// says which; every failure leaves through Console::fatalFailure (ProgramEnd).
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "memory/file_store.h"
#include "radio/radio_line.h"

namespace shell {

// How a run that did not fail ended: the operator's Alt X, or no radio
// answering the identification (which a script must not take for success).
enum class RunEnd { menuExit, noRadio };

// Asks until the answer is 1 or 2: "COM1" or "COM2".
std::string askPort(console::Console&);
// Opens the link's bound port, one "ID;" exchange (radio::identifyPause),
// closes: the reply.
std::string identifyRadio(radio::RadioLine&);
// The whole program after the command line; `port` ("COM1" or "COM2"),
// when given, answers the port question instead of asking it. `chosenPort`,
// when given, gets the port as soon as it is known, so that the lines after
// a failure report can name it too.
RunEnd runProgram(console::Console&, radio::RadioLine&, memory::FileStore&, std::string_view port = {},
                  std::string* chosenPort = nullptr);

}  // namespace shell

// Start-up: the port question, the radio's identification and the radio
// messages, then the main menu (shell/main_menu.h).
//
// runProgram returns on Alt X in the menu or after the no-radio message;
// every failure leaves through Console::fatalFailure (ProgramEnd).
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "memory/file_store.h"
#include "radio/radio_line.h"

namespace shell {

// Asks until the answer is 1 or 2: "COM1" or "COM2".
std::string askPort(console::Console&);
// Opens the link's bound port, one "ID;" exchange (radio::identifyPause),
// closes: the reply.
std::string identifyRadio(radio::RadioLine&);
// The whole program after the command line; `port` ("COM1" or "COM2"),
// when given, answers the port question instead of asking it.
void runProgram(console::Console&, radio::RadioLine&, memory::FileStore&, std::string_view port = {});

}  // namespace shell

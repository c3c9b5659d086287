// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup.h"

#include "radio/protocol.h"
#include "radio/radio_model.h"
#include "shell/main_menu.h"

namespace shell {
namespace {

// Leads a run from the port question to the main menu: the port is chosen and bound to the link,
// and one identification exchange decides which message is shown. Both known radios go on to the
// same menu, while an unrecognised reply ends the run with a message of its own. The port must be
// bound before identifyRadio opens the link, and the link is closed again before a message waits
// for a key.
struct RadioMessage {
    std::string_view seeing;  // row 9, after tabTo 20
    std::string_view anyKey;  // row 11, after tabTo 30
};
// The leading blanks are part of the text: after the same tabTo, these lines start one column
// further right than the R-5000's.
constexpr RadioMessage ts440sMessage{" I see that you are using a Kenwood TS-440S", " Any Key to Continue"};
constexpr RadioMessage r5000Message{"I see that you are using the Kenwood  R-5000", "Any Key to Continue"};

constexpr std::string_view noRadioLines[] = {
    "No communications between the radio and the computer!!!",
    "Sorry, but the control program is going to terminate!!!",
    "Check to see that all the conntection properly made.",
};
constexpr std::string_view noRadioAnyKey = " Any key to continue.";

void showRadioMessage(console::Console& console, const RadioMessage& message) {
    console.cls();
    console.blankLines(8);
    console.tabTo(20);
    console.printLine(message.seeing);
    console.printLine();
    console.tabTo(30);
    console.printLine(message.anyKey);
    console.waitForKey();
}

// The port question stays on the screen above the message.
void showNoRadio(console::Console& console) {
    console.blankLines(8);
    for (const std::string_view line : noRadioLines) {
        console.tabTo(20);
        console.printLine(line);
    }
    console.printLine();
    console.tabTo(30);
    console.printLine(noRadioAnyKey);
    console.waitForKey();
    console.cls();
}

}  // namespace

std::string askPort(console::Console& console) {
    for (;;) {
        console.cls();
        console.locate(10, 15);
        console.printText("Which Com Port  1 or 2 ");
        const std::string answer = console.inputLine("", true);
        // Only these two exact answers leave the loop; anything else, an empty line included,
        // clears the screen and asks again.
        if (answer == "1") return "COM1";
        if (answer == "2") return "COM2";
    }
}

std::string identifyRadio(radio::RadioLine& link) {
    link.openLink(radio::twoStopBits);
    std::string idReply = link.exchange(radio::command::identity, radio::identifyPause);
    link.closeLink();
    return idReply;
}

RunEnd runProgram(console::Console& console, radio::RadioLine& link, memory::FileStore& files, std::string_view port,
                  std::string* chosenPort) {
    // A given port is taken as it stands, without the check askPort makes on a typed answer.
    const std::string portName = port.empty() ? askPort(console) : std::string(port);
    if (chosenPort != nullptr) *chosenPort = portName;
    link.bindPort(portName);
    const std::string idReply = identifyRadio(link);
    // The none case returns from inside the switch, so the menu below is reached only when a radio
    // was recognised.
    switch (radio::radioModelOf(idReply)) {
    case radio::RadioModel::ts440s: showRadioMessage(console, ts440sMessage); break;
    case radio::RadioModel::r5000: showRadioMessage(console, r5000Message); break;
    case radio::RadioModel::none: showNoRadio(console); return RunEnd::noRadio;
    }
    runMainMenu(console, link, files);
    return RunEnd::menuExit;
}

}  // namespace shell

#include "shell/startup.h"

#include "console/keys.h"
#include "display/live_display.h"
#include "memory/memory_screens.h"
#include "radio/protocol.h"

namespace shell {
namespace {

struct RadioMessage {
    std::string_view seeing;  // row 9, after tabTo 20
    std::string_view anyKey;  // row 11, after tabTo 30
};
constexpr RadioMessage ts440sMessage{" I see that you are using a Kenwood TS-440S", " Any Key to Continue"};
constexpr RadioMessage r5000Message{"I see that you are using the Kenwood  R-5000", "Any Key to Continue"};

constexpr std::string_view noRadioLines[] = {
    "No communications between the radio and the computer!!!",
    "Sorry, but the control program is going to terminate!!!",
    "Check to see that all the conntection properly made.",
};
constexpr std::string_view noRadioAnyKey = " Any key to continue.";

struct MenuLine {
    int row;
    int column;
    std::string_view text;
};
constexpr MenuLine menuLines[] = {
    {2, 20, "Kenwood TS-440S Computer Control Program"},
    {3, 28, "ts440ctl for Linux, 2026"},
    {6, 28, "ALT D for Display"},
    {8, 28, "ALT M for Memory Display"},
    {10, 28, "ALT L to Load Memories into Radio"},
    {23, 28, "ALT X to Exit to Dos"},
};

void blankLines(console::Console& console, int count) {
    for (int i = 0; i < count; ++i) console.printLine();
}

void showRadioMessage(console::Console& console, const RadioMessage& message) {
    console.cls();
    blankLines(console, 8);
    console.tabTo(20);
    console.printLine(message.seeing);
    console.printLine();
    console.tabTo(30);
    console.printLine(message.anyKey);
    console.waitForKey();
}

// The port question stays on the screen above the message.
void showNoRadio(console::Console& console) {
    blankLines(console, 8);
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

void drawMenu(console::Console& console) {
    console.cls();
    for (const MenuLine& line : menuLines) {
        console.locate(line.row, line.column);
        console.printLine(line.text);
    }
}

}  // namespace

std::string askPort(console::Console& console) {
    for (;;) {
        console.cls();
        console.locate(10, 15);
        console.printText("Which Com Port  1 or 2 ");
        const std::string answer = console.inputLine("", true);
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

Radio radioOf(std::string_view idReply) {
    const std::string modelDigit = radio::piece(idReply, radio::idReply::model);
    if (modelDigit == "4") return Radio::ts440s;
    if (modelDigit == "5") return Radio::r5000;
    return Radio::none;
}

void runMainMenu(console::Console& console, radio::RadioLine& link, memory::FileStore& files) {
    drawMenu(console);
    for (;;) {
        const std::string menuKey = console.waitForKey();
        if (menuKey == console::keys::altX) {
            console.cls();
            return;
        }
        if (menuKey == console::keys::altD) {
            display::runLiveDisplay(console, link);
        } else if (menuKey == console::keys::altM) {
            memory::runMemoryDisplay(console, link, files);
        } else if (menuKey == console::keys::altL) {
            memory::runMemoryLoad(console, link, files);
        } else {
            continue;  // any other key: no redraw
        }
        drawMenu(console);
    }
}

void runProgram(console::Console& console, radio::RadioLine& link, memory::FileStore& files, std::string_view port) {
    link.bindPort(port.empty() ? askPort(console) : std::string(port));
    const std::string idReply = identifyRadio(link);
    switch (radioOf(idReply)) {
        case Radio::ts440s:
            showRadioMessage(console, ts440sMessage);
            break;
        case Radio::r5000:
            showRadioMessage(console, r5000Message);
            break;
        case Radio::none:
            showNoRadio(console);
            return;
    }
    runMainMenu(console, link, files);
}

}  // namespace shell

// SPDX-License-Identifier: GPL-3.0-or-later
// The live display end to end: the termios port on a pseudo-terminal, the
// simulated radio answering on the other side, real time.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "display/live_display.h"
#include "radio/link.h"
#include "radio/termios_port.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/screen_text.h"

namespace {

using support::rowUtf8;

// Runs the live display in real time against a simulated radio behind a pseudo-terminal and
// compares the screen, the radio's final state and the bytes it received. A read callback on the
// fake terminal drives the session: it waits for a text to appear, types the next key and moves on
// one step, from F1 with its two answers through F3 to Alt X. Two screens are kept on the way,
// since later cycles overwrite the values, and are checked after the display has returned.
std::string cells(const console::Screen& screen, int row, int column, int length) {
    return console::cellsAt(screen, row, column, length);
}

TEST(LiveDisplayOnPty, ShowsTheRadioAndCarriesOutF1AndF3) {
    support::PtyRadioOptions options;  // pacing off
    // Eleven digits in hertz. The screen drops the three leading digits and the last one, so
    // 00003550000 shows as 03.550.00.
    options.radio.vfoA = "00003550000";
    options.radio.vfoB = "00014195000";
    options.radio.mode = '3';
    options.radio.function = '0';
    options.radio.rit = true;
    // A sign and four digits, the last of which is not shown: +0120 appears as "+ 0.12".
    options.radio.offset = "+0120";
    options.radio.channel = 12;
    options.radio.memory[12].frequency = "00007040000";
    options.radio.memory[12].mode = '1';
    support::RadioOnPty radio(options);

    support::FakeTerminal terminal(support::ClockMode::realTime);
    console::Console console(terminal);
    const auto opener = radio::makeTermiosOpener({radio.devicePath(), "/nonexistent/com2"});
    radio::RadioLink link(console, *opener);

    console::Screen firstCycle;
    console::Screen afterFrequency;
    // Counts the keys and answers typed so far. Each condition belongs to one step, so a text that
    // stays on the screen over several reads is answered once.
    int step = 0;
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        switch (step) {
        case 0:  // the first complete cycle is on the screen
            if (cells(screen, 9, 7, 9) == "03.550.00") {
                firstCycle = screen;
                t.type("\x1bOP");  // F1
                step = 1;
            }
            break;
        case 1:
            if (rowUtf8(screen, 23).substr(24).starts_with("Enter Frequency in KHZ. ? ")) {
                t.type("7050\r");
                step = 2;
            }
            break;
        case 2:
            if (rowUtf8(screen, 24).substr(24).starts_with("VFO A or B ?? ")) {
                t.type("A\r");
                step = 3;
            }
            break;
        case 3:  // a complete cycle after the F command
            if (cells(screen, 14, 24, 9) == "07.050.00") {
                afterFrequency = screen;
                t.type("\x1bOR");  // F3
                step = 4;
            }
            break;
        case 4:
            if (cells(screen, 7, 38, 5) == "Split") {
                t.type("\x1bx");  // Alt X
                step = 5;
            }
            break;
        default: break;
        }
    });

    link.bindPort("COM1");
    display::runLiveDisplay(console, link);

    // Step 5 means that every awaited text appeared; a lower number tells where the session
    // stopped.
    EXPECT_EQ(step, 5);
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(radio.stopBits(), 2);

    // The first complete cycle against the radio's state.
    EXPECT_EQ(cells(firstCycle, 7, 28, 3), "RIT");
    EXPECT_EQ(cells(firstCycle, 7, 32, 3), "   ");
    EXPECT_EQ(cells(firstCycle, 7, 38, 5), "     ");
    EXPECT_EQ(cells(firstCycle, 9, 20, 3), " CW");
    EXPECT_EQ(cells(firstCycle, 9, 28, 6), "+ 0.12");
    EXPECT_EQ(cells(firstCycle, 9, 40, 2), "  ");
    EXPECT_EQ(cells(firstCycle, 9, 48, 13), "  Receiving  ");
    EXPECT_EQ(cells(firstCycle, 14, 7, 6), "  A   ");
    EXPECT_EQ(cells(firstCycle, 14, 17, 2), "12");
    EXPECT_EQ(cells(firstCycle, 14, 24, 9), "03.550.00");
    EXPECT_EQ(cells(firstCycle, 14, 38, 9), "14.195.00");
    EXPECT_EQ(cells(firstCycle, 14, 52, 14), "07.040.00  LSB");

    // F1 set VFO A, and the status follows it.
    EXPECT_EQ(cells(afterFrequency, 9, 7, 9), "07.050.00");
    EXPECT_TRUE(cells(afterFrequency, 23, 1, 80) == std::string(80, ' '));

    const sim::Radio after = radio.snapshot();
    EXPECT_EQ(after.vfoA, "00007050000");
    EXPECT_TRUE(after.split);  // F3
    const std::string received = radio.received();
    // The setting goes out between the last query of one cycle and the first of the next, never
    // inside a cycle.
    EXPECT_NE(received.find("MR0012;\rFA00007050000;\rIF;\r"), std::string::npos) << received;
    EXPECT_NE(received.find(";\rSP1;\rIF;\r"), std::string::npos) << received;
    // F3 is typed once with split off, so no command to switch it off may appear.
    EXPECT_EQ(received.find("SP0;"), std::string::npos) << received;
}

}  // namespace

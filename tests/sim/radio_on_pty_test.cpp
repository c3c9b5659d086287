// SPDX-License-Identifier: GPL-3.0-or-later
// The test harness itself: the radio on a pty answers through a real tty.
#include "support/radio_on_pty.h"

#include <gtest/gtest.h>

#include "line_client.h"

namespace {

using namespace std::chrono_literals;

// Talks to the simulated radio through a real pseudo-terminal, with a LineClient in the place of
// the program. The radio answers on its own thread, so a test reads a reply with a deadline before
// it checks the state or the received bytes.
TEST(RadioOnPty, AnswersTheIdentityQueryAndLogsTheWire) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID004;");
    EXPECT_EQ(radio.received(), "ID;\r");
}

TEST(RadioOnPty, SettingCommandsChangeTheSharedState) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    // FA and FN send nothing back, so the ID reply is what shows that both were handled before the
    // snapshot.
    line.send("FA00003550000;\rFN1;\rID;\r");
    ASSERT_EQ(line.readFor(6, 5s), "ID004;");
    const sim::Radio now = radio.snapshot();
    EXPECT_EQ(now.vfoA, "00003550000");
    EXPECT_EQ(now.function, '1');
}

TEST(RadioOnPty, UpdatesAndFaultsTakeEffectAtTheNextCommand) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    radio.update([](sim::Radio& r) { r.modelDigit = '5'; });
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID005;");
    sim::Faults cut;
    // Three characters of "ID005;" leave "ID0"; the quiet read below checks that the rest does not
    // follow late.
    cut.cutRepliesTo = 3;
    radio.setFaults(cut);
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(3, 5s), "ID0");
    EXPECT_EQ(line.readQuiet(100ms), "");
}

TEST(RadioOnPty, ReportsTheStopBitsTheProgramSet) {
    support::RadioOnPty radio;
    EXPECT_EQ(radio.stopBits(), 2);
    simtest::LineClient line(radio.devicePath(), 1);
    EXPECT_EQ(radio.stopBits(), 1);
    line.setStopBits(2);
    EXPECT_EQ(radio.stopBits(), 2);
}

TEST(RadioOnPty, SurvivesTheProgramClosingAndReopeningThePort) {
    support::RadioOnPty radio;
    {
        // The block closes this client before the next opens. The radio's own opening of the slave
        // side keeps the master from reporting a hang-up in between.
        simtest::LineClient first(radio.devicePath());
        first.send("ID;\r");
        EXPECT_EQ(first.readFor(6, 5s), "ID004;");
    }
    simtest::LineClient second(radio.devicePath());
    second.send("FA;\r");
    EXPECT_EQ(second.readFor(14, 5s), "FA00007050000;");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Replies at 4800 baud with a 20 ms turnaround arrive within the program's
// pauses (2 ms steps: ID 100, IF/FA/FB 150, MR 80, MW 200). Real time: these
// tests run alone, and they check what has arrived by each deadline rather
// than how fast it came.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "line_client.h"
#include "support/radio_on_pty.h"

namespace {

using namespace std::chrono_literals;

support::PtyRadioOptions pacedRadio() {
    support::PtyRadioOptions options;
    options.pacing = true;
    options.turnaround = 20ms;
    return options;
}

struct TimedCase {
    const char* command;
    std::chrono::milliseconds pause;
};

void PrintTo(const TimedCase& shown, std::ostream* out) { *out << shown.command; }

class RepliesWithinThePause : public testing::TestWithParam<TimedCase> {};

TEST_P(RepliesWithinThePause, CompleteReplyArrivesBeforeTheRead) {
    support::RadioOnPty radio(pacedRadio());
    sim::Radio same = sim::startingRadio();
    std::string command = GetParam().command;
    const std::string expected = sim::respond(same, command.substr(0, command.size() - 1));
    simtest::LineClient line(radio.devicePath());
    // A first exchange wakes everything up; the measured one follows.
    line.send(command + "\r");
    ASSERT_EQ(line.readFor(expected.size(), 5s), expected);
    for (int round = 0; round < 3; ++round) {
        line.send(command + "\r");
        EXPECT_EQ(line.readFor(expected.size(), GetParam().pause), expected) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramPauses, RepliesWithinThePause,
                         testing::Values(TimedCase{"ID;", 200ms}, TimedCase{"IF;", 300ms}, TimedCase{"FA;", 300ms},
                                         TimedCase{"FB;", 300ms}, TimedCase{"MR0005;", 160ms},
                                         TimedCase{"MR0077;", 160ms}, TimedCase{"MR1090;", 160ms}),
                         [](const testing::TestParamInfo<TimedCase>& shown) {
                             std::string name;
                             for (const char c : std::string(shown.param.command)) {
                                 if (c != ';') name += c;
                             }
                             return name;
                         });

TEST(Pacing, RepliesAreSpreadOverTheLine) {
    // 38 characters at 11 bit times each take about 87 ms after the turnaround;
    // only a generous lower bound is checked here, the upper one above.
    support::RadioOnPty radio(pacedRadio());
    simtest::LineClient line(radio.devicePath());
    const auto sent = std::chrono::steady_clock::now();
    line.send("IF;\r");
    ASSERT_EQ(line.readFor(38, 5s).size(), 38u);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 60ms);
}

TEST(Pacing, MemoryWritesPacedLikeTheLoadAreAllTaken) {
    support::RadioOnPty radio(pacedRadio());
    simtest::LineClient line(radio.devicePath(), 1);
    ASSERT_EQ(radio.stopBits(), 1);
    const std::string writes[] = {
        "MW0 000000182000010    ;", "MW0 010000352500030    ;", "MW0 980002107000020    ;",
        "MW1 980002117000020    ;", "MW0 990000000000000    ;", "MW1 990000000000000    ;",
    };
    for (const std::string& write : writes) {
        line.send(write + "\r");
        EXPECT_EQ(line.readQuiet(400ms), "") << write;
    }
    const sim::Radio now = radio.snapshot();
    EXPECT_EQ(now.memory[0].frequency, "00001820000");
    EXPECT_EQ(now.memory[0].mode, '1');
    EXPECT_EQ(now.memory[1].frequency, "00003525000");
    EXPECT_EQ(now.memory[98].frequency, "00021070000");
    EXPECT_EQ(now.memory[98].transmitFrequency, "00021170000");
    EXPECT_EQ(now.memory[99], sim::MemoryChannel{});
}

}  // namespace

// The line server: framing, faults and pacing as pure functions, then the
// same behaviour end to end over a pseudo-terminal (pacing off).
#include "sim/line_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_client.h"
#include "support/radio_on_pty.h"

namespace {

using namespace std::chrono_literals;
using Commands = std::vector<std::string>;

// ---- framing

struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;
    Commands expected;
};

void PrintTo(const FramingCase& shown, std::ostream* out) { *out << shown.name; }

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, SplitsCommandsAtTheSemicolon) {
    sim::CommandFramer framer;
    Commands got;
    for (const std::string& chunk : GetParam().chunks) {
        for (std::string& command : sim::takeCommands(framer, chunk)) got.push_back(command);
    }
    EXPECT_EQ(got, GetParam().expected);
}

const std::string overLong(sim::longestCommand + 1, 'X');

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    testing::Values(
        FramingCase{"one", {"ID;"}, {"ID"}},
        FramingCase{"carriageReturns", {"ID;\r", "\rIF;\r\n", "\n\n"}, {"ID", "IF"}},
        FramingCase{"severalInOneWrite", {"ID;\rFA;\rFB;\rMR0005;\r"}, {"ID", "FA", "FB", "MR0005"}},
        FramingCase{"splitAcrossWrites", {"M", "R00", "05", ";", "\r"}, {"MR0005"}},
        FramingCase{"unterminatedWaits", {"FA;FB"}, {"FA"}},
        FramingCase{"emptyCommand", {";"}, {""}},
        FramingCase{"longestKept", {std::string(sim::longestCommand, 'Y') + ";"}, {std::string(sim::longestCommand, 'Y')}},
        FramingCase{"overLongDiscardedToItsSemicolon", {overLong, "MORE", "STILL;ID;"}, {"ID"}},
        FramingCase{"overLongInOneWrite", {overLong + "ZZ;FA;"}, {"FA"}}),
    [](const testing::TestParamInfo<FramingCase>& shown) { return std::string(shown.param.name); });

// ---- faults

TEST(FaultyReply, WithoutFaultsTheReplyIsUnchanged) {
    std::minstd_rand noise;
    EXPECT_EQ(sim::faultyReply("ID004;", {}, noise), "ID004;");
}

TEST(FaultyReply, SilentSendsNothing) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.silent = true;
    faults.floodBytes = 10;
    EXPECT_EQ(sim::faultyReply("ID004;", faults, noise), "");
}

TEST(FaultyReply, SettingCommandsStaySilentUnderEveryFault) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.garbage = true;
    faults.escapes = true;
    faults.floodBytes = 600;
    EXPECT_EQ(sim::faultyReply("", faults, noise), "");
}

TEST(FaultyReply, CutShortensLongerRepliesOnly) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.cutRepliesTo = 4;
    EXPECT_EQ(sim::faultyReply("FA00007050000;", faults, noise), "FA00");
    EXPECT_EQ(sim::faultyReply("?;", faults, noise), "?;");
}

TEST(FaultyReply, FloodFollowsTheReply) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.floodBytes = 600;
    const std::string out = sim::faultyReply("ID004;", faults, noise);
    ASSERT_EQ(out.size(), 606u);
    EXPECT_EQ(out.substr(0, 6), "ID004;");
}

TEST(FaultyReply, EscapesComeAfterTheFirstTwoLetters) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.escapes = true;
    const std::string out = sim::faultyReply("ID004;", faults, noise);
    EXPECT_EQ(out, "ID" + sim::escapeNoise() + "004;");
    const std::string spliced = sim::escapeNoise();
    EXPECT_NE(spliced.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(spliced.find("\x1b]0;"), std::string::npos);
    EXPECT_NE(spliced.find('\a'), std::string::npos);
    for (int c = 0x00; c <= 0x1f; ++c) EXPECT_NE(spliced.find(static_cast<char>(c)), std::string::npos) << c;
}

TEST(FaultyReply, GarbageIsPrintableNoiseThatNeverPassesTheCheck) {
    std::minstd_rand noise(7);
    sim::Faults faults;
    faults.garbage = true;
    const std::string replies[] = {"ID004;", "FA00007050000;", "MR0 050002130000020    ;", "?;"};
    for (int round = 0; round < 500; ++round) {
        for (const std::string& reply : replies) {
            const std::string out = sim::faultyReply(reply, faults, noise);
            ASSERT_EQ(out.size(), reply.size());
            EXPECT_NE(out.substr(0, 2), reply.substr(0, 2));
            for (const char c : out) ASSERT_TRUE(c >= ' ' && c <= '~') << static_cast<int>(c);
        }
    }
}

// ---- pacing

TEST(Pacing, ElevenBitTimesWithTwoStopBitsTenWithOne) {
    EXPECT_EQ(sim::characterTime(2), std::chrono::nanoseconds(11'000'000'000LL / 4800));
    EXPECT_EQ(sim::characterTime(1), std::chrono::nanoseconds(10'000'000'000LL / 4800));
    EXPECT_GT(sim::characterTime(2), 2280us);
    EXPECT_LT(sim::characterTime(2), 2300us);
    EXPECT_LT(sim::characterTime(1), sim::characterTime(2));
}

// ---- over a pseudo-terminal

TEST(LineOverPty, CarriageReturnsAndLineFeedsBetweenCommandsAreIgnored) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("\r\n\rID;\r\n\r\nFA;\n");
    EXPECT_EQ(line.readFor(20, 5s), "ID004;FA00007050000;");
    EXPECT_EQ(line.readQuiet(50ms), "");
    EXPECT_EQ(radio.received(), "\r\n\rID;\r\n\r\nFA;\n");
}

TEST(LineOverPty, SeveralCommandsInOneWriteAreAnsweredInOrder) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("MR0090;\rMR1090;\rFB;\rXY;\rID;\r");
    sim::Radio same = sim::startingRadio();
    const std::string expected =
        sim::respond(same, "MR0090") + sim::respond(same, "MR1090") + "FB00014195000;?;ID004;";
    EXPECT_EQ(line.readFor(expected.size(), 5s), expected);
}

TEST(LineOverPty, ACommandSplitAcrossWritesIsAnsweredOnceComplete) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("F");
    EXPECT_EQ(line.readQuiet(30ms), "");
    line.send("A");
    EXPECT_EQ(line.readQuiet(30ms), "");
    line.send(";\r");
    EXPECT_EQ(line.readFor(14, 5s), "FA00007050000;");
}

TEST(LineOverPty, SettingCommandsAreNotAnswered) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("FA00003550000;\rMD3;\rSP1;\rFN1;\rMW0 050002130000020    ;\r");
    EXPECT_EQ(line.readQuiet(100ms), "");
    const sim::Radio now = radio.snapshot();
    EXPECT_EQ(now.vfoA, "00003550000");
    EXPECT_EQ(now.mode, '3');
    EXPECT_TRUE(now.split);
    EXPECT_EQ(now.function, '1');
}

TEST(LineOverPty, AnOverLongCommandIsDiscarded) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send(std::string(200, 'Q') + ";\rID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID004;");
    EXPECT_EQ(line.readQuiet(50ms), "");
}

sim::Faults onlySilent() {
    sim::Faults faults;
    faults.silent = true;
    return faults;
}

TEST(LineOverPty, SilentRadioNeverAnswersButStillObeys) {
    support::PtyRadioOptions options;
    options.faults = onlySilent();
    support::RadioOnPty radio(options);
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\rFN2;\rIF;\r");
    EXPECT_EQ(line.readQuiet(200ms), "");
    EXPECT_EQ(radio.snapshot().function, '2');
    EXPECT_EQ(radio.received(), "ID;\rFN2;\rIF;\r");
}

TEST(LineOverPty, CutRepliesEndShort) {
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.cutRepliesTo = 10;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("IF;\rFA;\r");
    EXPECT_EQ(line.readFor(20, 5s), "IF00007050FA00007050");
    EXPECT_EQ(line.readQuiet(50ms), "");
}

TEST(LineOverPty, LateRepliesComeAfterTheDelay) {
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.lateBy = 600ms;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\r");
    EXPECT_EQ(line.readQuiet(150ms), "");
    EXPECT_EQ(line.readFor(6, 5s), "ID004;");
}

TEST(LineOverPty, SlowRepliesTrickleOutAGapPerCharacter) {
    // Six characters 150 ms apart take 750 ms from the first to the last;
    // the checks leave wide margins either way.
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.characterGap = 150ms;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\r");
    const std::string early = line.readFor(6, 350ms);
    EXPECT_GE(early.size(), 1u);
    EXPECT_LE(early.size(), 4u);
    EXPECT_EQ(early, std::string("ID004;").substr(0, early.size()));
    EXPECT_EQ(early + line.readFor(6 - early.size(), 5s), "ID004;");
    EXPECT_EQ(line.readQuiet(50ms), "");
}

TEST(LineOverPty, GarbageRepliesHaveTheLengthButNotTheLetters) {
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.garbage = true;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("FA;\r");
    const std::string got = line.readFor(14, 5s);
    ASSERT_EQ(got.size(), 14u);
    EXPECT_NE(got.substr(0, 2), "FA");
    EXPECT_EQ(line.readQuiet(50ms), "");
}

TEST(LineOverPty, FloodFollowsEveryReply) {
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.floodBytes = 600;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\r");
    const std::string got = line.readFor(606, 5s);
    ASSERT_EQ(got.size(), 606u);
    EXPECT_EQ(got.substr(0, 6), "ID004;");
}

TEST(LineOverPty, EscapesAreSplicedIntoReplies) {
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.escapes = true;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\r");
    const std::string expected = "ID" + sim::escapeNoise() + "004;";
    EXPECT_EQ(line.readFor(expected.size(), 5s), expected);
}

TEST(LineOverPty, AWrongModelDigitIsTheRadios) {
    support::PtyRadioOptions options;
    options.radio.modelDigit = '9';
    support::RadioOnPty radio(options);
    simtest::LineClient line(radio.devicePath());
    line.send("ID;\r");
    EXPECT_EQ(line.readFor(6, 5s), "ID009;");
}

TEST(LineOverPty, ACommandSentDuringAReplyWaitsBehindIt) {
    support::PtyRadioOptions options;
    options.pacing = true;
    support::RadioOnPty radio(options);
    simtest::LineClient line(radio.devicePath());
    line.send("IF;\r");
    line.send("FA;\rFB;\r");
    const std::string expected = "IF00007050000     +00000000002000    ;FA00007050000;FB00014195000;";
    EXPECT_EQ(line.readFor(expected.size(), 5s), expected);
}

TEST(LineOverPty, ReopeningThePortFindsTheSameRadio) {
    support::RadioOnPty radio;
    {
        simtest::LineClient first(radio.devicePath());
        first.send("FB00021000000;\r");
        first.send("ID;\r");
        ASSERT_EQ(first.readFor(6, 5s), "ID004;");
    }
    simtest::LineClient second(radio.devicePath());
    second.send("FB;\r");
    EXPECT_EQ(second.readFor(14, 5s), "FB00021000000;");
}

}  // namespace

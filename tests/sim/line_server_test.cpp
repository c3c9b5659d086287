// SPDX-License-Identifier: GPL-3.0-or-later
// The line server: framing, faults and pacing as pure functions, the reply
// schedule on a clock the test turns, then the same behaviour end to end over
// a pseudo-terminal (pacing off).
#include "sim/line_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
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

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const FramingCase& shown, std::ostream* out) { *out << shown.name; }

class Framing : public testing::TestWithParam<FramingCase> {};

// One framer takes all the chunks of a case in turn, so a command begun in one chunk must be
// carried over to the next.
TEST_P(Framing, SplitsCommandsAtTheSemicolon) {
    sim::CommandFramer framer;
    Commands got;
    for (const std::string& chunk : GetParam().chunks) {
        for (std::string& command : sim::takeCommands(framer, chunk)) got.push_back(command);
    }
    EXPECT_EQ(got, GetParam().expected);
}

// One character past the limit, the shortest command that has to be discarded; the longestKept
// case covers the limit itself.
const std::string overLong(sim::longestCommand + 1, 'X');

// In overLongDiscardedToItsSemicolon, "MORE" and "STILL" still belong to the over-long command:
// discarding ends at the first semicolon, so "ID" is the only command left. The names become parts
// of test names, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    testing::Values(FramingCase{"one", {"ID;"}, {"ID"}},
                    FramingCase{"carriageReturns", {"ID;\r", "\rIF;\r\n", "\n\n"}, {"ID", "IF"}},
                    FramingCase{"severalInOneWrite", {"ID;\rFA;\rFB;\rMR0005;\r"}, {"ID", "FA", "FB", "MR0005"}},
                    FramingCase{"splitAcrossWrites", {"M", "R00", "05", ";", "\r"}, {"MR0005"}},
                    FramingCase{"unterminatedWaits", {"FA;FB"}, {"FA"}}, FramingCase{"emptyCommand", {";"}, {""}},
                    FramingCase{"longestKept",
                                {std::string(sim::longestCommand, 'Y') + ";"},
                                {std::string(sim::longestCommand, 'Y')}},
                    FramingCase{"overLongDiscardedToItsSemicolon", {overLong, "MORE", "STILL;ID;"}, {"ID"}},
                    FramingCase{"overLongInOneWrite", {overLong + "ZZ;FA;"}, {"FA"}}),
    [](const testing::TestParamInfo<FramingCase>& shown) { return std::string(shown.param.name); });

// ---- faults

TEST(FaultyReply, WithoutFaultsTheReplyIsUnchanged) {
    // A default-constructed generator has a fixed seed, so every run sees the same noise.
    std::minstd_rand noise;
    EXPECT_EQ(sim::faultyReply("ID004;", {}, noise), "ID004;");
}

TEST(FaultyReply, SilentSendsNothing) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.silent = true;
    // The flood is asked for as well, to show that silence wins over it.
    faults.floodBytes = 10;
    EXPECT_EQ(sim::faultyReply("ID004;", faults, noise), "");
}

// An empty reply is what a setting command gives. Neither the noise nor the 600 flood bytes may
// turn it into something the program would read as an answer.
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
    // The 14 characters of the FA reply are cut to "FA00", while "?;" is shorter than 4 and passes
    // whole, without padding.
    faults.cutRepliesTo = 4;
    EXPECT_EQ(sim::faultyReply("FA00007050000;", faults, noise), "FA00");
    EXPECT_EQ(sim::faultyReply("?;", faults, noise), "?;");
}

TEST(FaultyReply, FloodFollowsTheReply) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.floodBytes = 600;
    const std::string out = sim::faultyReply("ID004;", faults, noise);
    // 6 characters of reply and 600 of flood. The size is asserted first because the substr below
    // needs it.
    ASSERT_EQ(out.size(), 606u);
    EXPECT_EQ(out.substr(0, 6), "ID004;");
}

TEST(FaultyReply, EscapesComeAfterTheFirstTwoLetters) {
    std::minstd_rand noise;
    sim::Faults faults;
    faults.escapes = true;
    const std::string out = sim::faultyReply("ID004;", faults, noise);
    // The noise is fetched again for the comparison, so escapeNoise must return the same text on
    // each call.
    EXPECT_EQ(out, "ID" + sim::escapeNoise() + "004;");
    const std::string spliced = sim::escapeNoise();
    EXPECT_NE(spliced.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(spliced.find("\x1b]0;"), std::string::npos);
    EXPECT_NE(spliced.find('\a'), std::string::npos);
    // Checks all 32 control characters, NUL included. The search is for a single char, because a C
    // string would end at the NUL.
    for (int c = 0x00; c <= 0x1f; ++c) EXPECT_NE(spliced.find(static_cast<char>(c)), std::string::npos) << c;
}

// One generator runs through all 500 rounds, 2000 garbled replies in all, so letters that matched
// the real ones by chance would probably show up. For "?;" the two characters compared are the
// whole reply.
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
    // A character is a start bit, 8 data bits and the stop bits. 11 bits at 4800 baud take 2291666
    // ns and 10 bits take 2083333 ns; the integer division drops the fraction, and characterTime
    // has to round the same way.
    EXPECT_EQ(sim::characterTime(2), std::chrono::nanoseconds(11'000'000'000LL / 4800));
    EXPECT_EQ(sim::characterTime(1), std::chrono::nanoseconds(10'000'000'000LL / 4800));
    EXPECT_GT(sim::characterTime(2), 2280us);
    EXPECT_LT(sim::characterTime(2), 2300us);
    EXPECT_LT(sim::characterTime(1), sim::characterTime(2));
}

// ---- the reply schedule, on a virtual clock

using sim::LineClock;

// A schedule whose clock the test turns; times are from t0, when the first
// command arrives. Everything due is taken as written at once.
struct ScheduleRig {
    // An hour past the clock's epoch, so t0 cannot be mistaken for a default-constructed time
    // point.
    LineClock::time_point t0 = LineClock::time_point{} + 1h;
    sim::Radio radio = sim::startingRadio();
    sim::Faults faults;
    int stopBits = 2;
    std::vector<std::string> answered;
    // Declared last because its callbacks use the members above, which therefore exist before it
    // and outlive it. The callbacks hold `this`, so a rig must not be copied or moved.
    sim::ReplySchedule schedule;

    explicit ScheduleRig(sim::LineTiming timing)
        : schedule(
              timing,
              [this](std::string_view command) {
                  // Recorded when the schedule asks for the answer, not when the bytes arrive, so
                  // `answered` shows the order in which commands were acted on. The faults are
                  // read at that moment too, so a test can set them after building the rig.
                  answered.emplace_back(command);
                  return sim::Answer{sim::respond(radio, command), faults};
              },
              [this] { return sim::characterTime(stopBits); }) {}

    void send(std::string_view bytes, std::chrono::nanoseconds at = 0ns) { schedule.receive(bytes, t0 + at); }
    // Alternates due() and sent() at one instant until nothing more is due, so with pacing on it
    // gathers all the characters whose times have passed. Bytes taken once are not returned again,
    // and the tests call it with times that do not go backwards.
    std::string takeBy(std::chrono::nanoseconds at) {
        std::string out;
        for (;;) {
            const std::string_view bytes = schedule.due(t0 + at);
            if (bytes.empty()) return out;
            // The view is copied before sent() is called, since that moves the schedule on.
            out += bytes;
            schedule.sent(bytes.size(), t0 + at);
        }
    }
    // Gives the time relative to t0, so tests can compare it with plain durations; nullopt means
    // nothing is waiting.
    std::optional<std::chrono::nanoseconds> nextDue() const {
        const auto next = schedule.nextDue();
        if (!next) return std::nullopt;
        return *next - t0;
    }
};

constexpr sim::LineTiming unpaced{false, 20ms};
constexpr sim::LineTiming paced{true, 20ms};

TEST(ReplySchedule, AnUnpacedReplyComesWholeAfterTheTurnaround) {
    ScheduleRig rig(unpaced);
    EXPECT_EQ(rig.nextDue(), std::nullopt);
    rig.send("ID;\r");
    // One nanosecond before the turnaround ends nothing may be out. This pair of checks, just
    // before and exactly at the due time, recurs through the schedule tests.
    EXPECT_EQ(rig.takeBy(20ms - 1ns), "");
    EXPECT_EQ(rig.nextDue(), 20ms);
    EXPECT_EQ(rig.takeBy(20ms), "ID004;");
    EXPECT_EQ(rig.nextDue(), std::nullopt);
}

TEST(ReplySchedule, LateRepliesComeAfterTheDelay) {
    ScheduleRig rig(unpaced);
    // The delay adds to the turnaround: 20 ms + 600 ms = 620 ms.
    rig.faults.lateBy = 600ms;
    rig.send("ID;\r");
    EXPECT_EQ(rig.takeBy(150ms), "");
    EXPECT_EQ(rig.takeBy(620ms - 1ns), "");
    EXPECT_EQ(rig.takeBy(620ms), "ID004;");
}

TEST(ReplySchedule, SlowRepliesTrickleOutAGapPerCharacter) {
    ScheduleRig rig(unpaced);
    rig.faults.characterGap = 150ms;
    rig.send("ID;\r");
    const std::string reply = "ID004;";
    for (std::size_t i = 0; i < reply.size(); ++i) {
        // The first character has no gap before it, only the turnaround. The sixth, at index 5, is
        // due at 20 + 5 * 150 = 770 ms.
        const auto dueAt = 20ms + 150ms * static_cast<long>(i);
        EXPECT_EQ(rig.takeBy(dueAt - 1ns), "") << i;
        EXPECT_EQ(rig.nextDue(), dueAt) << i;
        EXPECT_EQ(rig.takeBy(dueAt), reply.substr(i, 1)) << i;
    }
    EXPECT_EQ(rig.nextDue(), std::nullopt);
}

TEST(ReplySchedule, TheGapAddsToThePacing) {
    ScheduleRig rig(paced);
    rig.faults.characterGap = 10ms;
    rig.send("ID;\r");
    // About 2.29 ms of line time plus the 10 ms gap. The semicolon at index 5 is due near 20 + 5 *
    // 12.29 = 81.5 ms, and just before that the five characters ahead of it are out.
    const auto perCharacter = sim::characterTime(2) + 10ms;
    EXPECT_EQ(rig.takeBy(20ms + perCharacter * 5 - 1ns), "ID004");
    EXPECT_EQ(rig.takeBy(20ms + perCharacter * 5), ";");
}

TEST(ReplySchedule, PacedCharactersFollowOnePerCharacterTime) {
    ScheduleRig rig(paced);
    rig.send("IF;\r");
    const auto character = sim::characterTime(2);
    EXPECT_EQ(rig.takeBy(20ms), "I");
    EXPECT_EQ(rig.takeBy(20ms + character - 1ns), "");
    EXPECT_EQ(rig.takeBy(20ms + character), "F");
    // Character n is due n character times after the turnaround, counting from 0, so this takes
    // indexes 2 to 10, nine characters. Index 11 is next, and index 37 ends the 38-character
    // reply.
    EXPECT_EQ(rig.takeBy(20ms + character * 10), "000070500");
    EXPECT_EQ(rig.nextDue(), 20ms + character * 11);
    EXPECT_EQ(rig.takeBy(20ms + character * 37).size(), 38u - 11u);
}

TEST(ReplySchedule, OneStopBitMakesTheNextReplyFaster) {
    ScheduleRig rig(paced);
    rig.stopBits = 1;
    rig.send("ID;\r");
    // With one stop bit the last character is due at about 30.4 ms. With two it would be due at
    // about 31.5 ms, so the whole reply being out by now shows the shorter character time in use.
    EXPECT_EQ(rig.takeBy(20ms + sim::characterTime(1) * 5), "ID004;");
}

// The program reads each reply after a fixed pause: ID 100 ms, IF/FA/FB
// 150 ms, MR 80 ms. At 4800 baud, 8N2, with the 20 ms turnaround, the last
// character of each is due before then.
struct PauseCase {
    const char* command;
    std::chrono::milliseconds pause;
};

void PrintTo(const PauseCase& shown, std::ostream* out) { *out << shown.command; }

class CompleteWithinThePause : public testing::TestWithParam<PauseCase> {};

TEST_P(CompleteWithinThePause, TheLastCharacterIsDueBeforeTheRead) {
    ScheduleRig rig(paced);
    const std::string command = GetParam().command;
    // A second radio in the same starting state supplies the expected reply, so the rig's own
    // radio is left for the schedule to ask.
    sim::Radio same = sim::startingRadio();
    const std::string expected = sim::respond(same, command);
    rig.send(command + ";\r");
    EXPECT_EQ(rig.takeBy(GetParam().pause), expected);
    // One less than the length, because the first character is due right after the turnaround.
    const auto lastDue = 20ms + sim::characterTime(2) * static_cast<long>(expected.size() - 1);
    EXPECT_LT(lastDue, GetParam().pause);
}

INSTANTIATE_TEST_SUITE_P(ProgramPauses, CompleteWithinThePause,
                         testing::Values(PauseCase{"ID", 100ms}, PauseCase{"IF", 150ms}, PauseCase{"FA", 150ms},
                                         PauseCase{"FB", 150ms}, PauseCase{"MR0005", 80ms}, PauseCase{"MR1090", 80ms}),
                         [](const testing::TestParamInfo<PauseCase>& shown) {
                             return std::string(shown.param.command);
                         });

TEST(ReplySchedule, ACommandSentDuringAReplyWaitsBehindIt) {
    ScheduleRig rig(paced);
    const auto character = sim::characterTime(2);
    rig.send("IF;\r");
    rig.send("FA;\r", 30ms);
    // The last character is due at 37 character times but occupies the line for one more, so the
    // line is free after 38, at about 107.1 ms. A turnaround counted from the arrival of FA would
    // have ended at 50 ms, in the middle of the IF reply.
    const auto ifFree = 20ms + character * 38;
    EXPECT_EQ(rig.takeBy(ifFree - 1ns).size(), 38u);
    // The FA reply's turnaround starts when the IF reply has left the line.
    EXPECT_EQ(rig.takeBy(ifFree + 20ms - 1ns), "");
    EXPECT_EQ(rig.takeBy(ifFree + 20ms), "F");
    EXPECT_EQ(rig.takeBy(ifFree + 20ms + character * 13), "A00007050000;");
}

// Uses due() and sent() directly, because takeBy would report the bytes as sent and hide the
// moment between the two. FB must not be acted on until all 14 characters of the FA reply are
// reported written; its own turnaround then runs from 20 ms to 40 ms.
TEST(ReplySchedule, EachCommandIsAnsweredOnlyWhenTheLineIsFreeForIt) {
    ScheduleRig rig(unpaced);
    rig.send("FA;\rFB;\r");
    EXPECT_EQ(rig.schedule.due(rig.t0 + 20ms), "FA00007050000;");
    EXPECT_EQ(rig.answered, std::vector<std::string>{"FA"});
    rig.schedule.sent(14, rig.t0 + 20ms);
    EXPECT_EQ(rig.takeBy(40ms), "FB00014195000;");
    EXPECT_EQ(rig.answered, (std::vector<std::string>{"FA", "FB"}));
}

// ---- the radio's own status (auto-information)

TEST(ReplySchedule, APushGoesOutAfterTheTurnaroundBuiltFromTheRadioThen) {
    ScheduleRig rig(unpaced);
    rig.schedule.requestPush(rig.t0);
    // The request holds no status of its own: the reply is built when the line takes the push, so
    // it shows this later frequency.
    rig.radio.vfoA = "00014074000";  // changed before the line took the push
    EXPECT_EQ(rig.takeBy(20ms - 1ns), "");
    EXPECT_EQ(rig.takeBy(20ms).substr(0, 13), "IF00014074000");
    // A push goes through the same answer callback as a command, as an "IF" that the program did
    // not send.
    EXPECT_EQ(rig.answered, std::vector<std::string>{"IF"});
    EXPECT_FALSE(rig.schedule.busy());
}

TEST(ReplySchedule, PushesAskedWhileOneIsOnTheLineShareTheNextOne) {
    ScheduleRig rig(paced);
    const auto character = sim::characterTime(2);
    rig.schedule.requestPush(rig.t0);
    // Taking one character puts the first push on the line, so later requests can no longer be
    // covered by it.
    EXPECT_EQ(rig.takeBy(20ms).size(), 1u);  // the first push has begun
    // A knob turned 50 times while it is on the line.
    for (int step = 0; step < 50; ++step) rig.schedule.requestPush(rig.t0 + 20ms + step * 1ms);
    const auto firstGone = 20ms + character * 38;
    EXPECT_EQ(rig.takeBy(firstGone).size(), 37u);
    // The next waits for the line and its turnaround: the line carries no more.
    EXPECT_EQ(rig.takeBy(firstGone + 20ms - 1ns), "");
    // Much later, exactly one more status of 38 characters has come for the 50 requests, and the
    // check at 20 s shows that no third follows.
    EXPECT_EQ(rig.takeBy(10s).size(), 38u);
    EXPECT_EQ(rig.answered, (std::vector<std::string>{"IF", "IF"}));
    EXPECT_EQ(rig.takeBy(20s), "");
}

// The command arrives after the push was asked for but before it goes out. The schedule has to act
// on waiting commands before it builds the status, or the push would show the old frequency.
TEST(ReplySchedule, APushShowsWhatACommandChangedDuringItsTurnaround) {
    ScheduleRig rig(unpaced);
    rig.schedule.requestPush(rig.t0);
    rig.send("FA00021074000;\r", 5ms);
    EXPECT_EQ(rig.takeBy(20ms).substr(0, 13), "IF00021074000");
}

TEST(ReplySchedule, AStatusAskedForStandsForTheWaitingPush) {
    ScheduleRig rig(unpaced);
    rig.send("FA00021074000;\rIF;\r");
    // The `true` marks a push that a status reply to the program may replace. The queued IF
    // already shows the new frequency, so just one "IF" is answered and nothing follows it.
    rig.schedule.requestPush(rig.t0, true);
    EXPECT_EQ(rig.takeBy(20ms).substr(0, 13), "IF00021074000");
    EXPECT_EQ(rig.takeBy(1s), "");
    EXPECT_EQ(rig.answered, (std::vector<std::string>{"FA00021074000", "IF"}));
}

TEST(ReplySchedule, APanelChangeIsPushedWhateverTheProgramAsks) {
    ScheduleRig rig(unpaced);
    rig.schedule.requestPush(rig.t0, true);
    // Asked for without the flag, this request makes the waiting push one that must go out. The
    // program's IF then no longer replaces it, and two statuses of 38 characters are sent.
    rig.schedule.requestPush(rig.t0);  // the panel's
    rig.send("IF;\r");
    EXPECT_EQ(rig.takeBy(1s).size(), 38u);
    EXPECT_EQ(rig.takeBy(2s).size(), 38u);
}

TEST(ReplySchedule, ACancelledPushGoesNowhere) {
    ScheduleRig rig(unpaced);
    rig.schedule.requestPush(rig.t0);
    rig.schedule.cancelPush();
    EXPECT_FALSE(rig.schedule.busy());
    EXPECT_EQ(rig.takeBy(1s), "");
}

// Both are waiting from t0, and the command goes first. The push follows after a turnaround of its
// own, at 40 ms.
TEST(ReplySchedule, RepliesToCommandsGoBeforeAWaitingPush) {
    ScheduleRig rig(unpaced);
    rig.send("ID;\r");
    rig.schedule.requestPush(rig.t0);
    EXPECT_EQ(rig.takeBy(20ms), "ID004;");
    EXPECT_EQ(rig.takeBy(40ms).substr(0, 2), "IF");
}

// The setting command has an empty reply, so ID is answered at 20 ms and not at 40 ms, while the
// frequency is still changed.
TEST(ReplySchedule, ACommandWithoutAReplyTakesNoLineTime) {
    ScheduleRig rig(unpaced);
    rig.send("FA00003550000;\rID;\r");
    EXPECT_EQ(rig.takeBy(20ms), "ID004;");
    EXPECT_EQ(rig.radio.vfoA, "00003550000");
}

TEST(ReplySchedule, APartWrittenReplyResumesWhereTheWriteStopped) {
    ScheduleRig rig(unpaced);
    rig.send("ID;\r");
    EXPECT_EQ(rig.schedule.due(rig.t0 + 20ms), "ID004;");
    // Reports a write that took only "ID". The next due() must offer the remaining "004;" and not
    // start the reply again, and it is empty once those 4 are reported too.
    rig.schedule.sent(2, rig.t0 + 20ms);
    EXPECT_EQ(rig.schedule.due(rig.t0 + 25ms), "004;");
    rig.schedule.sent(4, rig.t0 + 25ms);
    EXPECT_EQ(rig.schedule.due(rig.t0 + 25ms), "");
}

TEST(ReplySchedule, SilentAnswersSendNothingButObey) {
    ScheduleRig rig(unpaced);
    rig.faults.silent = true;
    rig.send("FN1;\rID;\r");
    EXPECT_EQ(rig.takeBy(1s), "");
    // A silenced reply must leave nothing scheduled, or the schedule would keep announcing a due
    // time with no bytes to write.
    EXPECT_EQ(rig.nextDue(), std::nullopt);
    EXPECT_EQ(rig.radio.function, '1');
    EXPECT_EQ(rig.answered, (std::vector<std::string>{"FN1", "ID"}));
}

TEST(ReplySchedule, SettlingActsOnEveryQueuedCommandWithoutSendingTheirReplies) {
    ScheduleRig rig(paced);
    rig.send("IF;\rTX;\rFA00003550000;\rFB;\r");
    EXPECT_EQ(rig.takeBy(20ms), "I");  // the status reply is on its way; the rest wait behind it
    // Needs no time to pass: the three waiting commands are acted on at once, in order, and their
    // replies are dropped. The IF reply was built before that, which is why its remainder below
    // still shows 00007050000 and not the new frequency.
    rig.schedule.settle();
    EXPECT_EQ(rig.answered, (std::vector<std::string>{"IF", "TX", "FA00003550000", "FB"}));
    EXPECT_TRUE(rig.radio.transmitting);
    EXPECT_EQ(rig.radio.vfoA, "00003550000");
    // Only the reply already under way remains; nothing of the settled ones.
    EXPECT_EQ(rig.takeBy(1s), "F00007050000     +00000000002000    ;");
}

// ---- over a pseudo-terminal

// A stop that comes with bytes already waiting on the line: the radio takes
// them in and acts on them before the server returns, and the tap hears them.
TEST(LineServerStop, BytesWaitingAtTheStopAreTakenInAndActedOn) {
    const sim::Line line = sim::openPseudoTerminal();
    simtest::LineClient client(line.path);
    client.send("FA00003550000;\rTX;\r");
    // The bytes are in the line's input before run() starts: a stop at once
    // is the stop that comes right after a program's last command.
    std::vector<std::string> answered;
    // Declared before the server, whose callback holds references to `radio` and `answered`, so
    // both outlive it.
    sim::Radio radio = sim::startingRadio();
    sim::LineServer server(line, sim::LineTiming{false, 0ms}, [&](std::string_view command) {
        answered.emplace_back(command);
        return sim::Answer{sim::respond(radio, command), {}};
    });
    std::string heard;
    server.onReceived([&](std::string_view bytes) { heard += bytes; });
    // The stop condition is true from the first time it is asked, so any command acted on was read
    // as part of stopping.
    server.run(-1, [] { return true; });
    EXPECT_EQ(answered, (std::vector<std::string>{"FA00003550000", "TX"}));
    EXPECT_TRUE(radio.transmitting);
    EXPECT_EQ(radio.vfoA, "00003550000");
    EXPECT_EQ(heard, "FA00003550000;\rTX;\r");
    EXPECT_EQ(server.received(), heard);
}

TEST(LineOverPty, CarriageReturnsAndLineFeedsBetweenCommandsAreIgnored) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("\r\n\rID;\r\n\r\nFA;\n");
    // 20 bytes are the 6 of the ID reply and the 14 of the FA reply. The quiet read after it would
    // catch an extra answer to a stray line ending.
    EXPECT_EQ(line.readFor(20, 5s), "ID004;FA00007050000;");
    EXPECT_EQ(line.readQuiet(50ms), "");
    EXPECT_EQ(radio.received(), "\r\n\rID;\r\n\r\nFA;\n");
}

TEST(LineOverPty, SeveralCommandsInOneWriteAreAnsweredInOrder) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("MR0090;\rMR1090;\rFB;\rXY;\rID;\r");
    // A separate radio works out the memory replies, so the test does not spell them out. The
    // unknown XY is answered with "?;" in its place in the order.
    sim::Radio same = sim::startingRadio();
    const std::string expected = sim::respond(same, "MR0090") + sim::respond(same, "MR1090") + "FB00014195000;?;ID004;";
    EXPECT_EQ(line.readFor(expected.size(), 5s), expected);
}

TEST(LineOverPty, ACommandSplitAcrossWritesIsAnsweredOnceComplete) {
    support::RadioOnPty radio;
    simtest::LineClient line(radio.devicePath());
    line.send("F");
    // Shows that a part command gets no answer, and gives the server time to read the letter
    // before the next one is written.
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
    // Besides checking for silence, this is the wait that lets the radio act on the commands
    // before the snapshot, since no reply marks the moment when they are done.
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
    // The test counts on 200 being more than sim::longestCommand; a shorter run would reach the
    // radio as a command and be answered.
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
    // Passed in the options, so the fault holds from the radio's start; the tests below switch
    // theirs on with setFaults before they open the line.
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
    // Both replies lose their semicolons, so they run together as two pieces of 10 characters and
    // can only be read by count.
    EXPECT_EQ(line.readFor(20, 5s), "IF00007050FA00007050");
    EXPECT_EQ(line.readQuiet(50ms), "");
}

TEST(LineOverPty, GarbageRepliesHaveTheLengthButNotTheLetters) {
    support::RadioOnPty radio;
    sim::Faults faults;
    faults.garbage = true;
    radio.setFaults(faults);
    simtest::LineClient line(radio.devicePath());
    line.send("FA;\r");
    // The garbage has no known ending to wait for, so the read goes by the 14 characters of a
    // normal FA reply.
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
    // The position and the noise are both exact, so the whole reply can be compared, control
    // characters included.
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
    // Real time passes here: at 11 bits a character, the 66 characters of the three replies take
    // about 151 ms, plus the turnarounds, well within the 5 s.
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
        // FB sets a frequency and gets no reply. Waiting for the answer to ID shows that FB before
        // it has been acted on, so closing the port cannot come too early.
        first.send("ID;\r");
        ASSERT_EQ(first.readFor(6, 5s), "ID004;");
    }
    simtest::LineClient second(radio.devicePath());
    second.send("FB;\r");
    EXPECT_EQ(second.readFor(14, 5s), "FB00021000000;");
}

}  // namespace

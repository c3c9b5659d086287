// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio's interpreter, reply by reply.
#include "sim/radio.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Characters first..last (1-based) of a reply, as the program reads them.
std::string at(const std::string& reply, std::size_t first, std::size_t last) {
    // Positions count from 1 and both ends are included, so at(reply, 3, 13) becomes substr(2,
    // 11), the eleven frequency digits. A first of 0 would wrap round to a huge offset and substr
    // would throw, as it does when the reply ends well before first; a reply that ends before last
    // is only cut short.
    return reply.substr(first - 1, last - first + 1);
}

// Fills the receive half and the lockout only. The transmit half keeps the defaults of
// MemoryChannel, so a test that needs a split channel sets transmitFrequency and transmitMode
// afterwards.
sim::MemoryChannel channel(std::string frequency, char mode, char lockout = '0') {
    sim::MemoryChannel stored;
    stored.frequency = std::move(frequency);
    stored.mode = mode;
    stored.lockout = lockout;
    return stored;
}

// The digit is read from the state at each query, so changing modelDigit takes effect on the next
// ID without a new radio.
TEST(Interpreter, IdentityGivesTheModelDigit) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "ID"), "ID004;");
    radio.modelDigit = '5';
    EXPECT_EQ(sim::respond(radio, "ID"), "ID005;");
    radio.modelDigit = '7';
    EXPECT_EQ(sim::respond(radio, "ID"), "ID007;");
}

// The pieces add up to 2 + 11 + 5 + 5 + 6 + 1 + 3 + 4 + 1 = 38 characters. The other tests pick
// fields out of this layout by position, so a field that grows or shrinks here shifts every check
// after it.
TEST(Interpreter, StatusOfTheStartingRadioByteForByte) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "IF"),
              "IF"
              "00007050000"
              "     "
              "+0000"
              "000000"
              "2"
              "000"
              "    "
              ";");
}

// Each value set here differs from the starting one, so a field that was fixed text or taken from
// the wrong member would show. XIT, transmit and split stay off, and their positions must still
// read 0 beside the RIT that is on.
TEST(Interpreter, StatusFieldsOnVfoA) {
    sim::Radio radio = sim::startingRadio();
    radio.vfoA = "00003725000";
    radio.mode = '3';
    radio.rit = true;
    radio.offset = "-1230";
    radio.channel = 42;
    const std::string reply = sim::respond(radio, "IF");
    // An ASSERT rather than an EXPECT: the picks below reach position 38, and on a much shorter
    // reply at() would throw instead of reporting a plain size mismatch.
    ASSERT_EQ(reply.size(), 38u);
    EXPECT_EQ(at(reply, 1, 2), "IF");
    EXPECT_EQ(at(reply, 3, 13), "00003725000");
    EXPECT_EQ(at(reply, 19, 23), "-1230");
    EXPECT_EQ(at(reply, 24, 24), "1");
    EXPECT_EQ(at(reply, 25, 25), "0");
    EXPECT_EQ(at(reply, 27, 28), "42");
    EXPECT_EQ(at(reply, 29, 29), "0");
    EXPECT_EQ(at(reply, 30, 30), "3");
    EXPECT_EQ(at(reply, 31, 31), "0");
    EXPECT_EQ(at(reply, 33, 33), "0");
    EXPECT_EQ(at(reply, 34, 37), "    ");
    EXPECT_EQ(at(reply, 38, 38), ";");
}

// The mirror of the VFO A test: RIT is off while XIT, transmit and split are on, so swapped
// switches would be caught by one of the two. Function '1' makes the frequency come from vfoB, and
// channel 7 must be padded to "07" to keep the later positions in place.
TEST(Interpreter, StatusFieldsOnVfoB) {
    sim::Radio radio = sim::startingRadio();
    radio.function = '1';
    radio.vfoB = "00021250000";
    radio.xit = true;
    radio.transmitting = true;
    radio.split = true;
    radio.offset = "+0450";
    radio.channel = 7;
    const std::string reply = sim::respond(radio, "IF");
    ASSERT_EQ(reply.size(), 38u);
    EXPECT_EQ(at(reply, 3, 13), "00021250000");
    EXPECT_EQ(at(reply, 19, 23), "+0450");
    EXPECT_EQ(at(reply, 24, 24), "0");
    EXPECT_EQ(at(reply, 25, 25), "1");
    EXPECT_EQ(at(reply, 27, 28), "07");
    EXPECT_EQ(at(reply, 29, 29), "1");
    EXPECT_EQ(at(reply, 30, 30), "2");
    EXPECT_EQ(at(reply, 31, 31), "1");
    EXPECT_EQ(at(reply, 33, 33), "1");
}

// The radio's own mode is '2' and the channel's is '5', so position 30 proves that with function
// '2' the mode comes from the stored channel and not from the VFO setting.
TEST(Interpreter, StatusOnMemoryShowsTheChannelsFrequencyAndMode) {
    sim::Radio radio = sim::startingRadio();
    radio.function = '2';
    radio.mode = '2';
    radio.channel = 93;
    radio.memory[93] = channel("00021295000", '5');
    const std::string reply = sim::respond(radio, "IF");
    ASSERT_EQ(reply.size(), 38u);
    EXPECT_EQ(at(reply, 3, 13), "00021295000");
    EXPECT_EQ(at(reply, 27, 28), "93");
    EXPECT_EQ(at(reply, 30, 30), "5");
    EXPECT_EQ(at(reply, 31, 31), "2");
}

// FA and FB without digits are queries; the same letters followed by eleven digits set the VFO.
TEST(Interpreter, VfoQueries) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "FA"), "FA00007050000;");
    EXPECT_EQ(sim::respond(radio, "FB"), "FB00014195000;");
}

// After "MR" come the half digit, a blank, two channel digits, eleven frequency digits, the mode,
// the lockout and four blanks, then ";": 24 characters. For channel 10 the tail "51" is mode 5
// followed by lockout 1. The query has a 0 before the channel digits where the reply has a blank.
TEST(Interpreter, MemoryReadOfAFullChannelByteForByte) {
    sim::Radio radio = sim::startingRadio();
    radio.memory[5] = channel("00021300000", '2');
    radio.memory[10] = channel("00005000000", '5', '1');
    EXPECT_EQ(sim::respond(radio, "MR0005"), "MR0 050002130000020    ;");
    EXPECT_EQ(sim::respond(radio, "MR0010"), "MR0 100000500000051    ;");
}

// An empty channel is answered like a full one, with zeros for frequency, mode and lockout, so a
// caller gets the same 24 characters and tells it apart by the zeros, not by an error.
TEST(Interpreter, MemoryReadOfAnEmptyChannel) {
    sim::Radio radio = sim::startingRadio();
    radio.memory[77] = sim::MemoryChannel{};
    const std::string reply = sim::respond(radio, "MR0077");
    EXPECT_EQ(reply, "MR0 770000000000000    ;");
    EXPECT_EQ(reply.size(), 24u);
}

// The third character of the command picks the half: 0 reads the receive frequency and mode, 1 the
// transmit ones. The reply repeats that digit. An empty split channel still answers its transmit
// half with zeros rather than "?;".
TEST(Interpreter, MemoryReadOfTheTransmitHalf) {
    sim::Radio radio = sim::startingRadio();
    radio.memory[90] = channel("00014195000", '2');
    radio.memory[90].transmitFrequency = "00014225000";
    radio.memory[90].transmitMode = '2';
    EXPECT_EQ(sim::respond(radio, "MR0090"), "MR0 900001419500020    ;");
    EXPECT_EQ(sim::respond(radio, "MR1090"), "MR1 900001422500020    ;");
    radio.memory[99] = sim::MemoryChannel{};
    EXPECT_EQ(sim::respond(radio, "MR1099"), "MR1 990000000000000    ;");
}

// Channel 89 is the last one without a transmit half, and channel 90 in the test above is the
// first with one, so the two tests together pin the boundary from both sides.
TEST(Interpreter, TransmitHalfBelowTheSplitChannelsIsRefused) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "MR1089"), "?;");
    EXPECT_EQ(sim::respond(radio, "MR1000"), "?;");
}

// respond takes a command without its closing ";" but returns replies with it, so the last
// character is cut off before the text is sent as MW and is expected again in the MR reply. The
// fields are also checked directly, since a read and a write that shared the same wrong layout
// would still agree with each other.
TEST(Interpreter, MemoryWriteThenReadGivesItBack) {
    sim::Radio radio = sim::startingRadio();
    const std::string receive = std::string("0 45") + "00007074000" + "2" + "1" + "    ;";
    EXPECT_EQ(sim::respond(radio, "MW" + receive.substr(0, receive.size() - 1)), "");
    EXPECT_EQ(sim::respond(radio, "MR0045"), "MR" + receive);
    EXPECT_EQ(radio.memory[45].frequency, "00007074000");
    EXPECT_EQ(radio.memory[45].mode, '2');
    EXPECT_EQ(radio.memory[45].lockout, '1');
}

// Both halves live in one MemoryChannel, so a transmit write must not replace the whole record:
// the receive half still reads 7055 kHz after 7155 kHz has gone into the transmit half.
TEST(Interpreter, MemoryWriteOfTheTransmitHalfLeavesTheReceiveHalf) {
    sim::Radio radio = sim::startingRadio();
    radio.memory[97] = channel("00007055000", '1');
    EXPECT_EQ(sim::respond(radio, "MW1 970000715500010    "), "");
    EXPECT_EQ(sim::respond(radio, "MR1097"), "MR1 970000715500010    ;");
    EXPECT_EQ(sim::respond(radio, "MR0097"), "MR0 970000705500010    ;");
}

// Mode 0 is accepted here because the frequency is all zeros; the same mode with a real frequency
// is among the refused writes further down. The result must equal a default MemoryChannel, so
// nothing of the old contents may remain.
TEST(Interpreter, MemoryWriteOfAnEmptyChannelClearsIt) {
    sim::Radio radio = sim::startingRadio();
    radio.memory[3] = channel("00014230000", '2');
    EXPECT_EQ(sim::respond(radio, "MW0 030000000000000    "), "");
    EXPECT_EQ(radio.memory[3], sim::MemoryChannel{});
}

TEST(Interpreter, EveryMemoryReplyWrittenBackChangesNothing) {
    const sim::Radio start = sim::startingRadio();
    sim::Radio radio = start;
    for (int n = 0; n < sim::memoryChannels; ++n) {
        // Builds the two digits by hand, keeping the leading zero: n = 7 gives "07" and n = 42
        // gives "42".
        const std::string digits = std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
        std::string forms[] = {"MR00" + digits, "MR10" + digits};
        for (const std::string& read : forms) {
            // The character at index 2 is the half digit. Channels below the split ones refuse a
            // transmit read with "?;", which could not be written back, so only their receive form
            // is tried.
            if (read[2] == '1' && n < sim::firstSplitChannel) continue;
            const std::string reply = sim::respond(radio, read);
            ASSERT_EQ(reply.size(), 24u) << read;
            // What the program's load sends: the reply with MR made MW, without the ";".
            EXPECT_EQ(sim::respond(radio, "MW" + reply.substr(2, 21)), "") << reply;
        }
    }
    // Compared once, after all channels, so a write that landed in a neighbouring channel is
    // caught as well as one that garbled its own.
    EXPECT_EQ(radio, start);
}

// The checks build on one another in a single radio: the VFO frequencies and mode 6 set at the
// start are expected back at the end, after VFO B and memory operation have been selected in
// between.
TEST(Interpreter, SettingCommandsChangeWhatTheQueriesReport) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "FA00003550000"), "");
    EXPECT_EQ(sim::respond(radio, "FB00028450000"), "");
    EXPECT_EQ(sim::respond(radio, "FA"), "FA00003550000;");
    EXPECT_EQ(sim::respond(radio, "FB"), "FB00028450000;");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 3, 13), "00003550000");

    EXPECT_EQ(sim::respond(radio, "MD6"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 30, 30), "6");
    EXPECT_EQ(sim::respond(radio, "SP1"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 33, 33), "1");
    EXPECT_EQ(sim::respond(radio, "SP0"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 33, 33), "0");

    EXPECT_EQ(sim::respond(radio, "FN1"), "");
    std::string reply = sim::respond(radio, "IF");
    EXPECT_EQ(at(reply, 31, 31), "1");
    EXPECT_EQ(at(reply, 3, 13), "00028450000");

    // Channel 0 gets mode 1 while the radio's own mode is still 6. The status must show 1 under
    // FN2 and 6 again after FN0, which proves that selecting memory does not overwrite the VFO
    // mode or frequency.
    radio.channel = 0;
    radio.memory[0] = channel("00003750000", '1');
    EXPECT_EQ(sim::respond(radio, "FN2"), "");
    reply = sim::respond(radio, "IF");
    EXPECT_EQ(at(reply, 31, 31), "2");
    EXPECT_EQ(at(reply, 3, 13), "00003750000");
    EXPECT_EQ(at(reply, 30, 30), "1");

    EXPECT_EQ(sim::respond(radio, "FN0"), "");
    reply = sim::respond(radio, "IF");
    EXPECT_EQ(at(reply, 31, 31), "0");
    EXPECT_EQ(at(reply, 3, 13), "00003550000");
    EXPECT_EQ(at(reply, 30, 30), "6");
}

// TX while already transmitting is accepted and leaves the radio transmitting; it is not a toggle.
// Only RX ends it.
TEST(Interpreter, TransmitAndReceiveShowAtPosition29WithoutAReply) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "TX"), "");
    EXPECT_TRUE(radio.transmitting);
    EXPECT_EQ(at(sim::respond(radio, "IF"), 29, 29), "1");
    EXPECT_EQ(sim::respond(radio, "TX"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 29, 29), "1");
    EXPECT_EQ(sim::respond(radio, "RX"), "");
    EXPECT_FALSE(radio.transmitting);
    EXPECT_EQ(at(sim::respond(radio, "IF"), 29, 29), "0");
}

// The R-5000 is a receiver: TX is a command it does not have, and its
// status never shows transmit; every other model digit is a transceiver.
struct TransmitCase {
    char model;
    // Empty when the command is accepted, since setting commands give no reply, and "?;" when it
    // is refused.
    std::string txReply;
    // What IF shows after the TX. The test also reads "0" here as the mark of a receiver, so a new
    // case must keep to that.
    std::string position29;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TransmitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TransmitCase& shown, std::ostream* out) { *out << "model " << shown.model; }

class TransmitByModel : public testing::TestWithParam<TransmitCase> {};

// The state is copied after the model digit is set, so the comparison for a receiver sees only
// what TX did. RX is accepted on every model listed, including the receiver that refuses TX, and
// leaves position 29 at "0" in each case.
TEST_P(TransmitByModel, OnlyATransceiverTransmits) {
    sim::Radio radio = sim::startingRadio();
    radio.modelDigit = GetParam().model;
    const sim::Radio before = radio;
    EXPECT_EQ(sim::respond(radio, "TX"), GetParam().txReply);
    EXPECT_EQ(at(sim::respond(radio, "IF"), 29, 29), GetParam().position29);
    EXPECT_EQ(sim::isReceiver(radio), GetParam().position29 == "0");
    if (sim::isReceiver(radio)) {
        EXPECT_EQ(radio, before);
    }
    EXPECT_EQ(sim::respond(radio, "RX"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 29, 29), "0");
}

INSTANTIATE_TEST_SUITE_P(Models, TransmitByModel,
                         testing::Values(TransmitCase{'4', "", "1"}, TransmitCase{'5', "?;", "0"},
                                         TransmitCase{'7', "", "1"}),
                         [](const testing::TestParamInfo<TransmitCase>& shown) {
                             // The std::string is needed: a plain literal plus a char would be
                             // pointer arithmetic, not "Model4". googletest requires these
                             // suffixes to be unique and made of letters, digits or underscores.
                             return std::string("Model") + shown.param.model;
                         });

TEST(Interpreter, AReceiversStatusNeverShowsTransmit) {
    sim::Radio radio = sim::startingRadio();
    radio.modelDigit = sim::receiverModel;
    // Set directly because TX is refused on this model, so no command could bring the radio into
    // this state. It shows that the status reply itself masks the flag, beyond the refusal of TX.
    radio.transmitting = true;  // whatever the state says
    EXPECT_EQ(at(sim::respond(radio, "IF"), 29, 29), "0");
}

// The newlines on both sides make the search match a whole line. The lines of split channels also
// contain the word transmit, but with a blank before it and a frequency after it.
TEST(Interpreter, StateTextShowsTheTransmitState) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_NE(sim::stateText(radio).find("\ntransmit 0\n"), std::string::npos);
    sim::respond(radio, "TX");
    EXPECT_NE(sim::stateText(radio).find("\ntransmit 1\n"), std::string::npos);
    sim::respond(radio, "RX");
    EXPECT_NE(sim::stateText(radio).find("\ntransmit 0\n"), std::string::npos);
}

// AI1 goes first so that AI0 brings the switch back to its starting off state; in the other order
// the radio would end with it on.
TEST(Interpreter, AutoInformationIsAcceptedAndChangesNothing) {
    const sim::Radio start = sim::startingRadio();
    sim::Radio radio = start;
    EXPECT_EQ(sim::respond(radio, "AI1"), "");
    EXPECT_EQ(sim::respond(radio, "AI0"), "");
    EXPECT_EQ(radio, start);
}

TEST(Interpreter, AutoInformationOnAndOff) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_FALSE(radio.autoInformation);
    sim::respond(radio, "AI1");
    EXPECT_TRUE(radio.autoInformation);
    sim::respond(radio, "AI0");
    EXPECT_FALSE(radio.autoInformation);
}

// Each of these is refused with "?;" and changes nothing.
class Refused : public testing::TestWithParam<std::string_view> {};

// The whole state is compared, so a command that stored part of its value before finding a bad
// character would fail even though it answers "?;".
TEST_P(Refused, AnswersQuestionMarkAndChangesNothing) {
    const sim::Radio start = sim::startingRadio();
    sim::Radio radio = start;
    EXPECT_EQ(sim::respond(radio, GetParam()), "?;");
    EXPECT_EQ(radio, start);
}

// Most entries break one thing at a time. A valid VFO setting is 13 characters and a valid memory
// write 23, so "FA0000705000" is one digit short and "FA0000705000A" has the right length but a
// letter in it. Among the writes, "...070" has mode 7, "...000" has mode 0 with a real frequency,
// "...022" has lockout 2, and the MW1 lines address channels without a transmit half. New entries
// must be invalid for the starting radio, because each case begins from it.
INSTANTIATE_TEST_SUITE_P(Malformed, Refused,
                         testing::Values(
                             // unknown, short or lower-case commands
                             "", "I", "XX", "id", "Id", "tx", "ai0",
                             // transmit, receive and auto-information with the wrong parameters
                             "TX0", "TX1", "RX0", "RX ", "AI", "AI2", "AI00", "AIX",
                             // queries with parameters
                             "ID0", "IF1", "FA0",
                             // VFO settings of the wrong length or with non-digits
                             "FA0000705000", "FA000070500000", "FA0000705000A", "FB 0007050000", "FA-0007050000",
                             "FC00007050000",
                             // modes and switches out of range
                             "MD", "MD0", "MD7", "MD12", "MDA", "SP", "SP2", "SP10", "FN", "FN3", "FN12", "FNA",
                             // memory reads
                             "MR", "MR00", "MR000", "MR00050", "MR20 05", "MR00A5", "MR1089", "MR0X05",
                             // memory writes: short, long, bad fields
                             "MW0 0500021300000", "MW0 050002130000020   ", "MW0 050002130000020     ",
                             "MW2 050002130000020    ", "MW0X050002130000020    ", "MW0 A50002130000020    ",
                             "MW0 05000213000A020    ", "MW0 050002130000070    ", "MW0 050002130000000    ",
                             "MW0 050002130000022    ", "MW0 050002130000020 X  ", "MW1 050002130000020    ",
                             "MW1 890002130000020    ",
                             // RIT, XIT, lock and scan switches; the offset steps take no parameters
                             "RT", "RT2", "RT10", "XT", "XTX", "LK", "LK2", "SC", "SC2", "RU1", "RD00010", "RC0",
                             // the frequency steps take no parameters; a channel is a blank and two digits
                             "UP1", "DN ", "MC", "MC5", "MC05", "MCX05", "MC 5A", "MC 100"));

// The offset RIT and XIT share moves only while one of them is on.
TEST(Interpreter, TheOffsetStepsWhileRitOrXitIsOn) {
    // Each step is 10 Hz: twelve RU give +0120, and fifteen RD from there give 120 - 150 = -30,
    // shown as "-0030", so the sign changes on the way through zero. After RT0 both switches are
    // off and even RC is refused, until XT1 allows it again.
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "RU"), "?;");
    EXPECT_EQ(sim::respond(radio, "RT1"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 24, 24), "1");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(sim::respond(radio, "RU"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 19, 23), "+0120");
    for (int i = 0; i < 15; ++i) sim::respond(radio, "RD");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 19, 23), "-0030");
    EXPECT_EQ(sim::respond(radio, "RT0"), "");
    EXPECT_EQ(sim::respond(radio, "RC"), "?;");
    EXPECT_EQ(sim::respond(radio, "XT1"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 24, 25), "01");
    EXPECT_EQ(sim::respond(radio, "RC"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 19, 23), "+0000");
}

// From +9980 the first RU reaches +9990 and the second has no effect, yet both are accepted with
// an empty reply. The limit holds rather than wrapping, which keeps the offset at a sign and four
// digits, the width of its status field.
TEST(Interpreter, TheOffsetStopsAtNineNinetyNineKilohertz) {
    sim::Radio radio = sim::startingRadio();
    radio.rit = true;
    radio.offset = "+9980";
    EXPECT_EQ(sim::respond(radio, "RU"), "");
    EXPECT_EQ(sim::respond(radio, "RU"), "");
    EXPECT_EQ(radio.offset, "+9990");
    radio.offset = "-9990";
    EXPECT_EQ(sim::respond(radio, "RD"), "");
    EXPECT_EQ(radio.offset, "-9990");
}

// What UP and DN move depends on function: '0' VFO A, '1' VFO B, '2' the channel number. A VFO
// moves by 10 Hz, so 14195000 becomes 14194990, and stops at 30 MHz without an error. The channel
// wraps instead, from 99 to 0 and back.
TEST(Interpreter, StepsMoveTheVfoInUseOrTheChannel) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "UP"), "");
    EXPECT_EQ(radio.vfoA, "00007050010");
    radio.function = '1';
    EXPECT_EQ(sim::respond(radio, "DN"), "");
    EXPECT_EQ(radio.vfoB, "00014194990");
    radio.vfoB = "00030000000";
    EXPECT_EQ(sim::respond(radio, "UP"), "");
    EXPECT_EQ(radio.vfoB, "00030000000");
    radio.function = '2';
    radio.channel = 99;
    EXPECT_EQ(sim::respond(radio, "UP"), "");
    EXPECT_EQ(radio.channel, 0);
    EXPECT_EQ(sim::respond(radio, "DN"), "");
    EXPECT_EQ(radio.channel, 99);
}

// The character before the two channel digits may be a blank or a 0, so "MC 42" and "MC007" both
// work. Scan shows at position 32 of the status; the lock is checked in the state and its text.
TEST(Interpreter, ChannelLockAndScanShowInTheStatus) {
    sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(sim::respond(radio, "MC 42"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 27, 28), "42");
    EXPECT_EQ(sim::respond(radio, "MC007"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 27, 28), "07");
    EXPECT_EQ(sim::respond(radio, "SC1"), "");
    EXPECT_EQ(at(sim::respond(radio, "IF"), 32, 32), "1");
    EXPECT_EQ(sim::respond(radio, "LK1"), "");
    EXPECT_TRUE(radio.locked);
    EXPECT_NE(sim::stateText(radio).find("\nlock 1\nscan 1\n"), std::string::npos);
}

// A receiver has no transmit offset; its RIT works as the transceiver's.
TEST(Interpreter, AReceiverRefusesXit) {
    // RIT still moves the shared offset on this model: one RU gives +0010. The refused XT1 must
    // leave the xit flag off too, as that flag alone would allow the steps.
    sim::Radio radio = sim::startingRadio();
    radio.modelDigit = sim::receiverModel;
    EXPECT_EQ(sim::respond(radio, "XT1"), "?;");
    EXPECT_FALSE(radio.xit);
    EXPECT_EQ(sim::respond(radio, "RT1"), "");
    EXPECT_EQ(sim::respond(radio, "RU"), "");
    EXPECT_EQ(radio.offset, "+0010");
}

// Checks the contents as minimum counts rather than exact channels, so the sample memories can be
// changed as long as the variety stays: full and empty channels, both below and within the split
// range.
TEST(Interpreter, StartingRadioLooksLikeARadioInUse) {
    const sim::Radio radio = sim::startingRadio();
    EXPECT_EQ(radio.vfoA, "00007050000");
    EXPECT_EQ(radio.vfoB, "00014195000");
    EXPECT_EQ(radio.mode, '2');
    EXPECT_EQ(radio.function, '0');
    EXPECT_FALSE(radio.rit);
    EXPECT_FALSE(radio.split);
    int full = 0;
    int emptyBelowSplit = 0;
    int fullSplit = 0;
    int emptySplit = 0;
    std::string modes;
    std::string megahertz;
    for (int n = 0; n < sim::memoryChannels; ++n) {
        const sim::MemoryChannel& stored = radio.memory[static_cast<std::size_t>(n)];
        const bool empty = stored.frequency == "00000000000";
        if (!empty) {
            ++full;
            if (modes.find(stored.mode) == std::string::npos) modes += stored.mode;
            // Characters 3 and 4 of the eleven digits are the tens and units of megahertz:
            // "00014195000" gives "14". Each new pair is appended to one string.
            if (megahertz.find(stored.frequency.substr(3, 2)) == std::string::npos) {
                megahertz += stored.frequency.substr(3, 2);
            }
            EXPECT_NE(stored.mode, '0') << n;
        } else {
            EXPECT_EQ(stored.mode, '0') << n;
        }
        if (n < sim::firstSplitChannel) {
            emptyBelowSplit += empty ? 1 : 0;
            // A transmit frequency stored below the split channels could not be read with MR1, so
            // the starting radio must not hold one there.
            EXPECT_EQ(stored.transmitFrequency, "00000000000") << n;
        } else if (empty) {
            ++emptySplit;
        } else {
            ++fullSplit;
            EXPECT_NE(stored.transmitFrequency, "00000000000") << n;
            // A split channel with equal halves would hide a mix-up of the two, so the samples
            // have to differ.
            EXPECT_NE(stored.transmitFrequency, stored.frequency) << n;
        }
    }
    EXPECT_GE(full, 20);
    EXPECT_GE(emptyBelowSplit, 20);
    EXPECT_GE(fullSplit, 3);
    EXPECT_GE(emptySplit, 1);
    // One character was added per distinct mode, so six means that all the modes MD accepts, 1 to
    // 6, occur.
    EXPECT_EQ(modes.size(), 6u) << modes;
    // Two characters per entry, so this asks for at least eight different megahertz values.
    EXPECT_GE(megahertz.size(), 2 * 8u) << megahertz;
}

TEST(Interpreter, StateTextHasOneLinePerFactAndChannel) {
    sim::Radio radio = sim::startingRadio();
    radio.memory[5] = channel("00021300000", '2', '1');
    radio.memory[90] = channel("00014195000", '2');
    radio.memory[90].transmitFrequency = "00014225000";
    radio.memory[90].transmitMode = '3';
    radio.split = true;
    const std::string text = sim::stateText(radio);
    // rfind with a start position of 0 can match only at the beginning, which makes this a test
    // for a prefix.
    EXPECT_EQ(text.rfind("vfoA 00007050000\nvfoB 00014195000\nmode 2\nfunction 0\nsplit 1\nchannel 00\n", 0), 0u);
    EXPECT_NE(text.find("\nmemory 05 00021300000 2 1\n"), std::string::npos);
    // Lines of split channels carry the transmit half after the lockout; the line of channel 05
    // above ends at the lockout.
    EXPECT_NE(text.find("\nmemory 90 00014195000 2 0 transmit 00014225000 3\n"), std::string::npos);
    EXPECT_NE(text.find("\nchannel 00\ntransmit 0\nmemory 00 "), std::string::npos);
    std::size_t lines = 0;
    // Counts newlines, not lines of text, so the total is right only if the last line is ended
    // too, which the check on text.back() confirms. The seven lines before the channels are vfoA,
    // vfoB, mode, function, split, channel and transmit.
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    // The radio's settings before the channels, RIT, XIT, offset, lock and scan after them.
    EXPECT_EQ(lines, 7u + 100u + 5u);
    // Ties the end of the channel list to the settings after it, so their order is fixed and
    // nothing may come between. It relies on channel 99 being empty in the starting radio.
    EXPECT_NE(
        text.find("\nmemory 99 00000000000 0 0 transmit 00000000000 0\nrit 0\nxit 0\noffset +0000\nlock 0\nscan 0\n"),
        std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Reading replies by position, the mode table, the channel text and the
// command texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "radio/protocol.h"
#include "radio/serial_port.h"

namespace {

using radio::Field;

// Replies are cut into fields by position, counted from 1 with both ends included, and command
// texts are built and sorted into queries and writes. The tables pin down what short, empty or
// foreign text gives: cutting yields less text or none, matching yields false, and the mode lookup
// yields an empty optional. The pieces fit together: a field cut from a memory reply becomes a
// write command or a mode label, and a channel label goes into a memory read.
struct PieceCase {
    std::string_view text;
    Field field;
    std::string_view expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PieceCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const PieceCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.text) << " " << shown.field.first << ".." << shown.field.last << " -> "
         << ::testing::PrintToString(shown.expected);
}

class PieceTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PieceTest, CutsAtTheEndAndNeverFails) {
    const auto& c = GetParam();
    EXPECT_EQ(radio::piece(c.text, c.field), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, PieceTest,
                         ::testing::Values(PieceCase{"IF00014195000", {1, 2}, "IF"},
                                           PieceCase{"IF00014195000", {3, 13}, "00014195000"},
                                           PieceCase{"IF000141", {8, 10}, "1"},  // runs past the end
                                           PieceCase{"IF000141", {11, 12}, ""},  // starts beyond the end
                                           PieceCase{"IF000141", {9, 9}, ""},    // just beyond the end
                                           PieceCase{"IF000141", {8, 8}, "1"},   // the last character
                                           PieceCase{"", {1, 2}, ""}, PieceCase{"ABC", {3, 2}, ""},  // reversed range
                                           PieceCase{"ABC", {0, 2}, "AB"}));                         // before the first

// A single position counts from 1 too: 3 is the last character of "MR0", and 4 gives empty text
// instead of reading past the end.
TEST(Piece, OneCharacterPosition) {
    EXPECT_EQ(radio::piece("IF0001419500000000+00000100002101", radio::ifReply::split), "1");
    EXPECT_EQ(radio::piece("MR0", 4), "");
    EXPECT_EQ(radio::piece("MR0", 3), "0");
}

struct MatchCase {
    std::string_view reply;
    std::string_view letters;
    bool matches;
};

void PrintTo(const MatchCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.reply) << " vs " << ::testing::PrintToString(shown.letters)
         << (shown.matches ? ": match" : ": no match");
}

class ReplyMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ReplyMatchTest, ComparesTheFirstTwoCharactersOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(radio::replyMatches(c.reply, c.letters), c.matches) << '"' << c.reply << '"';
}

// The letters must be at the very front, in the same case, and two in number: an empty or
// one-letter text matches nothing here, even where the reply begins with it. A reply that is just
// the two letters already matches, so a match does not promise that any field follows.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyMatchTest,
                         ::testing::Values(MatchCase{"", "IF", false}, MatchCase{"I", "IF", false},
                                           MatchCase{"IF", "IF", true}, MatchCase{"IF00014195000", "IF", true},
                                           MatchCase{"FA00007050000;", "FB", false},
                                           // the tail of VFO A's answer read after "FB;", the expected reply behind it
                                           MatchCase{"0;FB00014195000;", "FB", false}, MatchCase{"if000", "IF", false},
                                           MatchCase{"MR00", "MR", true}, MatchCase{"IF", "", false},
                                           MatchCase{"IF", "I", false}));

struct FrequencyCase {
    std::string_view reply;
    int fieldStart;
    std::string_view expected;
};

void PrintTo(const FrequencyCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.reply) << " from " << shown.fieldStart << " -> "
         << ::testing::PrintToString(shown.expected);
}

class FormatFrequencyTest : public ::testing::TestWithParam<FrequencyCase> {};

TEST_P(FormatFrequencyTest, ShowsMegahertzKilohertzAndHundredsOfHertz) {
    const auto& c = GetParam();
    EXPECT_EQ(radio::formatFrequency(c.reply, c.fieldStart), c.expected) << '"' << c.reply << '"';
}

// Of the eleven hertz digits the three leading ones and the last are left out: 00028123456 becomes
// 28, 123 and 45, and the final 6 is dropped, not rounded. The two dots are there whatever is
// missing, so "IF000141" gives "14.1." and an empty reply gives "..".
INSTANTIATE_TEST_SUITE_P(
    Replies, FormatFrequencyTest,
    ::testing::Values(FrequencyCase{"IF00014195000", radio::ifReply::frequencyField, "14.195.00"},
                      FrequencyCase{"IF000141", radio::ifReply::frequencyField, "14.1."},
                      FrequencyCase{"FA00007050000;", radio::frequencyReply::frequencyField, "07.050.00"},
                      FrequencyCase{"FB00028123456;", radio::frequencyReply::frequencyField, "28.123.45"},
                      FrequencyCase{"MR00050001425000020000", radio::memoryReply::frequencyField, "14.250.00"},
                      FrequencyCase{"", radio::ifReply::frequencyField, ".."},
                      FrequencyCase{"IF000", radio::ifReply::frequencyField, ".."},
                      FrequencyCase{"IF0001", radio::ifReply::frequencyField, "1.."}));

TEST(ModeText, TheSixModesWithTheirBlanks) {
    const std::pair<std::string_view, std::string_view> table[] = {
        {"1", "LSB"}, {"2", "USB"}, {"3", " CW"}, {"4", " FM"}, {"5", " AM"}, {"6", "FSK"},
    };
    for (const auto& [digit, label] : table) {
        // ASSERT ends the test here, because reading an empty optional on the next lines would be
        // undefined behaviour.
        ASSERT_TRUE(radio::modeText(digit).has_value()) << digit;
        EXPECT_EQ(*radio::modeText(digit), label);
        EXPECT_EQ(radio::modeText(digit)->size(), 3u);
    }
}

// The whole text has to be one known digit: "11" and "1 " are turned down although they begin with
// a valid one.
TEST(ModeText, NothingOutsideTheTable) {
    for (std::string_view digit : {"", "0", "7", "9", "A", " ", "11", "1 ", "33"}) {
        EXPECT_FALSE(radio::modeText(digit).has_value()) << '"' << digit << '"';
    }
}

TEST(ChannelLabel, TwoDigitsWithLeadingZero) {
    const std::pair<int, std::string_view> table[] = {{0, "00"},  {7, "07"},  {9, "09"},
                                                      {10, "10"}, {90, "90"}, {99, "99"}};
    for (const auto& [n, label] : table) {
        EXPECT_EQ(radio::channelLabel(n), label) << n;
    }
}

// setFrequency takes eight digits and puts three zeros before them to fill the eleven-digit field:
// "07050000" becomes FA, 000, 07050000 and the semicolon. The memory reads differ in their third
// character, 0 for MR0005; and 1 for the transmit side in MR1093;. memoryWrite puts MW before the
// body and adds no semicolon, so the caller's body has to bring its own.
TEST(Commands, TextsAsTheRadioExpectsThem) {
    namespace command = radio::command;
    const std::pair<std::string, std::string_view> table[] = {
        {command::setFrequency("A", "07050000"), "FA00007050000;"},
        {command::setFrequency("B", "14195000"), "FB00014195000;"},
        {command::setMode("3"), "MD3;"},
        {command::memoryRead(radio::channelLabel(5)), "MR0005;"},
        {command::memoryReadTransmit(radio::channelLabel(93)), "MR1093;"},
        {command::memoryRead("4"), "MR004;"},  // a short channel text goes as it stands
        {command::memoryWrite("0005000142500002000000"), "MW0005000142500002000000"},
        {command::memoryWrite(""), "MW"},
    };
    for (const auto& [built, expected] : table) {
        EXPECT_EQ(built, expected);
    }
    EXPECT_EQ(command::identity, "ID;");
    EXPECT_EQ(command::status, "IF;");
    EXPECT_EQ(command::splitOn, "SP1;");
    EXPECT_EQ(command::selectMemory, "FN2;");
}

TEST(Commands, WriteBodyIsTheStoredReplyAfterMr) {
    const std::string stored = "MR00050001425000020000;";
    // The body runs from behind "MR" through the semicolon, which is what makes the text built by
    // memoryWrite a complete command.
    const std::string body = radio::piece(stored, radio::memoryReply::body);
    EXPECT_EQ(radio::command::memoryWrite(body), "MW00050001425000020000;");
    EXPECT_EQ(radio::piece(stored, radio::memoryReply::channel), "05");
    EXPECT_EQ(radio::modeText(radio::piece(stored, radio::memoryReply::mode)), std::optional<std::string_view>{"USB"});
}

// The trace shows the settings an opening used in the ":baud,parity,data,stop" form.
TEST(Commands, QueriesAreTheReadsAndEverythingElseIsAWrite) {
    for (const std::string_view query : {"ID;", "IF;", "FA;", "FB;", "MR0004;", "MR1093;", "MR00;"}) {
        EXPECT_TRUE(radio::isQuery(query)) << query;
    }
    // The letters alone do not decide: "FA;" asks, but the same letters with digits behind them
    // set the frequency. Text too short to be a command, "" or "I", counts as a write as well.
    for (const std::string_view write :
         {"MW0 0400007040000300    ;", "MW;", "FA00014195000;", "MD2;", "SP1;", "FN0;", "TX;", "RX;", "", "I", "RC;",
          "RU;", "RD;", "UP;", "DN;", "RT1;", "MC 05;", "SC1;"}) {
        EXPECT_FALSE(radio::isQuery(write)) << write;
    }
}

// For a memory read the letters are not enough, since replies for different channels all begin
// with MR. The third character and the two channel digits must agree too: MR1 94 answers MR1094;
// but not MR0094;. The fourth character may differ, as the reply has a blank where the command has
// a zero.
TEST(Commands, AReplyAnswersACommandByItsLettersAndAMemoryReadsByItsChannelToo) {
    EXPECT_TRUE(radio::answersCommand("FA00007050000;", "FA;"));
    EXPECT_FALSE(radio::answersCommand("FB00014195000;", "FA;"));
    EXPECT_TRUE(radio::answersCommand("MR0 0400007040000300    ;", "MR0004;"));
    EXPECT_FALSE(radio::answersCommand("MR0 0300003750000010    ;", "MR0004;"));
    EXPECT_FALSE(radio::answersCommand("MR1 9400028495000200    ;", "MR0094;"));
    EXPECT_TRUE(radio::answersCommand("MR1 9400028495000200    ;", "MR1094;"));
    EXPECT_FALSE(radio::answersCommand("?;", "IF;"));
}

TEST(LineSettings, TextOfTheRadiosTwoSettings) {
    EXPECT_EQ(radio::settingsText(radio::twoStopBits), ":4800,n,8,2");
    EXPECT_EQ(radio::settingsText(radio::oneStopBit), ":4800,n,8,1");
    // Values that belong to neither of the radio's settings show that the text is put together
    // from the fields, in the order baud, parity, data bits, stop bits.
    EXPECT_EQ(radio::settingsText(radio::LineSettings{9600, 'e', 7, 1}), ":9600,e,7,1");
}

}  // namespace

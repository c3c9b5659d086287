// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's commands and reply layouts, as plain functions over texts.
//
// Replies are read by fixed 1-based character positions only: a piece that
// starts beyond the end of a reply is empty, one that runs past it is cut
// short; neither is an error. Each reply position is named once, below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace radio {

// Characters first..last (1-based, inclusive) of a text, cut at its end.
struct Field {
    int first;
    int last;
};
std::string piece(std::string_view text, Field);
// One character as a text: "" when the position lies beyond the end.
std::string piece(std::string_view text, int position);

// What the radio tunes, receive and transmit alike; it tunes in 10 Hz steps.
inline constexpr std::int64_t lowestHertz = 100'000;
inline constexpr std::int64_t highestHertz = 30'000'000;
inline constexpr std::int64_t tuningStepHertz = 10;
// Its memory channels 00..99; 90..99 also hold a transmit frequency.
inline constexpr int channelCount = 100;
inline constexpr int firstSplitChannel = 90;
// The RIT/XIT offset: 10 Hz steps (RU, RD), up to 9.99 kHz either way.
inline constexpr std::int64_t offsetStepHertz = 10;
inline constexpr std::int64_t offsetLimitHertz = 9'990;

// The one mode table: the digit the radio's MD command, IF status and
// memory carry; the 3-character label the screens show; Hamlib's name; and
// CHIRP's (both call FSK "RTTY").
struct ModeName {
    char digit;
    std::string_view label;
    std::string_view hamlib;
    std::string_view chirp;
};
inline constexpr std::array<ModeName, 6> modes{{
    {'1', "LSB", "LSB", "LSB"},
    {'2', "USB", "USB", "USB"},
    {'3', " CW", "CW", "CW"},
    {'4', " FM", "FM", "FM"},
    {'5', " AM", "AM", "AM"},
    {'6', "FSK", "RTTY", "RTTY"},
}};
// The table's entry for a digit; nothing for any other.
const ModeName* modeOfDigit(char digit);

namespace idReply {
inline constexpr int model = 5;  // "4" TS-440S, "5" R-5000
}  // namespace idReply

namespace ifReply {
inline constexpr int frequencyField = 3;  // 11 digits, 3-13
inline constexpr Field offset{19, 23};    // sign and 4 digits in Hz, RIT and XIT alike
inline constexpr int offsetSign = 19;
inline constexpr int offsetUnit = 20;
inline constexpr Field offsetFraction{21, 22};
inline constexpr int rit = 24;
inline constexpr int xit = 25;
inline constexpr Field channel{27, 28};
inline constexpr int transmitting = 29;
inline constexpr int mode = 30;
inline constexpr int selection = 31;  // "0" VFO A, "1" VFO B, "2" memory
inline constexpr int scanning = 32;
inline constexpr int split = 33;
}  // namespace ifReply

namespace frequencyReply {
inline constexpr int frequencyField = 3;
}

namespace memoryReply {
inline constexpr Field body{3, 24};  // what an MW command carries
inline constexpr int half = 3;       // "0" receive, "1" transmit
inline constexpr Field channel{5, 6};
inline constexpr int frequencyField = 7;   // 11 digits, 7-17
inline constexpr Field emptyMark{10, 17};  // all "0": an empty channel
inline constexpr int mode = 18;
}  // namespace memoryReply

// "MM.kkk.hh" from a memory reply's frequency field; a short reply gives a
// shorter text, an empty one "..".
std::string memoryFrequencyText(std::string_view reply);
// The label of a memory reply's mode digit, "───" for anything outside 1..6.
std::string memoryModeLabel(std::string_view reply);
// True when characters 10..17 of a receive reply are exactly "00000000".
bool isEmptyChannel(std::string_view rxReply);

// True when the reply's first two characters are the letters.
bool replyMatches(std::string_view reply, std::string_view letters);
// "MM.kkk.hh" from the frequency field starting at `fieldStart`: characters
// +3..+4, ".", +5..+7, ".", +8..+9. A short reply gives a shorter text.
std::string formatFrequency(std::string_view reply, int fieldStart);
// The 3-character label of a mode digit "1".."6"; nothing for any other text.
std::optional<std::string_view> modeText(std::string_view digit);
// "00".."99": the last two characters of the decimal text of n + 100.
std::string channelLabel(int n);
// True for exactly two decimal digits: a channel number that may go into a command.
bool isChannelDigits(std::string_view text);
// True when a memory reply is the one asked for: "MR", then the half digit
// ("0" receive, "1" transmit) and, at positions 5-6, the channel digits.
bool isMemoryReplyFor(std::string_view reply, char half, std::string_view channel);
// True for a command the radio answers with a reply of its own: a memory
// read, ID;, IF;, FA; or FB;. Everything else (MW, the settings, the steps)
// is a write that gets no reply.
bool isQuery(std::string_view command);
// True when a whole reply answers the command: its two letters, and for a
// memory read its half and channel too.
bool answersCommand(std::string_view reply, std::string_view command);
// A status flag's two characters (RIT, XIT, transmitting, split).
namespace flag {
inline constexpr char on = '1';
inline constexpr char off = '0';
}  // namespace flag

// Which of VFO A, VFO B and memory is in use: the status reply's selection
// character '0', '1', '2', and the FN command's digit alike.
enum class Selection { vfoA, vfoB, memory };
constexpr char selectionCharacter(Selection selection) {
    switch (selection) {
    case Selection::vfoB: return '1';
    case Selection::memory: return '2';
    case Selection::vfoA: break;
    }
    return '0';
}
// Nothing for any text but "0", "1", "2".
std::optional<Selection> selectionOf(std::string_view character);

// The radio's word for a command it refuses.
inline constexpr std::string_view refusal = "?;";

// "───": three CP437 0xC4, shown for a mode or a channel with nothing to show.
inline constexpr std::string_view noModeLabel{"\xC4\xC4\xC4", 3};

namespace command {
inline constexpr std::string_view identity = "ID;";
inline constexpr std::string_view status = "IF;";
inline constexpr std::string_view vfoA = "FA;";
inline constexpr std::string_view vfoB = "FB;";
inline constexpr std::string_view splitOn = "SP1;";
inline constexpr std::string_view splitOff = "SP0;";
inline constexpr std::string_view selectVfoA = "FN0;";
inline constexpr std::string_view selectVfoB = "FN1;";
inline constexpr std::string_view selectMemory = "FN2;";
inline constexpr std::string_view transmit = "TX;";
inline constexpr std::string_view receive = "RX;";
inline constexpr std::string_view ritOn = "RT1;";
inline constexpr std::string_view ritOff = "RT0;";
inline constexpr std::string_view xitOn = "XT1;";
inline constexpr std::string_view xitOff = "XT0;";
inline constexpr std::string_view lockOn = "LK1;";
inline constexpr std::string_view lockOff = "LK0;";
inline constexpr std::string_view offsetClear = "RC;";
inline constexpr std::string_view offsetUp = "RU;";
inline constexpr std::string_view offsetDown = "RD;";
inline constexpr std::string_view stepUp = "UP;";
inline constexpr std::string_view stepDown = "DN;";
inline constexpr std::string_view scanOn = "SC1;";
inline constexpr std::string_view scanOff = "SC0;";
// "MC " + two-digit channel + ";": the memory channel in use.
std::string selectChannel(int channel);
// Auto-information: the radio sends its status (IF) on its own after each
// change (on), or not (off).
inline constexpr std::string_view autoInformationOn = "AI1;";
inline constexpr std::string_view autoInformationOff = "AI0;";
// "FN0;", "FN1;", "FN2;".
std::string_view select(Selection);
// "MR00" + channel + ";"; the channel text is passed as read (may be short).
std::string memoryRead(std::string_view channel);
// "MR10" + channel + ";": the transmit half of split channel 90..99.
std::string memoryReadTransmit(std::string_view channel);
// "MW" + body: the body is sent as given.
std::string memoryWrite(std::string_view body);
// "F" + vfo + "000" + eight digits + ";".
std::string setFrequency(std::string_view vfo, std::string_view eightDigits);
// "MD" + digit + ";".
std::string setMode(std::string_view digit);
}  // namespace command

}  // namespace radio

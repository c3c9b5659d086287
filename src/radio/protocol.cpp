// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers over the radio's fixed-position replies, and the command texts.
#include "radio/protocol.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace radio {

namespace {

// Where the shown digits stand, counted from the start of a frequency field:
// tens and units of MHz, the three kHz digits, hundreds and tens of Hz.
constexpr Field megahertzDigits{3, 4};
constexpr Field kilohertzDigits{5, 7};
constexpr Field hertzDigits{8, 9};

// Offsets are added to a 1-based start, so a field starting at 3 has its MHz digits at 6..7, its
// kHz digits at 8..10 and the tens and hundreds of Hz at 11..12.
constexpr Field fieldAt(int fieldStart, Field offsets) {
    return {fieldStart + offsets.first, fieldStart + offsets.last};
}

// As long as memoryReply::emptyMark (positions 10..17), so the comparison can only succeed on a
// reply that reaches position 17.
constexpr std::string_view emptyMark = "00000000";

constexpr Field replyLetters{1, 2};
constexpr std::size_t letterCount = 2;

}  // namespace

// Works in signed wide integers, so a zero or negative position and the sums below cannot wrap.
// For "IF;" and {2, 5} the end is cut from 5 to 3 and the result is "F;".
std::string piece(std::string_view text, Field field) {
    // Positions before the first character are simply not there.
    const long long first = field.first < 1 ? 1 : field.first;
    const long long last = field.last;
    const auto length = static_cast<long long>(text.size());
    // Must come before substr, which throws when its start lies beyond the text. An empty text
    // also ends here, as first is at least 1.
    if (last < first || first > length) {
        return {};
    }
    const long long end = last < length ? last : length;
    return std::string(text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(end - first + 1)));
}

std::string piece(std::string_view text, int position) { return piece(text, Field{position, position}); }

// The length test keeps a cut reply from matching: without it a reply of "I" would match the
// letters "I", and an empty reply would match empty letters.
bool replyMatches(std::string_view reply, std::string_view letters) {
    return letters.size() == letterCount && piece(reply, replyLetters) == letters;
}

// For "FA00014200000;" and a field starting at 3 this gives "14.200.00". The units of Hz, the
// field's last digit, are not shown. The dots are added even when the pieces are empty.
std::string formatFrequency(std::string_view reply, int fieldStart) {
    return piece(reply, fieldAt(fieldStart, megahertzDigits)) + "." +
           piece(reply, fieldAt(fieldStart, kilohertzDigits)) + "." + piece(reply, fieldAt(fieldStart, hertzDigits));
}

// The returned view points into the constant mode table, so it stays valid after the digit's own
// text is gone.
std::optional<std::string_view> modeText(std::string_view digit) {
    if (digit.size() != 1) {
        return std::nullopt;
    }
    if (const ModeName* mode = modeOfDigit(digit.front())) return mode->label;
    return std::nullopt;
}

const ModeName* modeOfDigit(char digit) {
    for (const ModeName& mode : modes) {
        if (mode.digit == digit) return &mode;
    }
    return nullptr;
}

// Adding 100 provides the leading zero: 7 becomes 107 and gives "07". Numbers above 99 wrap, so
// 123 gives "23", and a sum of a single digit is returned as it is.
std::string channelLabel(int n) {
    // Wide arithmetic: the rule stays defined for any int.
    const std::string decimal = std::to_string(static_cast<long long>(n) + 100);
    return decimal.size() <= 2 ? decimal : decimal.substr(decimal.size() - 2);
}

bool isChannelDigits(std::string_view text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return text.size() == 2 && digit(text[0]) && digit(text[1]);
}

// A reply cut before position 6 yields a shorter channel piece and so does not match a two-digit
// channel.
bool isMemoryReplyFor(std::string_view reply, char half, std::string_view channel) {
    return replyMatches(reply, "MR") && piece(reply, memoryReply::half) == std::string(1, half) &&
           piece(reply, memoryReply::channel) == channel;
}

// A memory read is known by its prefix because its channel varies; the other reads must match
// whole. "FA;" is therefore a query, while "FA00014200000;", which sets the frequency, is not.
bool isQuery(std::string_view command) {
    if (command.starts_with("MR")) return true;
    // RC; RU; RD; UP; DN; have the same shape, but the radio answers none of them.
    constexpr std::array<std::string_view, 4> reads{command::identity, command::status, command::vfoA, command::vfoB};
    return std::find(reads.begin(), reads.end(), command) != reads.end();
}

// A memory read carries its half and channel at the same positions as its reply, so the reply's
// layout is used on the command too. "MR0012;" is answered by an MR reply with "0" at position 3
// and "12" at 5..6, not by one for the transmit half or another channel.
bool answersCommand(std::string_view reply, std::string_view command) {
    const std::string letters(command.substr(0, 2));
    if (!replyMatches(reply, letters)) return false;
    if (letters != "MR") return true;
    return isMemoryReplyFor(reply, command.size() > 2 ? command[2] : '\0', piece(command, memoryReply::channel));
}

std::string memoryFrequencyText(std::string_view reply) { return formatFrequency(reply, memoryReply::frequencyField); }

std::string memoryModeLabel(std::string_view reply) {
    return std::string(modeText(piece(reply, memoryReply::mode)).value_or(noModeLabel));
}

// A reply that ends before position 17 gives a shorter piece and counts as not empty.
bool isEmptyChannel(std::string_view rxReply) { return piece(rxReply, memoryReply::emptyMark) == emptyMark; }

// Searches through selectionCharacter, so decoding and encoding share one mapping and cannot drift
// apart.
std::optional<Selection> selectionOf(std::string_view character) {
    for (const Selection selection : {Selection::vfoA, Selection::vfoB, Selection::memory}) {
        if (character.size() == 1 && character.front() == selectionCharacter(selection)) return selection;
    }
    return std::nullopt;
}

namespace command {

std::string_view select(Selection selection) {
    switch (selection) {
    case Selection::vfoB: return selectVfoB;
    case Selection::memory: return selectMemory;
    case Selection::vfoA: break;
    }
    return selectVfoA;
}

// The second "0" fills position 4, which puts the channel at positions 5..6, where answersCommand
// looks for it.
std::string memoryRead(std::string_view channel) { return "MR00" + std::string(channel) + ";"; }

std::string memoryReadTransmit(std::string_view channel) { return "MR10" + std::string(channel) + ";"; }

// Unlike the other builders this adds no ";", so the body has to bring its own.
std::string memoryWrite(std::string_view body) { return "MW" + std::string(body); }

// The three zeros widen eight digits to the eleven of a frequency field: "A" and "14200000" give
// "FA00014200000;".
std::string setFrequency(std::string_view vfo, std::string_view eightDigits) {
    return "F" + std::string(vfo) + "000" + std::string(eightDigits) + ";";
}

// Going through channelLabel keeps the channel at two digits for 0..99, but a larger number wraps:
// 107 selects channel 07.
std::string selectChannel(int channel) { return "MC " + channelLabel(channel) + ";"; }

std::string setMode(std::string_view digit) { return "MD" + std::string(digit) + ";"; }

}  // namespace command

}  // namespace radio

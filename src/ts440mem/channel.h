// SPDX-License-Identifier: GPL-3.0-or-later
// One memory channel as an operator thinks of it, and its two records in the
// memory file: what ts440ctl saves when the radio answers the read-out.
//
// A channel's receive record is the radio's 24-character reply to "MR00cc;",
// a split channel's transmit record its reply to "MR10cc;". Encoding gives
// exactly those replies; decoding takes only text of that exact layout, so a
// record that decodes to a channel encodes back to the same bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "radio/protocol.h"

namespace ts440mem {

using radio::channelCount;
using radio::firstSplitChannel;
inline constexpr long long lowestHertz = radio::lowestHertz;
inline constexpr long long highestHertz = radio::highestHertz;
inline constexpr long long tuningStepHertz = radio::tuningStepHertz;

struct Channel {
    long long receiveHertz = 0;
    char modeDigit = '1';  // "1".."6" as the radio stores it
    bool lockedOut = false;
    std::optional<long long> transmitHertz;  // split channels 90..99 only

    bool operator==(const Channel&) const = default;
};

// Channels 0..99; nothing is an empty channel.
using ChannelSet = std::array<std::optional<Channel>, channelCount>;

// The CHIRP name of a mode digit ("" for a digit outside "1".."6").
std::string_view chirpModeName(char digit);
// The digit of a CHIRP mode name, case and surrounding blanks ignored; NFM
// is FM.
std::optional<char> modeDigitOf(std::string_view chirpName);
// "LSB, USB, CW, FM, AM or RTTY", for messages.
std::string chirpModeNames();

// True when the radio tunes this frequency (range and 10 Hz steps).
bool tunable(long long hertz);
// "14.195000": MHz with six decimals.
std::string megahertzText(long long hertz);

// The receive record of a channel (nothing: the empty-channel form), and the
// transmit record of a split channel (zeros and mode "0" without a split; the
// channel's one lockout in both), with no quotes and no line end.
std::string receiveRecord(int channel, const std::optional<Channel>&);
std::string transmitRecord(int channel, const std::optional<Channel>&);

// What a record's text says, read by position; nothing when the text is not
// one well-formed reply of that half (any channel digits).
enum class Half { receive, transmit };
struct RecordFields {
    int channel;
    long long hertz;
    char modeDigit;  // "0".."6"; "0" belongs to an empty channel
    bool lockedOut;
};
std::optional<RecordFields> recordFields(std::string_view text, Half);

}  // namespace ts440mem

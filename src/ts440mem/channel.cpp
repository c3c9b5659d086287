// SPDX-License-Identifier: GPL-3.0-or-later
#include "ts440mem/channel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "radio/protocol.h"

namespace ts440mem {
namespace {

// The record's places beyond those named in radio::memoryReply (which the
// read-out and the live display read): the gap, the lockout flag and the tail.
namespace layout {
// Builds and parses the radio's 24-byte memory record, and translates modes between the radio's
// digits and CHIRP's names through the one table radio::modes. Positions count from 1, so the "MR"
// in front takes 1 and 2. Writing appends the parts in order in record, while reading cuts them
// out by position in recordFields, so a change to the layout has to be made on both sides.
constexpr int half = 3;      // "0" receive, "1" transmit
constexpr int gap = 4;       // a blank
constexpr int lockout = 19;  // "1": the channel is skipped when scanning
constexpr radio::Field tail{20, 23};
constexpr int end = 24;  // ";"
constexpr std::size_t length = 24;
// Both ends of a Field are included, so adding 10 covers eleven digits, just as 20 to 23 covers
// the four blanks of the tail.
constexpr radio::Field frequency{radio::memoryReply::frequencyField, radio::memoryReply::frequencyField + 10};
}  // namespace layout

constexpr std::string_view narrowFm = "NFM";
constexpr std::string_view letters = "MR";
constexpr std::string_view tailText = "    ";
constexpr char emptyMode = '0';
constexpr std::size_t frequencyDigits = 11;

char halfDigit(Half half) { return half == Half::receive ? '0' : '1'; }

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pads with zeros on the left: 14074000 becomes 00014074000. Eleven is a minimum width, so a
// longer number is not cut and would push the rest of the record out of place.
std::string elevenDigits(long long hertz) {
    char text[24];
    std::snprintf(text, sizeof text, "%011lld", hertz);
    return text;
}

// The reply as the radio gives it: "MR", half, blank, channel, frequency,
// mode, lockout, four blanks, ";".
std::string record(Half half, int channel, long long hertz, char mode, bool lockedOut) {
    std::string text(letters);
    text += halfDigit(half);
    text += ' ';
    text += radio::channelLabel(channel);
    text += elevenDigits(hertz);
    text += mode;
    text += lockedOut ? '1' : '0';
    text += tailText;
    text += ';';
    return text;
}

}  // namespace

// An unknown digit gives an empty view, not an error.
std::string_view chirpModeName(char digit) {
    for (const radio::ModeName& mode : radio::modes) {
        if (mode.digit == digit) return mode.chirp;
    }
    return {};
}

// Blanks and tabs around the name are dropped and case is ignored, so " nfm " is first read as FM
// and then looked up. Only the given name is raised to upper case, so a table name has to be in
// upper case to match. A blank or unknown name gives nullopt.
std::optional<char> modeDigitOf(std::string_view chirpName) {
    const auto first = chirpName.find_first_not_of(" \t");
    const auto last = chirpName.find_last_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view name = chirpName.substr(first, last - first + 1);
    // CHIRP's narrow FM: the radio's only FM is narrow.
    const bool narrow = std::equal(name.begin(), name.end(), narrowFm.begin(), narrowFm.end(),
                                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    if (narrow) name = "FM";
    for (const radio::ModeName& mode : radio::modes) {
        const bool same = std::equal(name.begin(), name.end(), mode.chirp.begin(), mode.chirp.end(),
                                     [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
        if (same) return mode.digit;
    }
    return std::nullopt;
}

std::string chirpModeNames() {
    std::string names;
    for (std::size_t i = 0; i < radio::modes.size(); ++i) {
        // The last name is joined with "or" and the others with commas: A, B and C give "A, B or
        // C".
        if (i > 0) names += i + 1 == radio::modes.size() ? " or " : ", ";
        names += radio::modes[i].chirp;
    }
    return names;
}

// Both limits are included, and the step is counted from zero, not from the lowest frequency.
bool tunable(long long hertz) { return hertz >= lowestHertz && hertz <= highestHertz && hertz % tuningStepHertz == 0; }

// Integer arithmetic keeps each hertz without rounding: 7030500 gives "7.030500". Without the
// padding to six places the remainder 30500 would read as "7.30500". The value must not be
// negative, or the remainder would bring a second minus sign.
std::string megahertzText(long long hertz) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", hertz / 1'000'000, hertz % 1'000'000);
    return text;
}

// An empty channel still yields a full-length record, with zeros for the frequency, mode "0" and
// no lockout.
std::string receiveRecord(int channel, const std::optional<Channel>& stored) {
    if (!stored) return record(Half::receive, channel, 0, emptyMode, false);
    return record(Half::receive, channel, stored->receiveHertz, stored->modeDigit, stored->lockedOut);
}

// The radio keeps one lockout per channel and shows it in both halves; a
// transmit half never written holds zeros and mode "0".
std::string transmitRecord(int channel, const std::optional<Channel>& stored) {
    if (!stored) return record(Half::transmit, channel, 0, emptyMode, false);
    if (!stored->transmitHertz) return record(Half::transmit, channel, 0, emptyMode, stored->lockedOut);
    return record(Half::transmit, channel, *stored->transmitHertz, stored->modeDigit, stored->lockedOut);
}

// Cuts out the fields, then accepts the text only if each position holds what the layout demands.
// `half` is the half the caller expects, so a well-formed record of the other half is refused too.
// Mode "0" is accepted, so an empty channel's record is read as frequency zero and not rejected.
std::optional<RecordFields> recordFields(std::string_view text, Half half) {
    using radio::piece;
    const std::string channel = piece(text, radio::memoryReply::channel);
    const std::string frequency = piece(text, layout::frequency);
    const std::string mode = piece(text, radio::memoryReply::mode);
    const std::string lockout = piece(text, layout::lockout);
    // The mode is compared as a string, where "35" would also lie between "0" and "6"; the size
    // test rules that out.
    const bool wellFormed = text.size() == layout::length && text.substr(0, letters.size()) == letters &&
                            piece(text, layout::half) == std::string(1, halfDigit(half)) &&
                            piece(text, layout::gap) == " " && allDigits(channel) &&
                            frequency.size() == frequencyDigits && allDigits(frequency) && mode >= "0" && mode <= "6" &&
                            mode.size() == 1 && (lockout == "0" || lockout == "1") &&
                            piece(text, layout::tail) == tailText && piece(text, layout::end) == ";";
    if (!wellFormed) return std::nullopt;
    // The conversions rely on the checks above: both texts are non-empty and all digits, and
    // eleven digits fit a long long.
    return RecordFields{std::stoi(channel), std::stoll(frequency), mode[0], lockout == "1"};
}

}  // namespace ts440mem

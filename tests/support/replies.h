// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's replies built for tests, one builder each, by the positions
// radio/protocol.h names, so no test spells a reply layout out by hand.
#pragma once

#include <cstdio>
#include <string>

#include "radio/protocol.h"

namespace support {

// The eleven digits of a frequency field.
inline std::string elevenDigits(long long hertz) {
    char text[16];
    std::snprintf(text, sizeof text, "%011lld", hertz);
    return text;
}

// An IF reply: 35 characters and ";". Every field as the radio sends it.
struct StatusFields {
    std::string frequency = "00007050000";  // 3-13
    std::string stepAndBlanks = "00000";    // 14-18
    std::string offset = "+0000";           // 19-23: sign and four digits
    char rit = '0';                         // 24
    char xit = '0';                         // 25
    std::string channel = "00";             // 27-28
    char transmitting = '0';                // 29
    char mode = '2';                        // 30
    char selection = '0';                   // 31
    char split = '0';                       // 33
    std::string tail = "00";                // 34-35
};

inline std::string statusReply(const StatusFields& f) {
    std::string reply = "IF" + f.frequency + f.stepAndBlanks + f.offset;
    reply += f.rit;
    reply += f.xit;
    reply += '0';
    reply += f.channel;
    reply += f.transmitting;
    reply += f.mode;
    reply += f.selection;
    reply += '0';
    reply += f.split;
    return reply + f.tail + ";";
}

// The radio's answer to "MR00cc;" (receive) or "MR10cc;" (transmit): 24 characters.
inline std::string memoryReply(char half, int channel, long long hertz, char mode, char lockout = '0') {
    return std::string("MR") + half + " " + radio::channelLabel(channel) + elevenDigits(hertz) + mode + lockout +
           "    ;";
}

}  // namespace support

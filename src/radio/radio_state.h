// SPDX-License-Identifier: GPL-3.0-or-later
// The one model of the radio's state: the newest status (IF) and VFO
// replies any exchange read, decoded once into a typed view, and patched at
// once by a write the radio confirmed.
//
// Whoever reads the radio (the live display's polling, a client's own
// query) feeds the model through observe(); a confirmed write changes the
// stored reply at its named positions, so a read right after it gives the
// written value, and the next status the radio sends confirms or corrects
// it. A write whose outcome is not known makes the model forget (stale).
// Pure: no I/O, times are given by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "radio/protocol.h"

namespace radio {

// A status reply (IF) as values. The reply's own characters stay in
// `reply` for the screens, which show them as they came.
struct StatusView {
    std::string reply;
    std::int64_t hertz = 0;  // of the VFO or channel in use
    char modeDigit = '0';    // "1".."6" as the radio sends it; radio::modeText names it
    Selection selection = Selection::vfoA;
    bool split = false;
    bool transmitting = false;
    bool rit = false;
    bool xit = false;
    std::string channel;  // positions 27-28 as sent

    // Nothing unless the reply is an IF reply whose frequency is 11 digits
    // and whose selection is one the radio has.
    static std::optional<StatusView> decode(std::string_view reply);
};

// The frequency in a VFO reply (FA or FB); nothing for anything else.
std::optional<std::int64_t> vfoHertz(std::string_view reply, std::string_view letters);

class RadioState {
public:
    using Clock = std::chrono::steady_clock;

    // A reply read for `command`; replies to other commands change nothing.
    void observe(std::string_view command, std::string_view reply, Clock::time_point at);

    // The newest status, when read no longer than `maxAge` before `now`
    // and nothing since has made it unsure.
    std::optional<StatusView> status(Clock::time_point now, Clock::duration maxAge) const;
    // The newest frequency of VFO A or B (selection vfoA or vfoB), as `status`.
    std::optional<std::int64_t> vfo(Selection which, Clock::time_point now, Clock::duration maxAge) const;
    // The mode digit VFO A or B had when a status last showed it in use, as `status`.
    std::optional<char> modeOf(Selection which, Clock::time_point now, Clock::duration maxAge) const;

    // Confirmed writes, applied to what the model holds.
    void frequencySet(Selection vfo, std::int64_t hertz);
    void modeSet(char digit);
    void splitSet(bool on);
    void selected(Selection which);
    void transmitSet(bool on);
    // A write went out whose effect is not known: every reading is stale.
    void forget();

private:
    struct Reading {
        std::string reply;
        Clock::time_point at;
    };
    void patchStatus(int position, std::string_view text);

    std::optional<Reading> status_;
    std::optional<Reading> vfoA_;
    std::optional<Reading> vfoB_;
    // The last status that showed VFO A, and VFO B, in use.
    // The status last read on that VFO, when newer than its VFO reply.
    std::optional<Reading> newerStatusOn(Selection which) const;

    std::optional<Reading> statusOnA_;
    std::optional<Reading> statusOnB_;
};

}  // namespace radio

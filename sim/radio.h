// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio's state and its command interpreter: pure, no I/O.
//
// Commands are two upper-case letters, fixed-width parameters and ";".
// respond() takes one command without its ";" and gives the reply text
// ("" for a setting command, "?;" for anything it does not understand).
// A command it refuses changes nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct MemoryChannel {
    std::string frequency = "00000000000";  // 11 digits in Hz; all zeros: empty
    char mode = '0';
    char lockout = '0';  // one per channel: written by either half
    // The transmit half, kept for the split channels 90..99 only.
    std::string transmitFrequency = "00000000000";
    char transmitMode = '0';

    bool operator==(const MemoryChannel&) const = default;
};

inline constexpr char receiverModel = '5';  // the R-5000: it receives only

struct Radio {
    char modelDigit = '4';  // "ID004;" TS-440S; receiverModel R-5000
    std::string vfoA = "00007050000";
    std::string vfoB = "00014195000";
    char mode = '2';      // 1 LSB, 2 USB, 3 CW, 4 FM, 5 AM, 6 FSK
    char function = '0';  // 0 VFO A, 1 VFO B, 2 memory
    bool split = false;
    bool transmitting = false;
    bool rit = false;
    bool xit = false;
    std::string offset = "+0000";  // RIT/XIT offset: sign and 4 digits
    int channel = 0;               // the current memory channel
    bool locked = false;           // LK: the tuning knob locked
    bool scanning = false;         // SC
    // AI1: the radio sends its status (IF) on its own after each change.
    bool autoInformation = false;
    std::array<MemoryChannel, 100> memory{};

    bool operator==(const Radio&) const = default;
};

inline constexpr int memoryChannels = 100;
// The RIT/XIT offset moves in 10 Hz steps (RU, RD) up to 9.99 kHz either way.
inline constexpr int offsetStepHertz = 10;
inline constexpr int offsetLimitHertz = 9990;
// UP and DN move the VFO in use by one tuning step, within what it tunes.
inline constexpr long long tuningStepHertz = 10;
inline constexpr long long lowestHertz = 100'000;
inline constexpr long long highestHertz = 30'000'000;
inline constexpr int firstSplitChannel = 90;  // 90..99 hold a transmit half

// The R-5000 has no transmitter: it refuses TX and XT ("?;") and never shows
// transmit.
inline bool isReceiver(const Radio& radio) { return radio.modelDigit == receiverModel; }

// A believable radio at power-on: HF amateur VFOs, full, empty and split channels.
Radio startingRadio();

// Interprets one command (without its ";"): the reply, "" when none is due.
// Never throws for any input; out-of-range state (a channel outside 0..99)
// is read as channel 0.
std::string respond(Radio&, std::string_view command);

// The radio's state as text, one fact per line, for tests and --dump:
//   vfoA 00007050000
//   vfoB 00014195000
//   mode 2
//   function 0
//   split 0
//   channel 00
//   transmit 0
//   memory 00 00003750000 1 0          (frequency, mode, lockout)
//   ...
//   memory 90 00014195000 2 0 transmit 00014225000 2   (90..99 only)
//   rit 0
//   xit 0
//   offset +0000
//   lock 0
//   scan 0
// Channels 00..99 in order, each line ended by "\n".
std::string stateText(const Radio&);

// What the line server does wrong on purpose.
struct Faults {
    bool silent = false;
    std::size_t cutRepliesTo = 0;         // 0: whole replies
    std::chrono::milliseconds lateBy{0};  // added to the turnaround
    // Above lateBy, each reply later by up to this much more, drawn anew for
    // each reply: a link whose delay jitters.
    std::chrono::milliseconds lateSpread{0};
    // Each reply starts at least this long after the one before it ended: a
    // radio that answers an idle line at once, but whose replies queue up
    // behind each other when asked faster.
    std::chrono::milliseconds replyGap{0};
    bool garbage = false;        // replies replaced by noise
    std::size_t floodBytes = 0;  // sent after each reply
    bool escapes = false;        // escape sequences and control bytes in replies
    // Extra idle time between the characters of every reply: a radio or link
    // that sends slowly, so a reply runs past the reader's pause.
    std::chrono::milliseconds characterGap{0};

    bool operator==(const Faults&) const = default;
};

}  // namespace sim

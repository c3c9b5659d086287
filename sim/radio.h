// The simulated radio's state and its command interpreter: pure, no I/O.
//
// Commands are two upper-case letters, fixed-width parameters and ";".
// respond() takes one command without its ";" and gives the reply text
// ("" for a setting command, "?;" for anything it does not understand).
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
    char lockout = '0';
    // The transmit half, kept for the split channels 90..99 only.
    std::string transmitFrequency = "00000000000";
    char transmitMode = '0';
};

struct Radio {
    char modelDigit = '4';  // "ID004;" TS-440S; '5' R-5000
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
    std::array<MemoryChannel, 100> memory{};
};

// A believable radio at power-on: HF amateur VFOs, full, empty and split channels.
Radio startingRadio();

// Interprets one command (without its ";"): the reply, "" when none is due.
std::string respond(Radio&, std::string_view command);

// What the line server does wrong on purpose.
struct Faults {
    bool silent = false;
    std::size_t cutRepliesTo = 0;          // 0: whole replies
    std::chrono::milliseconds lateBy{0};   // added to the turnaround
    bool garbage = false;                  // replies replaced by noise
    std::size_t floodBytes = 0;            // sent after each reply
    bool escapes = false;                  // escape sequences and control bytes in replies
};

}  // namespace sim

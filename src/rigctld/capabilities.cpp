// SPDX-License-Identifier: GPL-3.0-or-later
// What the control port tells Hamlib about the radio behind it.
#include "rigctld/capabilities.h"

#include <array>
#include <string>
#include <utility>

#include "radio/protocol.h"

namespace rigctld {

std::string dumpCaps(bool receiverOnly) {
    // A receiver: the same, but nothing that transmits.
    const std::string transmits = receiverOnly ? "N" : "Y";
    return "Caps dump for model: 2\n"
           "Model name:\t" +
           std::string(receiverOnly ? "R-5000" : "TS-440S") +
           " (through ts440ctl)\n"
           "Mfg name:\tKenwood\n"
           "Rig type:\t" +
           std::string(receiverOnly ? "Receiver" : "Transceiver") +
           "\n"
           "PTT type:\t" +
           std::string(receiverOnly ? "None" : "Rig capable") +
           "\n"
           "Mode list:\tAM CW USB LSB RTTY FM\n"
           "Receive range:\t" +
           std::to_string(radio::lowestHertz) + " - " + std::to_string(radio::highestHertz) +
           " Hz\n"
           "Tuning steps:\t10 Hz\n"
           "Can set Frequency:\tY\nCan get Frequency:\tY\n"
           "Can set Mode:\tY\nCan get Mode:\tY\n"
           "Can set VFO:\tY\nCan get VFO:\tY\n"
           "Can set PTT:\t" +
           transmits + "\nCan get PTT:\t" + transmits + "\nCan set Split VFO:\t" + transmits +
           "\nCan get Split VFO:\t" + transmits +
           "\n"
           "Max RIT:\t-9.990kHz/+9.990kHz\n"
           "Max XIT:\t" +
           std::string(receiverOnly ? "-0.0kHz/+0.0kHz" : "-9.990kHz/+9.990kHz") +
           "\n"
           "Get functions:\t" +
           std::string(receiverOnly ? "RIT " : "RIT XIT ") +
           "\n"
           "Set functions:\t" +
           std::string(receiverOnly ? "LOCK RIT " : "LOCK RIT XIT ") +
           "\n"
           "VFO list:\tVFOA VFOB MEM \n"
           "VFO Ops:\tUP DOWN \n"
           "Scan Ops:\tVFO \n"
           "Memories:\t0..99 MEM\n"
           "Can set RIT:\tY\nCan get RIT:\tY\n"
           "Can set XIT:\t" +
           transmits + "\nCan get XIT:\t" + transmits +
           "\n"
           "Can set Func:\tY\nCan get Func:\tY\n"
           "Can set Mem:\tY\nCan get Mem:\tY\n"
           "Can perform VFO Op:\tY\nCan perform Scan:\tY\n"
           "Can set Power Stat:\tY\nCan get Power Stat:\tY\n"
           "Can set Transceive:\tN\nCan get Transceive:\tN\n"
           "Can get Info:\tY\n";
}

std::string dumpState(bool receiverOnly) {
    // Masks in Hamlib's numbering: modes AM 0x1 CW 0x2 USB 0x4 LSB 0x8
    // RTTY 0x10 FM 0x20; VFO A 0x1, B 0x2, memory 0x10000000.
    std::string state =
        "1\n"  // protocol version
        "2\n"  // model: NET rigctl
        "0\n"  // ITU region
        "100000.000000 30000000.000000 0x3f -1 -1 0x10000003 0x1\n"
        "0 0 0 0 0 0 0\n";
    // Transmit: the amateur bands, 5 W to 100 W (in mW).
    constexpr std::array<std::pair<int, int>, 9> bands{{{1800000, 2000000},
                                                        {3500000, 4000000},
                                                        {7000000, 7300000},
                                                        {10100000, 10150000},
                                                        {14000000, 14350000},
                                                        {18068000, 18168000},
                                                        {21000000, 21450000},
                                                        {24890000, 24990000},
                                                        {28000000, 29700000}}};
    if (!receiverOnly) {
        for (const auto& [low, high] : bands) {
            state += std::to_string(low) + ".000000 " + std::to_string(high) + ".000000 0x3f 5000 100000 0x3 0x1\n";
        }
    }
    state +=
        "0 0 0 0 0 0 0\n"
        "0x3f 10\n"
        "0 0\n"
        "0xc 2400\n0x2 500\n0x10 500\n0x1 6000\n0x20 12000\n"
        "0 0\n"
        "9990\n" +                                      // RIT
        std::string(receiverOnly ? "0\n" : "9990\n") +  // XIT
        "0\n"                                           // IF shift
        "0\n"                                           // announcements
        "\n"                                            // preamplifiers: none
        "\n" +                                          // attenuators: none
        // Functions read (RIT, XIT) and set (LOCK too); levels, parameters: none.
        std::string(receiverOnly ? "0x1000000\n0x1010000\n" : "0x81000000\n0x81010000\n") +
        "0x0\n0x0\n0x0\n0x0\n"
        "vfo_ops=0x60\n" +  // UP, DOWN
        std::string(receiverOnly ? "ptt_type=0x0\n" : "ptt_type=0x1\n") +
        // Frequencies may be read and set by VFO without selecting it.
        "targetable_vfo=0x1\n"
        "has_set_vfo=1\n"
        "has_get_vfo=1\n"
        "has_set_freq=1\n"
        "has_get_freq=1\n"
        "has_set_conf=0\n"
        "has_get_conf=0\n"
        "has_power2mW=0\n"
        "has_mW2power=0\n"
        "timeout=1000\n"
        "done\n";
    return state;
}

}  // namespace rigctld

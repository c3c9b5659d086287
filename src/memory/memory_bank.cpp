// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_bank.h"

#include "radio/protocol.h"

namespace memory {
namespace {

constexpr int progressRow = 12;
constexpr int receiveProgressColumn = 20;
constexpr int transmitProgressColumn = 18;
constexpr std::string_view receiveProgress = "Reading Memory ";
constexpr std::string_view transmitProgress = "TX Reading Memory ";

// " 7", " 42": the channel number unpadded after one blank.
std::string channelNumber(int channel) { return " " + std::to_string(channel); }

constexpr char receiveHalf = '0';
constexpr char transmitHalf = '1';

// The radio's reply for that half and channel, or "" when it gave none: a
// reply for another channel (a late one, or bytes run over from the one
// before) is not kept, so no channel ever shows or saves another's data.
std::string readChannel(radio::RadioLine& link, char half, int channel) {
    const std::string label = radio::channelLabel(channel);
    const std::string command =
        half == receiveHalf ? radio::command::memoryRead(label) : radio::command::memoryReadTransmit(label);
    std::string reply = link.exchange(command, radio::readPause);
    if (!radio::isMemoryReplyFor(reply, half, label)) reply.clear();
    return reply;
}

void showReceiveProgress(console::Console& console, int channel, const MemoryBank& bank) {
    console.locate(progressRow, receiveProgressColumn);
    console.printText(receiveProgress);
    console.printText(channelNumber(channel));
    console.printText("  ");
    console.printData(radio::memoryFrequencyText(bank.rxReply[channel]));
    console.printText(" ");
    console.printText(bank.channelMode[channel]);
}

void showTransmitProgress(console::Console& console, int channel, const MemoryBank& bank) {
    console.locate(progressRow, transmitProgressColumn);
    console.printText(transmitProgress);
    console.printText(channelNumber(channel));
    console.printText("  ");
    console.printData(radio::memoryFrequencyText(bank.txReply[channel]));
    console.printText(" ");
}

}  // namespace

void readMemoryBank(console::Console& console, radio::RadioLine& link, MemoryBank& bank) {
    console.cls();
    link.openLink(radio::twoStopBits);
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        bank.rxReply[channel] = readChannel(link, receiveHalf, channel);
        bank.channelMode[channel] = radio::memoryModeLabel(bank.rxReply[channel]);
        showReceiveProgress(console, channel, bank);
    }
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        bank.txReply[channel] = readChannel(link, transmitHalf, channel);
        showTransmitProgress(console, channel, bank);
    }
    link.closeLink();
}

}  // namespace memory

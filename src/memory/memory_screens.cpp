/*
 * Runs the two memory screens: one reads the radio into a bank and shows it, the other sends a
 * memory file to the radio. Loading opens the link, takes the whole file into one string and walks
 * it with a single cursor, first a receive record per channel, then a transmit record per split
 * channel. The cursor and the last mode label pass through both loops, so the records go out in
 * the order the file holds them.
 */
#include "memory/memory_screens.h"

#include <string>

#include "memory/memory_bank.h"
#include "memory/memory_file.h"
#include "memory/memory_load.h"
#include "memory/memory_pages.h"
#include "memory/memory_record.h"
#include "radio/protocol.h"

namespace memory {
namespace {

constexpr int writePause = 200;
constexpr int progressRow = 15;
constexpr int receiveProgressColumn = 20;
constexpr int transmitProgressColumn = 15;
constexpr std::string_view receiveProgress = "Memory Channel ";
constexpr std::string_view transmitProgress = "Transmit Memory Channel ";
constexpr int doneRow = 18;
constexpr int doneColumn = 15;
constexpr int keyHintColumn = 17;
constexpr std::string_view doneMessage = "Memories are now loaded into the radio";
constexpr std::string_view keyHint = "Press Any Key to Continue";
constexpr std::string_view emptyChannelDigit = "0";

// "0" shows an empty channel, 1..6 their labels; anything else (or no
// character 18) keeps the label of the record before.
void updateProgressMode(std::string& progressMode, std::string_view record) {
    const std::string digit = radio::piece(record, radio::memoryReply::mode);
    if (digit == emptyChannelDigit) {
        progressMode = radio::noModeLabel;
    } else if (const auto label = radio::modeText(digit)) {
        progressMode = *label;
    }
}

struct LoadStep {
    std::string_view progressText;
    int progressColumn;
};

// Reads the next record, sends it, shows it and paces the radio.
void loadRecord(console::Console& console, radio::RadioLink& link, MemoryFileCursor& cursor,
                const LoadStep& step, std::string& progressMode) {
    // Read only when its turn comes, so a file that runs short does so after the earlier records
    // have gone out.
    const std::string record = readMemoryRecord(console, cursor);
    updateProgressMode(progressMode, record);
    link.sendLine(memoryWriteLine(record));
    console.locate(progressRow, step.progressColumn);
    console.printText(step.progressText);
    // The channel shown comes from the record itself, not from the caller's loop, which only
    // counts.
    console.printData(radio::piece(record, radio::memoryReply::channel));
    console.printText("    ");
    console.printData(frequencyText(record));
    console.printText("   ");
    console.printLine(progressMode);
    link.pauseLoop(writePause);
}

void waitForKey(console::Console& console) {
    // Polls until inkey gives a non-empty string; the key itself is dropped.
    while (console.inkey().empty()) {
    }
}

}  // namespace

void runMemoryDisplay(console::Console& console, radio::RadioLink& link, std::string_view portName,
                      FileStore& store) {
    // Lives until the pages return, so Alt S saves what was read here without another read-out.
    MemoryBank bank;
    readMemoryBank(console, link, portName, bank);
    showMemoryPages(console, bank, store);
}

void runMemoryLoad(console::Console& console, radio::RadioLink& link, std::string_view portName,
                   FileStore& store) {
    std::string progressMode;
    link.openLink(portName, radio::oneStopBit);
    const std::string content = readMemoryFile(console, store);
    MemoryFileCursor cursor{content};
    console.cls();
    const LoadStep receive{receiveProgress, receiveProgressColumn};
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        loadRecord(console, link, cursor, receive, progressMode);
    }
    const LoadStep transmit{transmitProgress, transmitProgressColumn};
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        loadRecord(console, link, cursor, transmit, progressMode);
    }
    // closeLink drains the port before releasing it, so the last write has left and the port is
    // not held while the screen waits for a key.
    link.closeLink();
    console.locate(doneRow, doneColumn);
    console.printLine(doneMessage);
    console.tabTo(keyHintColumn);
    console.printLine(keyHint);
    waitForKey(console);
    console.cls();
}

}  // namespace memory

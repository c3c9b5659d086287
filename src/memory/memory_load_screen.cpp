// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_load_screen.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_bank.h"
#include "memory/memory_file.h"
#include "memory/memory_record.h"
#include "memory/memory_write_line.h"
#include "radio/protocol.h"

namespace memory {
namespace {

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
constexpr std::string_view stoppedMessage = "The radio stopped answering: the load is not confirmed";
// The refused channels are listed in lines of at most this many characters.
constexpr std::size_t refusedNamesWidth = 56;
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
    bool transmit;  // the transmit halves of the split channels
};

// One write: which half of which channel.
struct Written {
    bool transmit = false;
    int channel = -1;  // -1: nothing written yet
};

// What the radio made of the writes.
struct LoadOutcome {
    std::vector<Written> refused;  // in the order written
    bool answered = false;         // to the identity query after the last write
};

bool holdsRefusal(std::string_view reply) { return reply.find(radio::refusal) != std::string_view::npos; }

constexpr int recordCount = (lastChannel + 1) + (lastChannel + 1 - firstSplitChannel);

// The number (1..110) of a channel's record in the file.
int recordNumber(const LoadStep& step, int channel) {
    return step.transmit ? lastChannel + 1 + channel - firstSplitChannel + 1 : channel + 1;
}

// For stderr when the file ends before record `missing`: which file, which
// record, and what of it the radio has already been sent.
std::string endedEarly(std::string_view file, int missing) {
    const int sent = missing - 1;
    std::string said = std::string(file) + ": the file ends before record " + std::to_string(missing) + " of " +
                       std::to_string(recordCount) + "; " + std::to_string(sent) +
                       (sent == 1 ? " record was" : " records were") + " written to the radio";
    if (sent == 0) return said;
    const auto run = [](std::string_view one, std::string_view many, int first, int count) {
        const std::string from = radio::channelLabel(first);
        return count == 1 ? std::string(one) + " " + from
                          : std::string(many) + " " + from + "-" + radio::channelLabel(first + count - 1);
    };
    const int receive = std::min(sent, lastChannel + 1);
    said += " (" + run("channel", "channels", firstChannel, receive);
    if (sent > receive) said += ", " + run("transmit half", "transmit halves", firstSplitChannel, sent - receive);
    return said + ")";
}

// Reads the next record, sends it, shows it and paces the radio; the
// radio's answer tells whether it took the write.
void loadRecord(console::Console& console, radio::RadioLine& link, MemoryFileCursor& cursor, const LoadStep& step,
                int channel, std::string& progressMode, LoadOutcome& outcome, Written& last, std::string_view file) {
    const std::optional<std::string> read = readMemoryRecord(cursor);
    if (!read) console.fatalFailure(fileFailure::inputPastEnd, endedEarly(file, recordNumber(step, channel)));
    const std::string& record = *read;
    updateProgressMode(progressMode, record);
    // A refusal that came after the last write's pause answers that write.
    if (holdsRefusal(link.readPending()) && last.channel >= 0) outcome.refused.push_back(last);
    const std::string reply = link.exchange(memoryWriteLine(record), radio::writePause, [&] {
        console.locate(progressRow, step.progressColumn);
        console.printText(step.progressText);
        console.printData(radio::piece(record, radio::memoryReply::channel));
        console.printText("    ");
        console.printData(radio::memoryFrequencyText(record));
        console.printText("   ");
        console.printLine(progressMode);
    });
    last = Written{step.transmit, channel};
    if (holdsRefusal(reply)) outcome.refused.push_back(last);
}

// After the last write: the radio answering its identity query shows it was
// listening to the end. A late refusal of the last write may come first.
void confirmLoad(radio::RadioLine& link, LoadOutcome& outcome, const Written& last) {
    std::string reply = link.exchange(radio::command::identity, radio::identifyPause);
    if (reply.starts_with(radio::refusal)) {
        if (last.channel >= 0) outcome.refused.push_back(last);
        while (reply.starts_with(radio::refusal)) reply.erase(0, radio::refusal.size());
    }
    outcome.answered = radio::replyMatches(reply, radio::command::identity.substr(0, 2));
}

// "04", "00-12", "TX 90-93": runs of neighbouring channels of one half.
std::vector<std::string> refusedNames(const std::vector<Written>& refused) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < refused.size();) {
        std::size_t end = at + 1;
        while (end < refused.size() && refused[end].transmit == refused[at].transmit &&
               refused[end].channel == refused[end - 1].channel + 1) {
            ++end;
        }
        std::string name = refused[at].transmit ? "TX " : "";
        name += radio::channelLabel(refused[at].channel);
        if (end - at > 1) name += "-" + radio::channelLabel(refused[end - 1].channel);
        names.push_back(name);
        at = end;
    }
    return names;
}

// The report's lines when the radio did not take everything: how many and
// which channels it refused, and whether it stopped answering.
std::vector<std::string> troubleLines(const LoadOutcome& outcome) {
    std::vector<std::string> lines;
    if (!outcome.refused.empty()) {
        const std::size_t count = outcome.refused.size();
        lines.push_back("The radio refused " + std::to_string(count) + (count == 1 ? " channel:" : " channels:"));
        std::string line;
        for (const std::string& name : refusedNames(outcome.refused)) {
            if (!line.empty() && line.size() + 1 + name.size() > refusedNamesWidth) {
                lines.push_back("  " + line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + name;
        }
        lines.push_back("  " + line);
    }
    if (!outcome.answered) lines.push_back(std::string(stoppedMessage));
    return lines;
}

void showOutcome(console::Console& console, const LoadOutcome& outcome) {
    console.locate(doneRow, doneColumn);
    if (outcome.refused.empty() && outcome.answered) {
        console.printLine(doneMessage);
    } else {
        for (const std::string& line : troubleLines(outcome)) {
            console.tabTo(doneColumn);
            console.printLine(line);
        }
    }
    console.tabTo(keyHintColumn);
    console.printLine(keyHint);
}

}  // namespace

void runMemoryLoad(console::Console& console, radio::RadioLine& link, FileStore& store) {
    std::string progressMode;
    link.openLink(radio::oneStopBit);
    const std::string content = readMemoryFile(console, store);
    MemoryFileCursor cursor{content};
    const std::string file = store.fullName(memoryFileName);
    console.cls();
    const LoadStep receive{receiveProgress, receiveProgressColumn, false};
    LoadOutcome outcome;
    Written last;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        loadRecord(console, link, cursor, receive, channel, progressMode, outcome, last, file);
    }
    const LoadStep transmit{transmitProgress, transmitProgressColumn, true};
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        loadRecord(console, link, cursor, transmit, channel, progressMode, outcome, last, file);
    }
    confirmLoad(link, outcome, last);
    link.closeLink();
    showOutcome(console, outcome);
    console.waitForKey();
    console.cls();
}

}  // namespace memory

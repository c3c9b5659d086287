// SPDX-License-Identifier: GPL-3.0-or-later
// The memory screens while the radio or the memory file misbehaves: a read-out
// through a silent stretch, saved and loaded back; a file of bad records
// loaded into the radio. Through the real Console, RadioLink, termios port
// and disk store, against the simulated radio on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fault_rig.h"
#include "memory/file_store.h"
#include "memory/memory_bank.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "memory/memory_load_screen.h"
#include "memory/memory_record.h"
#include "radio/protocol.h"
#include "sim/radio.h"
#include "support/scratch_directory.h"

namespace faults {
namespace {

using support::fileBytes;
using support::writeFile;

const std::string noMode = std::string(radio::noModeLabel);

std::string rowWith(int column, std::string_view text, std::string row = std::string(80, ' ')) {
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

// The record index in the file (0..109) of a receive or a transmit channel.
constexpr std::size_t receiveRecord(int channel) { return static_cast<std::size_t>(channel); }
constexpr std::size_t transmitRecord(int channel) {
    return static_cast<std::size_t>(100 + channel - memory::firstSplitChannel);
}

// Channels 7 to 9 and the transmit half of 93 get no answer; the rest of the
// read-out is the radio's, the file saved from it reads back as 110 records
// and loads every channel that did answer back into the radio.
// Under either pacing.
class SilentStretch : public ::testing::TestWithParam<radio::Pacing> {
protected:
    void SetUp() override {
        station.pty.planFaults([](std::string_view command) -> std::optional<sim::Faults> {
            static const std::set<std::string, std::less<>> unanswered{"MR0007", "MR0008", "MR0009", "MR1093"};
            if (!unanswered.contains(command)) return std::nullopt;
            sim::Faults silent;
            silent.silent = true;
            return silent;
        });
    }

    // Reads out, saves with Alt S and leaves with Alt X; keeps row 12 as
    // every exchange went out (showing the line of the channel before).
    void readOutAndSave() {
        std::deque<std::string> keys{std::string(altS), std::string(altX)};
        station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
            if (showsText(screen, pageHeader)) {
                if (pages.empty()) pages.push_back(screen);
                if (!keys.empty()) {
                    keyboard.type(keys.front());
                    keys.pop_front();
                }
            } else {
                progress.push_back(console::rowText(screen, 12));
            }
        });
        station.link.bindPort("COM1");
        memory::runMemoryDisplay(station.console, station.link, *store);
    }

    ScratchDirectory here;
    PtyStation station{{}, support::ClockMode::virtualTime, pacedBy(GetParam())};
    std::unique_ptr<memory::FileStore> store = memory::makeDiskFileStore();
    const sim::Radio original = station.pty.snapshot();
    std::vector<std::string> progress;
    std::vector<console::Screen> pages;
};

TEST_P(SilentStretch, GivesEmptyEntriesAndAFileOf110Records) {
    readOutAndSave();
    EXPECT_FALSE(station.link.isOpen());

    // The progress line of a silent channel: two points and no mode, over the
    // tail of the line before.
    const std::string channel6 = "Reading Memory  6  24.950.00 USB";
    const std::string channel7 = "Reading Memory  7  .. " + noMode;
    EXPECT_NE(std::find(progress.begin(), progress.end(), rowWith(20, channel7, rowWith(20, channel6))),
              progress.end());
    const std::string tx93 = "TX Reading Memory  93  .. ";
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [&](const std::string& row) { return row.substr(17, tx93.size()) == tx93; }),
              progress.end());

    // The first page: empty cells for the silent channels, full ones around them.
    ASSERT_FALSE(pages.empty());
    for (const int channel : {7, 8, 9}) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(showsText(pages.front(), radio::channelLabel(channel) + "  ..  " + noMode + "        "));
    }
    EXPECT_TRUE(showsText(pages.front(), "06  24.950.00  USB        "));
    EXPECT_TRUE(showsText(pages.front(), "10  05.000.00   AM        "));

    // The file: 110 records, the silent ones empty, the others as the radio sent them.
    const std::string saved = fileBytes(here.path() / memory::memoryFileName);
    const auto records = recordsOf(saved);
    ASSERT_EQ(records.size(), 110u);
    auto expected = repliesOf(original);
    for (const int channel : {7, 8, 9}) expected[receiveRecord(channel)].clear();
    expected[transmitRecord(93)].clear();
    EXPECT_EQ(records, expected);
}

TEST_P(SilentStretch, TheSavedFileLoadsBackEveryChannelThatAnswered) {
    readOutAndSave();
    station.pty.planFaults({});
    station.pty.update([](sim::Radio& radio) { radio.memory.fill(sim::MemoryChannel{}); });
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (showsText(screen, loadDone)) keyboard.type("k");
    });
    station.link.bindPort("COM1");
    memory::runMemoryLoad(station.console, station.link, *store);
    EXPECT_FALSE(station.link.isOpen());

    sim::Radio expected = original;
    for (const int channel : {7, 8, 9}) {
        expected.memory[static_cast<std::size_t>(channel)].frequency = sim::MemoryChannel{}.frequency;
        expected.memory[static_cast<std::size_t>(channel)].mode = sim::MemoryChannel{}.mode;
    }
    expected.memory[93].transmitFrequency = sim::MemoryChannel{}.transmitFrequency;
    expected.memory[93].transmitMode = sim::MemoryChannel{}.transmitMode;
    const sim::Radio loaded = station.pty.snapshot();
    for (int channel = 0; channel < sim::memoryChannels; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(loaded.memory[static_cast<std::size_t>(channel)], expected.memory[static_cast<std::size_t>(channel)]);
    }
}

// A save onto a read-only file fails as before, and the read-out the radio
// took its time over is kept beside it, record for record.
TEST_P(SilentStretch, AReadOnlyMemoryFileKeepsTheCompletedReadOutAside) {
    writeFile(here.path() / memory::memoryFileName, "the earlier file\r\n");
    std::filesystem::permissions(here.path() / memory::memoryFileName, std::filesystem::perms::owner_read);
    std::string diagnostic;
    try {
        readOutAndSave();
        ADD_FAILURE() << "the save did not fail";
    } catch (const console::ProgramEnd& end) {
        EXPECT_EQ(end.failure, "Path/File access error");
        diagnostic = end.diagnostic;
    }
    EXPECT_FALSE(station.link.isOpen());
    EXPECT_EQ(fileBytes(here.path() / memory::memoryFileName), "the earlier file\r\n");
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(here.path())) {
        if (entry.path().filename() != memory::memoryFileName) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.front().filename().string().starts_with("RXM440.MEM.2")) << kept.front();
    EXPECT_TRUE(diagnostic.ends_with("; the read-out is kept in " + kept.front().string())) << diagnostic;
    auto expected = repliesOf(original);
    for (const int channel : {7, 8, 9}) expected[receiveRecord(channel)].clear();
    expected[transmitRecord(93)].clear();
    EXPECT_EQ(recordsOf(fileBytes(kept.front())), expected);
}

INSTANTIATE_TEST_SUITE_P(Pacings, SilentStretch, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

// What a record of the memory file may hold when it was damaged or made by
// hand, and what the radio must be left with: the channels of good records
// loaded, the damaged ones untouched, nothing else done.
struct BadRecord {
    std::size_t record;
    std::string text;
    bool loads;  // still one whole write the radio takes
    std::string_view what;
};

// Damage done to the records of a good file (`good`: the radio's replies).
std::vector<BadRecord> badRecords(const std::vector<std::string>& good) {
    return {
        {receiveRecord(1), "MR0 0100007", false, "cut short"},
        {receiveRecord(4), good[receiveRecord(4)] + "TX1;", true, "a second command behind a whole reply"},
        {receiveRecord(5), "MR0 05000213000002000000000000", false, "too long, no command end"},
        {receiveRecord(8), "MR0 08;FA00021000000;", false, "a command end early, a VFO setting behind it"},
        {receiveRecord(9), "MR0 09\r\nFA00021000000;", false, "a line end inside"},
        {receiveRecord(11), "", false, "empty"},
        {receiveRecord(20), "MR0 20\x1b[2J\x07;", false, "an escape sequence and a bell"},
        {transmitRecord(95), "", false, "empty transmit half"},
    };
}

class BadMemoryFile : public ::testing::TestWithParam<radio::Pacing> {};

TEST_P(BadMemoryFile, LoadsOnlyWellFormedWritesAndEveryGoodRecord) {
    ScratchDirectory here;
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    const sim::Radio original = station.pty.snapshot();
    auto records = repliesOf(original);
    const auto damage = badRecords(records);
    for (const BadRecord& bad : damage) records[bad.record] = bad.text;
    writeFile(here.path() / memory::memoryFileName, fileOf(records));
    ASSERT_EQ(recordsOf(fileBytes(here.path() / memory::memoryFileName)), records);

    station.pty.update([](sim::Radio& radio) { radio.memory.fill(sim::MemoryChannel{}); });
    console::Screen closing;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (showsText(screen, loadDone)) {
            closing = screen;
            keyboard.type("k");
        }
    });
    const auto store = memory::makeDiskFileStore();
    station.link.bindPort("COM1");
    memory::runMemoryLoad(station.console, station.link, *store);
    EXPECT_FALSE(station.link.isOpen());

    // One line a record, each "MW", at most the record's 22 characters of a
    // write's body and the command end, once and last; no control byte.
    // Then the identity query that confirms the radio was listening.
    // Under reply pacing each write is followed by its own "ID;".
    auto lines = station.lines();
    if (GetParam() == radio::Pacing::reply) {
        ASSERT_EQ(lines.size(), 221u) << ::testing::PrintToString(lines);
        std::vector<std::string> writes;
        for (std::size_t index = 0; index + 1 < lines.size(); index += 2) {
            EXPECT_EQ(lines[index + 1], "ID;") << index;
            writes.push_back(lines[index]);
        }
        writes.push_back(lines.back());
        lines = writes;
    }
    ASSERT_EQ(lines.size(), 111u);
    EXPECT_EQ(lines.back(), "ID;");
    lines.pop_back();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE(::testing::PrintToString(lines[index]));
        const std::string& line = lines[index];
        ASSERT_TRUE(line.starts_with("MW"));
        const std::string_view body = std::string_view(line).substr(2);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body.back(), ';');
        EXPECT_EQ(countOf(body, ";"), 1u);
        EXPECT_LE(body.size() - 1, 22u);
        EXPECT_TRUE(std::none_of(body.begin(), body.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }));
    }

    // Every good record is in the radio; the bad ones changed nothing, and
    // nothing but memory writes reached it.
    const sim::Radio loaded = station.pty.snapshot();
    for (int channel = 0; channel < sim::memoryChannels; ++channel) {
        SCOPED_TRACE(channel);
        sim::MemoryChannel want = original.memory[static_cast<std::size_t>(channel)];
        for (const BadRecord& bad : damage) {
            if (bad.loads) continue;
            if (bad.record == receiveRecord(channel)) {
                want.frequency = sim::MemoryChannel{}.frequency;
                want.mode = sim::MemoryChannel{}.mode;
            }
            if (channel >= memory::firstSplitChannel && bad.record == transmitRecord(channel)) {
                want.transmitFrequency = sim::MemoryChannel{}.transmitFrequency;
                want.transmitMode = sim::MemoryChannel{}.transmitMode;
            }
        }
        EXPECT_EQ(loaded.memory[static_cast<std::size_t>(channel)], want);
    }
    EXPECT_EQ(loaded.vfoA, original.vfoA);
    EXPECT_FALSE(loaded.transmitting);

    // The closing screen names the channels of the records the radio refused.
    EXPECT_FALSE(showsText(closing, "Memories are now loaded into the radio"));
    EXPECT_EQ(cells(closing, 18, 15, 29), "The radio refused 7 channels:");
    EXPECT_EQ(cells(closing, 19, 15, 26), "  01 05 08-09 11 20 TX 95 ");
}

INSTANTIATE_TEST_SUITE_P(Pacings, BadMemoryFile, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

// A memory channel whose frequency carries a form feed and line ends: its
// cell shows them as glyphs and the page around it stays; the file saved
// from it holds no control byte but the record ends.
TEST(ControlBytes, InAMemoryReplyShowOnThePageAndStayOutOfTheFile) {
    ScratchDirectory here;
    PtyStation station;
    station.pty.update([](sim::Radio& radio) {
        radio.memory[4].frequency =
            "000\x0c\r\n"
            "4070000";
    });
    std::deque<std::string> keys{std::string(altS), std::string(altX)};
    std::optional<console::Screen> page;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (!showsText(screen, pageHeader)) return;
        if (!page) page = screen;
        if (!keys.empty()) {
            keyboard.type(keys.front());
            keys.pop_front();
        }
    });
    const auto store = memory::makeDiskFileStore();
    station.link.bindPort("COM1");
    memory::runMemoryDisplay(station.console, station.link, *store);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(console::rowText(*page, 2).substr(0, pageHeader.size()), pageHeader);
    EXPECT_EQ(cells(*page, 6, 27, 13),
              "04  \x0c\r.\n"
              "40.70");
    EXPECT_TRUE(showsText(*page, "Alt S  Save All Memories to Disk"));
    const std::string saved = fileBytes(here.path() / memory::memoryFileName);
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }),
              220);
    EXPECT_NE(saved.find("\"MR0 04000"
                         "4070000"),
              std::string::npos);
}

}  // namespace
}  // namespace faults

// SPDX-License-Identifier: GPL-3.0-or-later
// Replies that come late, slowly, cut, garbled or flooded, through the real
// Console, RadioLink and termios port to the simulated radio on a pty: no
// channel ever shows or saves another channel's data, and with a link delay
// a late or slow radio is read right. Loads report what the radio did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "display/live_display.h"
#include "fault_rig.h"
#include "memory/file_store.h"
#include "memory/memory_bank.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "memory/memory_load_screen.h"
#include "memory/memory_record.h"
#include "radio/link.h"
#include "radio/protocol.h"
#include "radio/radio_model.h"
#include "radio/trace.h"
#include "shell/startup.h"
#include "sim/radio.h"
#include "support/scratch_directory.h"
#include "support/trace_lines.h"

namespace faults {
namespace {

using support::fileBytes;

using namespace std::chrono_literals;

// The load screen's success line. The load tests use it both ways: it must be absent after a
// refused or unanswered load, and it must stand in row 18 after a good one.
constexpr std::string_view loadedLine = "Memories are now loaded into the radio";

// The faulted commands: a few channels of each pass, neighbours included, so
// that a reply running late meets the next channel's exchange.
const std::set<std::string, std::less<>> faultedCommands{"MR0003", "MR0004", "MR0005", "MR0040",
                                                         "MR0090", "MR1093", "MR1099"};

// The plan sees commands without their ";", which is why the set above has none, while
// station.lines() keeps it ("MR0003" here, "MR0000;" there).
void faultChosenChannels(PtyStation& station, const sim::Faults& faults) {
    // The faults are captured by value because the plan is called long after this function
    // returns, and callers pass temporaries such as late(300ms).
    station.pty.planFaults([faults](std::string_view command) -> std::optional<sim::Faults> {
        // The set's std::less<> lets a string_view be looked up without building a string for each
        // command.
        if (faultedCommands.contains(command)) return faults;
        return std::nullopt;
    });
}

// Reads out over `link`, saves with Alt S, leaves with Alt X; the records saved.
std::vector<std::string> readOutAndSave(PtyStation& station, radio::RadioLink& link,
                                        const std::filesystem::path& directory) {
    // One key goes out per keyboard read, and only while the page header is up: first Alt S, then
    // Alt X at a later read, so the save is asked for before the program is told to leave.
    std::deque<std::string> keys{std::string(altS), std::string(altX)};
    // The script holds references to locals of this function, so another run on the same station
    // has to install a script of its own first, as each helper and test here does.
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (showsText(screen, pageHeader) && !keys.empty()) {
            keyboard.type(keys.front());
            keys.pop_front();
        }
    });
    // The store is given no path, yet the file is read back from `directory`, so the caller's
    // scratch directory has to exist before the run and be the place the store writes to.
    const auto store = memory::makeDiskFileStore();
    link.bindPort("COM1");
    memory::runMemoryDisplay(station.console, link, *store);
    EXPECT_FALSE(link.isOpen());
    return recordsOf(fileBytes(directory / memory::memoryFileName));
}

// Each record is empty (no reply of its own came) or the channel's own reply:
// whole, cut short, or with the flood behind it; never another channel's.
void expectEveryRecordItsOwnOrEmpty(const std::vector<std::string>& records, const std::vector<std::string>& truth) {
    // The loop indexes both lists and the commands by the same number, so a differing count has to
    // stop the check here.
    ASSERT_EQ(records.size(), truth.size());
    const auto commands = readOutCommands();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const std::string& record = records[index];
        const std::string& own = truth[index];
        SCOPED_TRACE(commands[index] + " saved as " + ::testing::PrintToString(record));
        if (record.empty()) continue;
        // Only the shared length is compared: a reply cut to 12 characters is checked on those 12,
        // and one with a flood behind it on the whole of the true reply.
        const std::size_t common = std::min(record.size(), own.size());
        EXPECT_EQ(record.substr(0, common), own.substr(0, common));
        // A very short record could pass the prefix check by its "MR" alone, so its header is
        // checked too. For "MR1093" the half is '1' (index 2) and the channel "93" (indexes 4 and
        // 5).
        EXPECT_TRUE(radio::isMemoryReplyFor(record, commands[index][2], commands[index].substr(4, 2)));
    }
}

// The name is more than a label: it becomes part of the test name, and ReadOutUnderFault compares
// it with "Late" and "Slow" to choose its checks. Renaming a case changes what is checked.
struct ReadOutFault {
    std::string name;
    sim::Faults faults;
    radio::Pacing pacing = radio::Pacing::fixed;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ReadOutFault& fault, std::ostream* out) { *out << fault.name; }

sim::Faults late(std::chrono::milliseconds by) {
    sim::Faults faults;
    faults.lateBy = by;
    return faults;
}
// Spreads a reply out instead of delaying its start: at 10 ms a 14-character reply, "FA" with
// eleven digits and ";", spends some 130 ms in gaps.
sim::Faults slow(std::chrono::milliseconds gap) {
    sim::Faults faults;
    faults.characterGap = gap;
    return faults;
}
// With 12, a memory reply ends before its mode digit, which stands at index 17, but keeps the
// header that names its channel.
sim::Faults cut(std::size_t length) {
    sim::Faults faults;
    faults.cutRepliesTo = length;
    return faults;
}
sim::Faults garbage() {
    sim::Faults faults;
    faults.garbage = true;
    return faults;
}
// The 40 bytes used in this file must leave the read-out running to its end; a flood larger than
// the receive buffer ends the program instead.
sim::Faults flood(std::size_t bytes) {
    sim::Faults faults;
    faults.floodBytes = bytes;
    return faults;
}

// The same cases under reply pacing.
template <typename Case>
std::vector<Case> replyPaced(std::vector<Case> cases) {
    // The list was taken by value, so the fixed-pacing original can still feed its own suite. Any
    // case type with a `pacing` member will do.
    for (Case& each : cases) each.pacing = radio::Pacing::reply;
    return cases;
}

class ReadOutUnderFault : public ::testing::TestWithParam<ReadOutFault> {};

// Without a link delay a late or slow reply is simply missed; whatever of it
// runs into the next exchange is not that channel's and is not kept.
TEST_P(ReadOutUnderFault, NoChannelShowsOrSavesAnotherChannelsData) {
    ScratchDirectory here;
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam().pacing));
    // The expected records come from a copy of the simulated radio, not over the line, so no fault
    // can touch them.
    const auto truth = repliesOf(station.pty.snapshot());
    faultChosenChannels(station, GetParam().faults);
    const auto records = readOutAndSave(station, station.link, here.path());
    expectEveryRecordItsOwnOrEmpty(records, truth);
    // The channels after the faulted ones are untouched by them.
    for (const int channel : {0, 1, 2, 6, 7, 41, 89}) {
        // Records 0 to 99 are the channels in order, so the channel number is the index; the
        // transmit halves begin at 100.
        const std::size_t index = static_cast<std::size_t>(channel);
        // A late or slow reply can still be arriving when the next channel is asked for, so a
        // neighbour such as 6 (after 5) or 41 (after 40) may be lost too. For those two faults
        // only the check above holds.
        if (GetParam().name != "Late" && GetParam().name != "Slow") {
            EXPECT_EQ(records[index], truth[index]) << channel;
        }
    }
}

const std::vector<ReadOutFault> readOutFaults{ReadOutFault{"Late", late(150ms)}, ReadOutFault{"Slow", slow(10ms)},
                                              ReadOutFault{"Cut", cut(12)}, ReadOutFault{"Garbage", garbage()},
                                              ReadOutFault{"Flood", flood(40)}};

INSTANTIATE_TEST_SUITE_P(Faults, ReadOutUnderFault, ::testing::ValuesIn(readOutFaults),
                         [](const auto& testCase) { return testCase.param.name; });
// The case names repeat those of the suite above; the different prefix keeps the full test names
// unique.
INSTANTIATE_TEST_SUITE_P(ReplyPaced, ReadOutUnderFault, ::testing::ValuesIn(replyPaced(readOutFaults)),
                         [](const auto& testCase) { return testCase.param.name; });

// With a link delay the late and the slow replies are waited for: every
// record is the radio's own, whole.
class ReadOutWithLinkDelay : public ::testing::TestWithParam<ReadOutFault> {};

TEST_P(ReadOutWithLinkDelay, GetsEveryRecordRight) {
    ScratchDirectory here;
    PtyStation station;
    const auto truth = repliesOf(station.pty.snapshot());
    faultChosenChannels(station, GetParam().faults);
    // This link replaces station.link, which stays unbound here, but opens its ports through the
    // station's opener, so its traffic still reaches portLog. The 400 ms delay leaves room for the
    // 300 ms lateness.
    radio::RadioLink link(station.console, *station.opener, pacedBy(GetParam().pacing, 400ms));
    // Stricter than the test without a delay: an empty or shortened record fails here.
    EXPECT_EQ(readOutAndSave(station, link, here.path()), truth);
}

const std::vector<ReadOutFault> delayedFaults{ReadOutFault{"Late300", late(300ms)}, ReadOutFault{"Slow", slow(10ms)}};

INSTANTIATE_TEST_SUITE_P(Faults, ReadOutWithLinkDelay, ::testing::ValuesIn(delayedFaults),
                         [](const auto& testCase) { return testCase.param.name; });
INSTANTIATE_TEST_SUITE_P(ReplyPaced, ReadOutWithLinkDelay, ::testing::ValuesIn(replyPaced(delayedFaults)),
                         [](const auto& testCase) { return testCase.param.name; });

// ---- a remote radio, 300 ms late, behind --link-delay 400, on the real clock

TEST(LateLinkWithDelay, IdentificationSucceeds) {
    PtyStation station({}, support::ClockMode::realTime);
    station.pty.setFaults(late(300ms));
    radio::RadioLink link(station.console, *station.opener, radio::LinkOptions{400ms});
    link.bindPort("COM1");
    EXPECT_EQ(shell::identifyRadio(link), "ID004;");
    // Without the delay the same radio looks absent.
    station.link.bindPort("COM1");
    // The first identification has closed the port again, so the second link can open the same
    // one. Only the link delay differs between the two.
    EXPECT_EQ(radio::radioModelOf(shell::identifyRadio(station.link)), radio::RadioModel::none);
}

// The clock is part of the case: the 300 ms lateness runs on the real clock, the slow characters
// on the virtual one.
struct LiveFault {
    std::string name;
    sim::Faults faults;
    support::ClockMode clock;
    radio::Pacing pacing = radio::Pacing::fixed;
};
void PrintTo(const LiveFault& fault, std::ostream* out) { *out << fault.name; }

class LiveDisplayWithLinkDelay : public ::testing::TestWithParam<LiveFault> {};

TEST_P(LiveDisplayWithLinkDelay, ShowsCompleteCycles) {
    PtyStation station({}, GetParam().clock);
    station.pty.setFaults(GetParam().faults);
    radio::RadioLink link(station.console, *station.opener, pacedBy(GetParam().pacing, 400ms));
    console::Screen shown;
    bool left = false;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        // A cycle is four queries, so twelve lines mean three cycles asked for and at least two
        // fully answered. The screen is copied before Alt X is typed, and `left` keeps the key
        // from being typed twice.
        if (station.lines().size() >= 12 && !left) {
            shown = screen;
            keyboard.type(std::string(altX));
            left = true;
        }
    });
    link.bindPort("COM1");
    display::runLiveDisplay(station.console, link);
    const auto lines = station.lines();
    ASSERT_GE(lines.size(), 12u);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // One restarted cycle would send "IF;" out of turn and shift every later line off its
        // place modulo 4. The memory query asks for channel 00 because the status reply names that
        // channel.
        EXPECT_EQ(lines[index], (std::vector<std::string>{"IF;", "FA;", "FB;", "MR0000;"})[index % 4]) << index;
    }
    // The status frequency equals VFO A's because the starting radio has VFO A selected.
    EXPECT_EQ(cells(shown, 9, 7, 9), "07.050.00");
    EXPECT_EQ(cells(shown, 14, 24, 9), "07.050.00");
    EXPECT_EQ(cells(shown, 14, 38, 9), "14.195.00");
    EXPECT_EQ(cells(shown, 14, 52, 14), "03.750.00  LSB");
}

const std::vector<LiveFault> liveFaults{LiveFault{"Late300", late(300ms), support::ClockMode::realTime},
                                        LiveFault{"Slow", slow(10ms), support::ClockMode::virtualTime}};

INSTANTIATE_TEST_SUITE_P(Faults, LiveDisplayWithLinkDelay, ::testing::ValuesIn(liveFaults),
                         [](const auto& testCase) { return testCase.param.name; });
INSTANTIATE_TEST_SUITE_P(ReplyPaced, LiveDisplayWithLinkDelay, ::testing::ValuesIn(replyPaced(liveFaults)),
                         [](const auto& testCase) { return testCase.param.name; });

// ---- the same remote radio, 300 ms late, under reply pacing and no link
// delay at all: its answers come within the grace past each pause.

TEST(SlowLinkUnderReplyPacing, NeedsNoLinkDelayToIdentifyShowTheLiveDisplayAndReadOut) {
    PtyStation station({}, support::ClockMode::realTime, pacedBy(radio::Pacing::reply));
    station.pty.setFaults(late(300ms));
    station.link.bindPort("COM1");
    EXPECT_EQ(shell::identifyRadio(station.link), "ID004;");

    console::Screen shown;
    bool left = false;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        // Nine lines are two whole cycles and the "IF;" of a third, which is sent only once the
        // second cycle is finished, so its values are on the screen.
        if (station.lines().size() >= 9 && !left) {
            shown = screen;
            keyboard.type(std::string(altX));
            left = true;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);
    EXPECT_EQ(cells(shown, 9, 7, 9), "07.050.00");
    EXPECT_EQ(cells(shown, 14, 38, 9), "14.195.00");
    EXPECT_EQ(cells(shown, 14, 52, 14), "03.750.00  LSB");

    // The read-out with the lateness on a few channels and their neighbours
    // (all 110 would take 40 s): every record the radio's own, whole.
    ScratchDirectory here;
    const auto truth = repliesOf(station.pty.snapshot());
    // The lateness on every reply has to be lifted first; the plan that follows then delays only
    // the seven chosen commands.
    station.pty.setFaults({});
    faultChosenChannels(station, late(300ms));
    EXPECT_EQ(readOutAndSave(station, station.link, here.path()), truth);
}

// ---- loads

// Loads the file in `here` and keeps the closing screen.
console::Screen loadAndKeepTheClosingScreen(PtyStation& station) {
    // The closing screen is copied while it is still up, because the key typed next lets the
    // program leave it. The memory file must be on disk before this is called.
    console::Screen closing;
    bool closed = false;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (showsText(screen, loadDone) && !closed) {
            closing = screen;
            keyboard.type("k");
            closed = true;
        }
    });
    const auto store = memory::makeDiskFileStore();
    station.link.bindPort("COM1");
    memory::runMemoryLoad(station.console, station.link, *store);
    EXPECT_FALSE(station.link.isOpen());
    return closing;
}

// Under either pacing.
class LoadReport : public ::testing::TestWithParam<radio::Pacing> {};

TEST_P(LoadReport, EveryWriteRefusedNamesAllChannelsAndNeverSaysLoaded) {
    ScratchDirectory here;
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    auto records = repliesOf(station.pty.snapshot());
    // Index 17 is the mode digit. Everything else in the record stays valid, so the mode alone is
    // the cause of the refusal.
    for (std::string& record : records) record[17] = '9';  // no such mode: the radio refuses the write
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // load opens the file. Binary mode keeps the bytes exactly as fileOf made them.
    std::ofstream(here.path() / memory::memoryFileName, std::ios::binary) << fileOf(records);
    const sim::Radio before = station.pty.snapshot();

    const console::Screen closing = loadAndKeepTheClosingScreen(station);
    EXPECT_FALSE(showsText(closing, loadedLine));
    // 110 is the 100 channels plus the ten transmit halves of 90 to 99. Runs of neighbours are
    // folded, so the next row needs just two ranges.
    EXPECT_EQ(console::rowText(closing, 18).substr(14, 31), "The radio refused 110 channels:");
    EXPECT_EQ(console::rowText(closing, 19).substr(14, 18), "  00-99 TX 90-99  ");
    EXPECT_TRUE(showsText(closing, loadDone));
    // The refused writes must have left the whole radio, not only its memories, as it was.
    EXPECT_EQ(station.pty.snapshot(), before);
}

TEST_P(LoadReport, ARadioSilentAfterIdentifyingIsReportedAsStoppedAnswering) {
    ScratchDirectory here;
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    std::ofstream(here.path() / memory::memoryFileName, std::ios::binary) << fileOf(repliesOf(station.pty.snapshot()));
    sim::Faults silent;
    // A silent radio still receives, so station.lines() goes on recording what the load sends.
    silent.silent = true;
    station.pty.setFaults(silent);

    const console::Screen closing = loadAndKeepTheClosingScreen(station);
    EXPECT_FALSE(showsText(closing, loadedLine));
    EXPECT_FALSE(showsText(closing, "refused"));
    EXPECT_TRUE(showsText(closing, "The radio stopped answering"));
    // The load's last command is the identity query. With no answer to it, the screen must say
    // that the radio stopped answering and not blame refused channels.
    EXPECT_EQ(station.lines().back(), "ID;");
}

TEST_P(LoadReport, EveryWriteTakenKeepsTheClosingScreen) {
    ScratchDirectory here;
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    const sim::Radio original = station.pty.snapshot();
    std::ofstream(here.path() / memory::memoryFileName, std::ios::binary) << fileOf(repliesOf(original));
    // The radio's channels are emptied after the file is made; otherwise the final comparison
    // would hold even if the load wrote nothing.
    station.pty.update([](sim::Radio& radio) { radio.memory.fill(sim::MemoryChannel{}); });

    const console::Screen closing = loadAndKeepTheClosingScreen(station);
    for (int row = 1; row <= console::screenRows; ++row) {
        SCOPED_TRACE(row);
        std::string expected(80, ' ');
        // The piece is exactly 46 characters long, so the row stays 80 wide. It is the last
        // progress line, the transmit half of channel 99; \xC4 is the CP437 horizontal line.
        // Offsets count from 0, so 14 is screen column 15.
        if (row == 15) expected.replace(14, 46, "Transmit Memory Channel 99    00.000.00   \xC4\xC4\xC4 ");
        if (row == 18) expected.replace(14, loadedLine.size(), loadedLine);
        if (row == 19) expected.replace(16, loadDone.size(), loadDone);
        EXPECT_EQ(console::rowText(closing, row), expected);
    }
    EXPECT_EQ(station.pty.snapshot().memory, original.memory);
}

INSTANTIATE_TEST_SUITE_P(Pacings, LoadReport, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

// ---- the trace

TEST(Trace, HoldsEveryByteOfEachExchangeOnItsLineAndNoControlByteRaw) {
    PtyStation station;
    // Declared before the link, which keeps a pointer to it, so the trace is destroyed after the
    // link.
    support::TraceLines trace;
    radio::RadioLink link(station.console, *station.opener, radio::LinkOptions{0ms, &trace});
    link.bindPort("COM1");
    ASSERT_EQ(shell::identifyRadio(link), "ID004;");
    sim::Faults escapes;
    escapes.escapes = true;
    // Set only after the identification, so that exchange is traced clean and the noise begins
    // with the live display.
    station.pty.setFaults(escapes);
    bool typed = false;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen&) {
        // Five lines are "ID;", then "IF;", "FA;" and "FB;" of a cycle the noise breaks off, then
        // the "IF;" that starts over.
        if (station.lines().size() >= 5 && !typed) {
            keyboard.type(std::string(altX));
            typed = true;
        }
    });
    link.bindPort("COM1");
    display::runLiveDisplay(station.console, link);

    // Open, the "ID;" exchange and close, then open again and three exchanges make seven; index 4
    // is therefore the first "IF;".
    ASSERT_GE(trace.lines.size(), 7u);
    EXPECT_EQ(trace.lines[0], "0.0 open COM1 :4800,n,8,2");
    // The times can be compared exactly because the virtual clock moves by the program's own
    // pauses: 200 ms for the identification, then 300 ms for the status query, from 200.0 to
    // 500.0.
    EXPECT_EQ(trace.lines[1], "0.0 sent \"ID;\\r\"  200.0 recv \"ID004;\"");
    EXPECT_EQ(trace.lines[2], "200.0 close COM1");
    EXPECT_TRUE(
        trace.lines[4].starts_with("200.0 sent \"IF;\\r\"  500.0 recv \"IF\\x1B[2J\\x1B]0;ts440sim\\x07\\x00\\x01"))
        << trace.lines[4];
    for (const std::string& line : trace.lines) {
        // Only 0x20 to 0x7E may appear in a trace line. The cast makes bytes from 0x80 up compare
        // as 128 to 255 whether or not char is signed.
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            const auto code = static_cast<unsigned char>(c);
            return code < 0x20 || code >= 0x7F;
        })) << line;
    }
    EXPECT_TRUE(trace.lines.back().ends_with(" close COM1")) << trace.lines.back();
}

}  // namespace
}  // namespace faults

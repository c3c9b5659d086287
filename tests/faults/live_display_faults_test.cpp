// SPDX-License-Identifier: GPL-3.0-or-later
// The live display while the radio misbehaves: silent, back again, late,
// cutting its replies short, sending noise, flooding the line, sending escape
// sequences. Each through the real Console, RadioLink and termios port to the
// simulated radio on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/glyphs.h"
#include "display/live_display.h"
#include "fault_rig.h"
#include "radio/link.h"
#include "radio/protocol.h"
#include "support/screen_text.h"

namespace faults {
namespace {

using support::screenUtf8;

// Where the display prints the values of a cycle; every other cell belongs to
// the drawing and must never change.
struct Area {
    int row;
    int column;
    int length;
};
constexpr std::array<Area, 13> valueAreas{{
    {7, 28, 3},    // RIT
    {7, 32, 3},    // XIT
    {7, 38, 5},    // Split
    {9, 7, 9},     // frequency
    {9, 20, 3},    // mode
    {9, 28, 6},    // RIT/XIT offset
    {9, 40, 2},    // ON
    {9, 48, 13},   // Transmitting / Receiving
    {14, 7, 6},    // VFO/MEM
    {14, 17, 2},   // memory channel
    {14, 24, 9},   // VFO A
    {14, 38, 9},   // VFO B
    {14, 52, 14},  // memory frequency and mode
}};

bool inValueArea(int row, int column) {
    return std::any_of(valueAreas.begin(), valueAreas.end(), [&](const Area& area) {
        return area.row == row && column >= area.column && column < area.column + area.length;
    });
}

// The cells outside the value areas that differ between two screens, as
// "row,column" texts (empty when the drawing is intact).
std::vector<std::string> drawingChanges(const console::Screen& before, const console::Screen& after) {
    std::vector<std::string> changed;
    for (int row = 1; row <= console::screenRows; ++row) {
        for (int column = 1; column <= console::screenColumns; ++column) {
            if (!inValueArea(row, column) && cells(before, row, column, 1) != cells(after, row, column, 1)) {
                changed.push_back(std::to_string(row) + "," + std::to_string(column));
            }
        }
    }
    return changed;
}

// The starting radio of the simulator, as one complete cycle shows it.
constexpr std::string_view startVfoA = "07.050.00";
constexpr std::string_view startVfoB = "14.195.00";
constexpr std::string_view startMemory = "03.750.00  LSB";

bool showsVfoA(const console::Screen& screen, std::string_view text) { return cells(screen, 14, 24, 9) == text; }

void expectStartingValues(const console::Screen& screen) {
    EXPECT_EQ(cells(screen, 9, 7, 9), startVfoA);
    EXPECT_EQ(cells(screen, 9, 20, 3), "USB");
    EXPECT_EQ(cells(screen, 14, 7, 6), "  A   ");
    EXPECT_EQ(cells(screen, 14, 17, 2), "00");
    EXPECT_EQ(cells(screen, 14, 24, 9), startVfoA);
    EXPECT_EQ(cells(screen, 14, 38, 9), startVfoB);
    EXPECT_EQ(cells(screen, 14, 52, 14), startMemory);
}

std::size_t statusQueries(const PtyStation& station) {
    const auto lines = station.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "IF;"));
}

// The lines sent from the `from`th on.
std::vector<std::string> linesFrom(const PtyStation& station, std::size_t from) {
    const auto lines = station.lines();
    return {lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end()};
}

sim::Faults silent() {
    sim::Faults faults;
    faults.silent = true;
    return faults;
}

// The radio falls silent half-way through the second cycle, after it has
// answered the status and VFO A queries with new values: the half cycle
// must not reach the screen.
// Under either pacing.
class SilentMidCycle : public ::testing::TestWithParam<radio::Pacing> {
protected:
    void SetUp() override {
        station.pty.planFaults([this](std::string_view command) -> std::optional<sim::Faults> {
            if (command == "FB" && changed) silentNow = true;
            if (silentNow && !back) return silent();
            return std::nullopt;
        });
    }

    // At the end of the first complete cycle: VFO A moves and the radio will
    // fall silent at its next VFO B query.
    bool firstCycle(const console::Screen& screen) {
        if (changed || !showsVfoA(screen, startVfoA)) return false;
        before = screen;
        station.pty.update([](sim::Radio& radio) { radio.vfoA = "00007123450"; });
        changed = true;
        return true;
    }

    PtyStation station{{}, support::ClockMode::virtualTime, pacedBy(GetParam())};
    console::Screen before;
    // Set by the script on the program's thread, read by the plan on the radio's.
    std::atomic<bool> changed{false};
    std::atomic<bool> silentNow{false};
    std::atomic<bool> back{false};
};

TEST_P(SilentMidCycle, KeepsTheLastValuesAndAltXStillLeaves) {
    std::size_t silentFrom = 0;
    console::Screen during;
    int step = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && firstCycle(screen)) {
            silentFrom = station.lines().size();
            step = 1;
        } else if (step == 1 && statusQueries(station) >= 6) {
            during = screen;
            keyboard.type(std::string(altX));
            step = 2;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);

    ASSERT_EQ(step, 2);
    EXPECT_FALSE(station.link.isOpen());
    EXPECT_EQ(screenUtf8(during), screenUtf8(before));
    expectStartingValues(during);
    // The half cycle, then status queries alone: no cycle got past its first reply.
    const auto sent = linesFrom(station, silentFrom);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"IF;", "FA;", "FB;"}));
    EXPECT_TRUE(std::all_of(sent.begin() + 3, sent.end(), [](const std::string& line) { return line == "IF;"; }))
        << ::testing::PrintToString(sent);
}

TEST_P(SilentMidCycle, ComesBackAndTheDisplayFallsIntoStep) {
    std::size_t backFrom = 0;
    console::Screen during;
    console::Screen after;
    int step = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && firstCycle(screen)) {
            step = 1;
        } else if (step == 1 && statusQueries(station) >= 6) {
            during = screen;
            back = true;
            backFrom = station.lines().size();
            step = 2;
        } else if (step == 2 && showsVfoA(screen, "07.123.45")) {
            after = screen;
            keyboard.type(std::string(altX));
            step = 3;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);

    ASSERT_EQ(step, 3);
    EXPECT_EQ(screenUtf8(during), screenUtf8(before));
    // In step at once: the first cycle after the silence shows the radio as it is now.
    EXPECT_EQ(linesFrom(station, backFrom).size(), 4u) << ::testing::PrintToString(linesFrom(station, backFrom));
    EXPECT_EQ(cells(after, 9, 7, 9), "07.123.45");
    EXPECT_EQ(cells(after, 14, 38, 9), startVfoB);
    EXPECT_EQ(cells(after, 14, 52, 14), startMemory);
    EXPECT_TRUE(drawingChanges(before, after).empty());
    EXPECT_FALSE(station.link.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Pacings, SilentMidCycle, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

// Replies that come after the pause (450 ms against the 300 ms pause) land
// in a later exchange, where they fail its check or pass it in the wrong
// place. On the real clock: the lateness is the radio's.
TEST(LateRadio, RepliesLandInLaterExchangesAndTheDisplayRecoversWhenTheyAreOnTimeAgain) {
    PtyStation station({}, support::ClockMode::realTime);
    constexpr auto lateness = std::chrono::milliseconds(450);
    std::size_t lateReadsFrom = 0;
    std::size_t lateReadsTo = 0;
    std::size_t backFrom = 0;
    console::Screen before;
    console::Screen during;
    console::Screen after;
    int step = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && showsVfoA(screen, startVfoA)) {
            before = screen;
            sim::Faults late;
            late.lateBy = lateness;
            station.pty.setFaults(late);
            lateReadsFrom = station.portLog->reads.size();
            step = 1;
        } else if (step == 1 && statusQueries(station) >= 8) {
            during = screen;
            station.pty.update([](sim::Radio& radio) { radio.vfoA = "00007123450"; });
            station.pty.setFaults({});
            lateReadsTo = station.portLog->reads.size();
            backFrom = station.lines().size();
            step = 2;
        } else if (step == 2 && showsVfoA(screen, "07.123.45") && cells(screen, 9, 7, 9) == "07.123.45") {
            after = screen;
            keyboard.type(std::string(altX));
            step = 3;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);

    ASSERT_EQ(step, 3);
    EXPECT_FALSE(station.link.isOpen());
    // The radio did not change while it was late: whatever cycles the late
    // replies let through, every cell shows what it showed before.
    EXPECT_EQ(screenUtf8(during), screenUtf8(before));
    // Replies were read after the command that followed theirs.
    const auto& reads = station.portLog->reads;
    ASSERT_LE(lateReadsTo, reads.size());
    EXPECT_TRUE(std::any_of(
        reads.begin() + static_cast<long>(lateReadsFrom), reads.begin() + static_cast<long>(lateReadsTo),
        [](const PortLog::Read& read) { return !radio::replyMatches(read.bytes, read.after.substr(0, 2)); }));
    // Back in step within a few cycles, the status and VFO A agreeing.
    const auto since = linesFrom(station, backFrom);
    EXPECT_LE(std::count(since.begin(), since.end(), "IF;"), 6) << ::testing::PrintToString(since);
    EXPECT_EQ(cells(after, 14, 38, 9), startVfoB);
    EXPECT_EQ(cells(after, 14, 52, 14), startMemory);
    EXPECT_TRUE(drawingChanges(before, after).empty());
}

sim::Faults cutTo(std::size_t length) {
    sim::Faults faults;
    faults.cutRepliesTo = length;
    return faults;
}

// Cut replies that still pass their check are shown in shorter pieces at the
// same places; the tail of the longer value before stays in the cells.
class CutReplies : public ::testing::TestWithParam<radio::Pacing> {};

TEST_P(CutReplies, ShowShorterPiecesAndBreakNothingElse) {
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    std::atomic<bool> cutting{false};
    station.pty.planFaults([&](std::string_view command) -> std::optional<sim::Faults> {
        if (!cutting) return std::nullopt;
        if (command == "IF") return cutTo(29);            // the channel stays, the mode and what follows go
        if (command == "FA") return cutTo(11);            // the last digit of the frequency goes
        if (command.starts_with("MR")) return cutTo(14);  // the hundreds and the mode go
        return std::nullopt;
    });
    console::Screen before;
    console::Screen after;
    int step = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && showsVfoA(screen, startVfoA)) {
            before = screen;
            station.pty.update([](sim::Radio& radio) { radio.vfoA = "00021305550"; });
            cutting = true;
            step = 1;
        } else if (step == 1 && cells(screen, 9, 7, 9) == "21.305.55") {
            after = screen;
            keyboard.type(std::string(altX));
            step = 2;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);

    ASSERT_EQ(step, 2);
    EXPECT_FALSE(station.link.isOpen());
    EXPECT_EQ(cells(after, 14, 24, 9), "21.305.50");        // "21.305.5" over "07.050.00"
    EXPECT_EQ(cells(after, 14, 52, 14), "03.750.  LSBSB");  // "03.750.  LSB" over "03.750.00  LSB"
    // No mode in the status: the label the memory lookup left stays.
    EXPECT_EQ(cells(after, 9, 20, 3), "LSB");
    EXPECT_EQ(cells(after, 14, 7, 6), "  A   ");  // no selection: kept
    EXPECT_EQ(cells(after, 14, 17, 2), "00");
    EXPECT_EQ(cells(after, 9, 28, 6), "+ 0.00");
    EXPECT_EQ(cells(after, 9, 48, 13), "  Receiving  ");
    EXPECT_EQ(cells(after, 14, 38, 9), startVfoB);
    EXPECT_TRUE(drawingChanges(before, after).empty());
}

INSTANTIATE_TEST_SUITE_P(Pacings, CutReplies, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

// What the live display showed just before the radio turned faulty and after
// `statusQueries` status queries in all had been sent, and the lines it sent
// from the fault on; the operator then leaves with Alt X.
struct FaultedRun {
    console::Screen before;
    console::Screen during;
    std::vector<std::string> sentSinceFault;
    bool left = false;
};

FaultedRun runFaultedAfterFirstCycle(const sim::Faults& faults, std::size_t statusQueriesBeforeLeaving,
                                     radio::Pacing pacing = radio::Pacing::fixed) {
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(pacing));
    FaultedRun run;
    std::size_t faultedFrom = 0;
    int step = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && showsVfoA(screen, startVfoA)) {
            run.before = screen;
            station.pty.setFaults(faults);
            faultedFrom = station.lines().size();
            step = 1;
        } else if (step == 1 && statusQueries(station) >= statusQueriesBeforeLeaving) {
            run.during = screen;
            keyboard.type(std::string(altX));
            step = 2;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);
    run.left = step == 2 && !station.link.isOpen();
    run.sentSinceFault = linesFrom(station, faultedFrom);
    return run;
}

class GarbledReplies : public ::testing::TestWithParam<radio::Pacing> {};

TEST_P(GarbledReplies, RestartTheCycleKeepTheScreenAndAltXLeaves) {
    sim::Faults garbage;
    garbage.garbage = true;
    const FaultedRun run = runFaultedAfterFirstCycle(garbage, 8, GetParam());
    ASSERT_TRUE(run.left);
    EXPECT_EQ(screenUtf8(run.during), screenUtf8(run.before));
    EXPECT_TRUE(std::all_of(run.sentSinceFault.begin(), run.sentSinceFault.end(), [](const std::string& line) {
        return line == "IF;";
    })) << ::testing::PrintToString(run.sentSinceFault);
}

INSTANTIATE_TEST_SUITE_P(Pacings, GarbledReplies, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

class FloodingRadio : public ::testing::TestWithParam<radio::Pacing> {};

TEST_P(FloodingRadio, EndsTheProgramWithABufferOverflowAndReleasesThePort) {
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    station.script([&](support::FakeTerminal&, const console::Screen& screen) {
        if (showsVfoA(screen, startVfoA)) {
            sim::Faults flood;
            flood.floodBytes = radio::receiveBufferSize + 100;
            station.pty.setFaults(flood);
        }
    });
    station.link.bindPort("COM1");
    const auto end = endOf([&] { display::runLiveDisplay(station.console, station.link); });

    ASSERT_TRUE(end.has_value()) << "the flood was taken in";
    EXPECT_EQ(end->exitStatus, console::failureExitStatus);
    EXPECT_EQ(end->failure, "Communication-buffer overflow");
    EXPECT_TRUE(showsText(station.console.screen(), "Communication-buffer overflow in module TS440CTL at address"));
    EXPECT_TRUE(showsText(station.console.screen(), failurePrompt));
    EXPECT_FALSE(station.link.isOpen());
    // Released: the device opens again at once.
    radio::RadioLink again(station.console, *station.opener);
    again.bindPort("COM1");
    again.openLink(radio::twoStopBits);
    EXPECT_TRUE(again.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Pacings, FloodingRadio, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

sim::Faults escapes() {
    sim::Faults faults;
    faults.escapes = true;
    return faults;
}

// The simulator splices ESC [ 2 J, ESC ] 0 ; ts440sim BEL and the bytes 0 to 31
// in after the first two letters of each reply. With every reply spoiled
// that way the status reply's channel digits are BEL and BS: no memory query
// is made of them, and no cycle completes: nothing of the noise reaches the
// screen or goes back to the radio.
TEST(EscapeSequences, InEveryReplyNoCycleCompletesAndTheScreenStays) {
    const FaultedRun run = runFaultedAfterFirstCycle(escapes(), 4);
    ASSERT_TRUE(run.left);
    EXPECT_EQ(screenUtf8(run.during), screenUtf8(run.before));
    const auto& sent = run.sentSinceFault;
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{"IF;", "FA;", "FB;", "IF;"}));
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& line) { return line.starts_with("MR"); }));
}

// With the status reply clean, the VFO and memory replies carry the noise
// into their cells: ESC is stored as its byte and shown as its glyph; the
// other control bytes of the noise lie outside the printed pieces, and no
// cell of the drawing changes.
TEST(EscapeSequences, InTheVfoAndMemoryRepliesShowAsGlyphsInTheirCellsOnly) {
    PtyStation station;
    std::atomic<bool> noisy{false};
    station.pty.planFaults([&](std::string_view command) -> std::optional<sim::Faults> {
        if (noisy && command != "IF") return escapes();
        return std::nullopt;
    });
    console::Screen before;
    console::Screen after;
    int step = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && showsVfoA(screen, startVfoA)) {
            before = screen;
            noisy = true;
            step = 1;
        } else if (step == 1 && !showsVfoA(screen, startVfoA)) {
            after = screen;
            keyboard.type(std::string(altX));
            step = 2;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);

    ASSERT_EQ(step, 2);
    EXPECT_FALSE(station.link.isOpen());
    EXPECT_EQ(cells(after, 14, 24, 9), "J\x1b.]0;.ts");
    EXPECT_EQ(cells(after, 14, 38, 9), "J\x1b.]0;.ts");
    EXPECT_EQ(console::toUtf8(cells(after, 14, 24, 9)), "J\u2190.]0;.ts");  // ESC as ←
    EXPECT_EQ(cells(after, 14, 52, 14), ";t.s44.0s  USB");
    EXPECT_EQ(cells(after, 9, 7, 9), startVfoA);  // the status was clean
    EXPECT_TRUE(drawingChanges(before, after).empty()) << ::testing::PrintToString(drawingChanges(before, after));
}

// A radio whose RIT offset field carries a form feed, CR, LF, home and a
// cursor move: the status reply brings them in every cycle from then on.
// They stay in the offset cell as glyphs; the box, the F-key legend and the
// Alt X hint stand for the rest of the visit.
TEST(ControlBytes, AFormFeedInTheStatusReplyLeavesTheDrawingStanding) {
    PtyStation station;
    console::Screen before;
    console::Screen after;
    int step = 0;
    int cyclesWithIt = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (step == 0 && showsVfoA(screen, startVfoA)) {
            before = screen;
            station.pty.update([](sim::Radio& radio) { radio.offset = "\x0c\r\n\x0b\x1c"; });
            step = 1;
        } else if (step == 1 && cells(screen, 9, 28, 1) == "\x0c" && ++cyclesWithIt >= 20) {
            after = screen;
            keyboard.type(std::string(altX));
            step = 2;
        }
    });
    station.link.bindPort("COM1");
    display::runLiveDisplay(station.console, station.link);
    ASSERT_EQ(step, 2);
    EXPECT_EQ(cells(after, 9, 28, 6), std::string("\x0c \r.\n\x0b"));
    EXPECT_TRUE(drawingChanges(before, after).empty()) << ::testing::PrintToString(drawingChanges(before, after));
    expectStartingValues(after);
}

}  // namespace
}  // namespace faults

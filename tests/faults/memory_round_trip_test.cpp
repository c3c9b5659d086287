// SPDX-License-Identifier: GPL-3.0-or-later
// The whole round against the simulated radio on a pseudo-terminal, through
// the real link, termios port and disk store: read out, save, lose the
// channels, load them back. On the rig's virtual clock, so the fixed pauses
// of 110 exchanges each way cost no real time.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "fault_rig.h"
#include "memory/file_store.h"
#include "memory/memory_bank.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "memory/memory_load_screen.h"
#include "radio/protocol.h"
#include "sim/radio.h"

namespace faults {
namespace {

// Under either pacing: the file is the same byte for byte.
class MemoryOnTheRadio : public ::testing::TestWithParam<radio::Pacing> {};

TEST_P(MemoryOnTheRadio, ASavedReadOutLoadsTheChannelsBack) {
    ScratchDirectory here;
    // The radio answers at once: the pauses (or the answers) are wait enough.
    PtyStation station({}, support::ClockMode::virtualTime, pacedBy(GetParam()));
    const sim::Radio original = station.pty.snapshot();
    const auto store = memory::makeDiskFileStore();

    // Keys answer what the screen shows; the stop bits are sampled meanwhile.
    std::deque<std::string> pageKeys{"\x1bs", "\x1bx"};  // Alt S, Alt X
    int readOutStopBits = 0;
    int loadStopBits = 0;
    station.script([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (showsText(screen, "Reading Memory")) {
            readOutStopBits = station.pty.stopBits();
        } else if (showsText(screen, "Memory Channel") && !showsText(screen, "Press Any Key")) {
            loadStopBits = station.pty.stopBits();
        } else if (showsText(screen, "Press Any Key to Continue")) {
            keyboard.type("k");
        } else if (showsText(screen, "CH  Frequency  Mode") && !pageKeys.empty()) {
            keyboard.type(pageKeys.front());
            pageKeys.pop_front();
        }
    });

    station.link.bindPort("COM1");
    memory::runMemoryDisplay(station.console, station.link, *store);
    EXPECT_FALSE(station.reportShownAt());
    EXPECT_EQ(readOutStopBits, 2);

    // The file holds the radio's own replies, in channel order.
    sim::Radio asked = original;
    memory::MemoryBank expected;
    for (int channel = memory::firstChannel; channel <= memory::lastChannel; ++channel) {
        expected.rxReply[channel] = sim::respond(asked, "MR00" + radio::channelLabel(channel));
    }
    for (int channel = memory::firstSplitChannel; channel <= memory::lastChannel; ++channel) {
        expected.txReply[channel] = sim::respond(asked, "MR10" + radio::channelLabel(channel));
    }
    std::string saved;
    ASSERT_EQ(store->readAll(memory::memoryFileName, saved), memory::FileProblem::none);
    EXPECT_EQ(saved, memory::memoryFileContent(expected));

    station.pty.update([](sim::Radio& radio) { radio.memory.fill(sim::MemoryChannel{}); });
    ASSERT_NE(station.pty.snapshot().memory, original.memory);

    station.link.bindPort("COM1");
    memory::runMemoryLoad(station.console, station.link, *store);
    EXPECT_FALSE(station.reportShownAt());
    EXPECT_EQ(loadStopBits, 1);
    EXPECT_EQ(station.pty.snapshot().memory, original.memory);
    EXPECT_FALSE(station.link.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Pacings, MemoryOnTheRadio, ::testing::ValuesIn(bothPacings),
                         [](const auto& testCase) { return pacingTestName(testCase.param); });

}  // namespace
}  // namespace faults

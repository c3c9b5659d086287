// The whole round against the simulated radio on a pseudo-terminal, through
// the real link, termios port and disk store: read out, save, lose the
// channels, load them back.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "memory/memory_file.h"
#include "memory/memory_screens.h"
#include "memory_rig.h"
#include "radio/termios_port.h"
#include "support/radio_on_pty.h"

namespace memory {
namespace {

TEST(MemoryOnTheRadio, ASavedReadOutLoadsTheChannelsBack) {
    ScratchDirectory here;
    support::RadioOnPty pty;  // no pacing: the fixed pauses are wait enough
    const sim::Radio original = pty.snapshot();

    support::FakeTerminal terminal(support::ClockMode::realTime);
    terminal.setIdleLimit(std::chrono::minutes(3));
    console::Console console(terminal);
    const auto opener = radio::makeTermiosOpener({pty.devicePath(), pty.devicePath()});
    radio::RadioLink link(console, *opener);
    const auto store = makeDiskFileStore();

    // Keys answer what the screen shows; the stop bits are sampled meanwhile.
    std::deque<std::string> pageKeys{std::string(typed::altS), std::string(typed::altX)};
    int readOutStopBits = 0;
    int loadStopBits = 0;
    terminal.onRead([&](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (showsText(screen, failureKeyPrompt)) {
            keyboard.type("x");
        } else if (showsText(screen, "Reading Memory")) {
            readOutStopBits = pty.stopBits();
        } else if (showsText(screen, "Memory Channel") && !showsText(screen, "Press Any Key")) {
            loadStopBits = pty.stopBits();
        } else if (showsText(screen, "Press Any Key to Continue")) {
            keyboard.type("k");
        } else if (showsText(screen, "CH  Frequency  Mode") && !pageKeys.empty()) {
            keyboard.type(pageKeys.front());
            pageKeys.pop_front();
        }
    });

    runMemoryDisplay(console, link, "COM1", *store);
    EXPECT_EQ(readOutStopBits, 2);

    // The file holds the radio's own replies, in channel order.
    sim::Radio asked = original;
    MemoryBank expected;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        expected.rxReply[channel] = sim::respond(asked, "MR00" + radio::channelLabel(channel));
    }
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        expected.txReply[channel] = sim::respond(asked, "MR10" + radio::channelLabel(channel));
    }
    std::string saved;
    ASSERT_EQ(store->readAll(memoryFileName, saved), FileProblem::none);
    EXPECT_EQ(saved, memoryFileContent(expected));

    pty.update([](sim::Radio& radio) { radio.memory.fill(sim::MemoryChannel{}); });
    ASSERT_NE(pty.snapshot().memory, original.memory);

    runMemoryLoad(console, link, "COM1", *store);
    EXPECT_EQ(loadStopBits, 1);
    EXPECT_EQ(pty.snapshot().memory, original.memory);
    EXPECT_FALSE(link.isOpen());
}

}  // namespace
}  // namespace memory

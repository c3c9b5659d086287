// SPDX-License-Identifier: GPL-3.0-or-later
// The test terminal itself: its clocks, its keyboard and its idle limit, on
// which every screen test relies.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/fake_terminal.h"

namespace {

using namespace std::chrono_literals;
using support::ClockMode;
using support::FakeTerminal;

// Runs a terminal through typed keys and timed reads, then compares the returned bytes with how
// far the clock moved. A default-constructed terminal keeps simulated time, so waits can be
// checked for exact durations without sleeping. The realTime ones really block, so their tests
// check bounds and can involve a second thread.
TEST(FakeTerminalVirtual, AWaitWithoutKeysTakesItsWholeDuration) {
    FakeTerminal terminal;
    const auto start = terminal.now();
    EXPECT_EQ(terminal.readInput(250ms), "");
    EXPECT_EQ(terminal.now() - start, 250ms);
}

TEST(FakeTerminalVirtual, KeysTypedBeforeAreThereAtOnce) {
    FakeTerminal terminal;
    terminal.type("ab");
    terminal.type("c");
    const auto start = terminal.now();
    EXPECT_EQ(terminal.readInput(250ms), "abc");
    EXPECT_EQ(terminal.now(), start);
    EXPECT_EQ(terminal.readInput(0ms), "");
}

TEST(FakeTerminalVirtual, KeysTypedInAnswerArriveAKeystrokeIntoTheWait) {
    FakeTerminal terminal;
    console::Screen drawn;
    drawn.cells[0][0] = '?';
    terminal.present(drawn);
    terminal.onRead([](FakeTerminal& t, const console::Screen& shown) {
        if (shown.cells[0][0] == '?') {
            t.type("1\r");
        }
    });
    const auto start = terminal.now();
    EXPECT_EQ(terminal.readInput(250ms), "1\r");
    // A reply typed from the callback costs 1ms of simulated time: neither 0ms, as for keys queued
    // before the read, nor the full 250ms.
    EXPECT_EQ(terminal.now() - start, 1ms);
    EXPECT_EQ(terminal.presentCount(), 1);
    EXPECT_EQ(terminal.presented().cells[0][0], '?');
}

TEST(FakeTerminalVirtual, RunningOutOfKeysFailsInsteadOfHanging) {
    FakeTerminal terminal;
    terminal.setIdleLimit(2s);
    EXPECT_EQ(terminal.readInput(1500ms), "");
    // The quiet time would reach 1500ms + 1500ms = 3000ms, past the 2s limit.
    EXPECT_THROW(terminal.readInput(1500ms), std::runtime_error);
}

TEST(FakeTerminalVirtual, TypingRestartsTheIdleLimit) {
    FakeTerminal terminal;
    terminal.setIdleLimit(2s);
    EXPECT_EQ(terminal.readInput(1500ms), "");
    terminal.type("x");
    EXPECT_EQ(terminal.readInput(1500ms), "x");
    // Without the restart at "x", the 1500ms before it would count too and this read would already
    // throw.
    EXPECT_EQ(terminal.readInput(1500ms), "");
    EXPECT_THROW(terminal.readInput(1500ms), std::runtime_error);
}

TEST(FakeTerminalReal, AWaitEndsAsSoonAsAnotherThreadTypes) {
    FakeTerminal terminal(ClockMode::realTime);
    std::thread typist([&] {
        std::this_thread::sleep_for(20ms);
        terminal.type("k");
    });
    std::string bytes;
    const auto start = terminal.now();
    // A read that comes back empty is repeated, and the 20s bound keeps a lost wake-up from
    // looping forever.
    while (bytes.empty() && terminal.now() - start < 20s) {
        bytes = terminal.readInput(20s);
    }
    // The thread uses the terminal by reference, so it must end before the terminal is destroyed.
    typist.join();
    EXPECT_EQ(bytes, "k");
    EXPECT_LT(terminal.now() - start, 15s);  // woken by the key, not by the time-out
}

TEST(FakeTerminalReal, AWaitWithoutKeysSleepsForReal) {
    FakeTerminal terminal(ClockMode::realTime);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(terminal.readInput(30ms), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace

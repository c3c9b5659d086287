// SPDX-License-Identifier: GPL-3.0-or-later
// The termination handlers: a signal becomes the flag, and the flag ends the
// Console's next wait.
#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>

#include "console/console.h"
#include "console/signals.h"
#include "support/fake_terminal.h"

namespace {

// Raises real signals in the test process and checks what the installed handlers leave behind: the
// pending signal number, a readable wake descriptor and the exception that ends a wait. Signal
// dispositions and the pending flag outlive a single test, so each test installs the handlers for
// itself, and TearDown clears the flag and puts the default dispositions back.
class TerminationHandlers : public ::testing::Test {
protected:
    void TearDown() override {
        console::setPendingTerminationSignalForTest(0);
        for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) {
            std::signal(signalNumber, SIG_DFL);
        }
    }
};

TEST_F(TerminationHandlers, RecordTheSignalInsteadOfEndingTheProcess) {
    console::installTerminationHandlers();
    EXPECT_EQ(console::pendingTerminationSignal(), 0);
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        // Cleared before each raise, so the number left by the previous signal cannot stand in for
        // this one.
        console::setPendingTerminationSignalForTest(0);
        ASSERT_EQ(std::raise(signalNumber), 0);
        EXPECT_EQ(console::pendingTerminationSignal(), signalNumber);
    }
}

TEST_F(TerminationHandlers, DoNotRestartInterruptedWaits) {
    console::installTerminationHandlers();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction current {};
        // With a null new action, sigaction only reads the installed one and changes nothing.
        ASSERT_EQ(sigaction(signalNumber, nullptr, &current), 0);
        EXPECT_EQ(current.sa_flags & SA_RESTART, 0) << signalNumber;
        EXPECT_NE(current.sa_handler, SIG_DFL) << signalNumber;
    }
}

TEST_F(TerminationHandlers, IgnoreBrokenPipes) {
    console::installTerminationHandlers();
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    EXPECT_EQ(std::raise(SIGPIPE), 0);
    EXPECT_EQ(console::pendingTerminationSignal(), 0);
}

// A poll that starts after the signal has landed must still end at once.
bool wakeReadable() {
    // The zero timeout makes this a look, not a wait: an idle descriptor gives false at once.
    pollfd wake{console::signalWakeDescriptor(), POLLIN, 0};
    return ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

TEST_F(TerminationHandlers, ASignalBeforeTheWaitLeavesTheWakeUpReadable) {
    console::installTerminationHandlers();
    ASSERT_GE(console::signalWakeDescriptor(), 0);
    // Takes out whatever is already pending, so the loop starts from an unreadable descriptor.
    console::drainSignalWake();
    EXPECT_FALSE(wakeReadable());
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        ASSERT_EQ(std::raise(signalNumber), 0);
        EXPECT_TRUE(wakeReadable()) << signalNumber;
        console::drainSignalWake();
        EXPECT_FALSE(wakeReadable()) << signalNumber;
    }
    console::wakeWaitsFromSignal();
    EXPECT_TRUE(wakeReadable());
    console::drainSignalWake();
}

TEST_F(TerminationHandlers, SignalDuringAWaitEndsTheProgramWithItsStatus) {
    console::installTerminationHandlers();
    support::FakeTerminal terminal;
    console::Console con(terminal);
    // Raised from inside the terminal's read, so the signal lands while the pause is under way.
    terminal.onRead([](support::FakeTerminal&, const console::Screen&) { std::raise(SIGTERM); });
    try {
        con.pause(std::chrono::milliseconds{500});
        ADD_FAILURE() << "the pause went on";
    } catch (const console::ProgramEnd& end) {
        // 128 plus the signal number: SIGTERM is 15, which gives 143.
        EXPECT_EQ(end.exitStatus, 128 + 15);
        EXPECT_EQ(end.diagnostic, "");
    }
}

}  // namespace

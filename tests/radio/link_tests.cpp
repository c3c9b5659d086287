// SPDX-License-Identifier: GPL-3.0-or-later
// The RadioLink over the fake port, on the fake terminal's virtual clock:
// the bytes on the wire, the handshake waits, the reads and every failure.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "radio/link.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/screen_text.h"
#include "support/trace_lines.h"

namespace {

using namespace std::chrono_literals;
using Clock = console::Terminal::Clock;

// Drives the radio link over a simulated serial line and checks what a user or a radio would
// notice: bytes sent, text returned, the failure report on the screen and the virtual time that
// passed. A test sets the state of the shared line, calls the link and then compares. Each wait of
// the link reads the fake keyboard, so the read hook set here is where lines change, replies fall
// due and the failure report gets its key. A failure ends in a thrown console::ProgramEnd, which
// endOf catches, so the checks after it run on the finished report.
class LinkTest : public ::testing::Test {
protected:
    LinkTest() {
        link.bindPort("COM1");  // as after the port question
        // Answers the failure report's key wait, noting when it first showed.
        terminal.onRead([this](support::FakeTerminal& t, const console::Screen& shown) {
            // The test's own hook goes first, so a line it raises or a reply it delivers is in
            // place when the waiting code looks again.
            if (beforeRead) {
                beforeRead(t);
            }
            // Reads made while the link merely waits do not show this text and pass without a key;
            // typing one there would feed input the test did not ask for.
            if (support::screenUtf8(shown).find("Hit any key to return to system") != std::string::npos) {
                // Only the first sight of the report counts, so a later read cannot move the
                // recorded time or port state.
                if (!reportAt) {
                    reportAt = t.now();
                    // Sampled while the report is still up: after the program's end the port may
                    // have been let go by the unwinding, and the test could not tell which came
                    // first.
                    portOpenAtReport = line->open;
                }
                // The report waits for a key, and this one lets it go on to the ProgramEnd that
                // endOf expects.
                t.type("x");
            }
        });
    }

    // What ending the program left behind; a failure when it did not end.
    console::ProgramEnd endOf(const std::function<void()>& action) {
        // The end is an exception, so the action runs inside the try and its ProgramEnd is handed
        // back by value for the caller to check status, failure and diagnostic.
        try {
            action();
        } catch (const console::ProgramEnd& end) {
            return end;
        }
        // ADD_FAILURE lets the function go on and return a value; the ASSERT and FAIL macros need
        // a function returning void.
        ADD_FAILURE() << "the program did not end";
        return {};
    }

    // The message must be followed directly by the module text, so the same words elsewhere on the
    // screen do not count. The address after it is left out of the match.
    bool reportShows(std::string_view message) const {
        const std::string shown = support::screenUtf8(console.screen());
        return shown.find(std::string(message) + " in module TS440CTL at address ") != std::string::npos;
    }

    // Shared with the opener, so a test can still look at the wire and the counters after the link
    // has let go of its port. The members below build on one another in this order and are
    // destroyed in reverse, the link before the console and opener it was given.
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    support::FakeTerminal terminal;
    console::Console console{terminal};
    radio::RadioLink link{console, opener};
    // Called at every keyboard read, that is whenever the program waits.
    std::function<void(support::FakeTerminal&)> beforeRead;
    // Empty until the report first shows; tests that do arithmetic with it assert that it has a
    // value first.
    std::optional<Clock::time_point> reportAt;
    // Starts true so that a test expecting false fails when no report was ever shown.
    bool portOpenAtReport = true;
};

// The caller gives three characters and the link adds the carriage return, which makes the four
// bytes.
TEST_F(LinkTest, IdentityQueryIsFourBytesOnTheWire) {
    link.openLink(radio::twoStopBits);
    link.sendLine("ID;");
    EXPECT_EQ(line->wire, "ID;\r");
}

// The 24-character piece is added five times, giving exactly 120 characters, longer than a screen
// line of 80. Nothing may be inserted at any width, and the empty line sent afterwards still costs
// its own carriage return, hence two at the end.
TEST_F(LinkTest, LongCommandGoesOutUnbrokenWithOneCarriageReturn) {
    std::string command;
    while (command.size() < 120) {
        command += "MW0005000142500002000000";
    }
    link.openLink(radio::twoStopBits);
    link.sendLine(command);
    link.sendLine("");
    EXPECT_EQ(line->wire, command + "\r\r");
}

// No input is a normal result: the read returns an empty string without moving the clock, and the
// link stays open.
TEST_F(LinkTest, SilentRadioReadsEmptyAtOnce) {
    link.openLink(radio::twoStopBits);
    const auto before = terminal.now();
    EXPECT_EQ(link.readPending(), "");
    EXPECT_EQ(terminal.now(), before);
    EXPECT_TRUE(link.isOpen());
}

// readPending does not look for the closing semicolon. It hands over whatever has come, so joining
// the halves of a reply is left to its caller, and bytes once returned are not returned again.
TEST_F(LinkTest, ReplyCutByTheReadArrivesWithTheNextOne) {
    link.openLink(radio::twoStopBits);
    line->incoming = "FA0000705";
    EXPECT_EQ(link.readPending(), "FA0000705");
    line->incoming += "0000;FB00014195000;";
    EXPECT_EQ(link.readPending(), "0000;FB00014195000;");
    EXPECT_EQ(link.readPending(), "");
}

// The limit itself still passes; the next test adds one byte and fails.
TEST_F(LinkTest, FullReceiveBufferIsStillRead) {
    link.openLink(radio::twoStopBits);
    line->incoming = std::string(radio::receiveBufferSize, 'x');
    EXPECT_EQ(link.readPending().size(), radio::receiveBufferSize);
}

// One byte above the limit is enough. The port must already be released when the report waits for
// its key, or it would stay held for as long as the user leaves the message standing.
TEST_F(LinkTest, OverflowingReceiveBufferEndsTheProgram) {
    link.openLink(radio::twoStopBits);
    line->incoming = std::string(radio::receiveBufferSize + 1, 'x');
    const auto end = endOf([&] { link.readPending(); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("Communication-buffer overflow")) << support::screenUtf8(console.screen());
    EXPECT_FALSE(portOpenAtReport) << "the port was still held during the report";
}

TEST_F(LinkTest, LineFaultIsAnIoError) {
    link.openLink(radio::twoStopBits);
    line->incoming = "IF000";
    // Bytes are waiting as well, but a framing error makes the read fail instead of returning
    // them. Parity errors are treated otherwise: they are only counted.
    line->errors.framing = 1;
    const auto end = endOf([&] { link.readPending(); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("Device I/O error"));
}

// With DSR down the opening waits inside openLink, so the clock is noted before the call and
// compared with the moment the report first showed.
TEST_F(LinkTest, DsrNeverUpTimesOutAfterTenSecondsOfVirtualTime) {
    line->modem.dsr = false;
    const auto virtualStart = terminal.now();
    const auto end = endOf([&] { link.openLink(radio::twoStopBits); });
    // The report comes at the limit on the terminal's clock: a wait timed by
    // any other clock would come at once on this one, or far past the limit.
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("Device timeout"));
    ASSERT_TRUE(reportAt.has_value());
    // The lower bound rules out giving up early; the 100 ms above it leave room for the steps in
    // which the wait polls. Nothing may have been sent by then.
    EXPECT_GE(*reportAt - virtualStart, radio::openLineTimeout);
    EXPECT_LE(*reportAt - virtualStart, radio::openLineTimeout + 100ms);
    EXPECT_EQ(line->wire, "");
    EXPECT_FALSE(portOpenAtReport);
}

// Nine seconds is just inside the ten-second limit. The hook raises DSR during one of the wait's
// own keyboard reads, and the opening must then succeed instead of running on to the timeout.
TEST_F(LinkTest, DsrComingUpLateIsWaitedFor) {
    line->modem.dsr = false;
    const auto start = terminal.now();
    beforeRead = [&](support::FakeTerminal& t) {
        if (t.now() - start >= 9s) {
            line->modem.dsr = true;
        }
    };
    link.openLink(radio::twoStopBits);
    EXPECT_TRUE(link.isOpen());
    EXPECT_GE(terminal.now() - start, 9s);
}

// In the default mode the opening waits for DSR alone. CTS is looked at before each byte, so its
// absence shows up at the first send.
TEST_F(LinkTest, CtsIsNotNeededToOpen) {
    line->modem.cts = false;
    link.openLink(radio::twoStopBits);
    EXPECT_TRUE(link.isOpen());
}

TEST_F(LinkTest, CtsDroppingWhileSendingTimesOutAfterOneSecond) {
    link.openLink(radio::twoStopBits);
    std::optional<Clock::time_point> droppedAt;
    line->onWrite = [&](support::FakeLine& l, const std::string&) {
        // The byte is already on the wire when the callback runs, so a size of 2 means that \"FA\"
        // has gone and the third byte is the first to meet CTS down.
        if (l.wire.size() == 2) {
            l.modem.cts = false;
            droppedAt = terminal.now();
        }
    };
    const auto end = endOf([&] { link.sendLine("FA00007050000;"); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("Device timeout"));
    EXPECT_EQ(line->wire, "FA") << "a byte went out without CTS";
    // Both times are read below, so both must be there: the drop from the callback and the report
    // from the fixture's hook.
    ASSERT_TRUE(droppedAt && reportAt);
    // The limit counts from the drop, not from the start of the line, and it is the one-second
    // limit for a byte, not the ten seconds of the opening.
    EXPECT_GE(*reportAt - *droppedAt, radio::handshakeTimeout);
    EXPECT_LE(*reportAt - *droppedAt, radio::handshakeTimeout + 100ms);
}

TEST_F(LinkTest, DsrDroppingWhileSendingTimesOutToo) {
    link.openLink(radio::twoStopBits);
    // DSR falls as soon as the first byte is out, so \"I\" is on the wire and \"F\" is held back
    // until the time runs out. CTS stays up, which shows that either line alone can stop a send in
    // the default mode.
    line->onWrite = [&](support::FakeLine& l, const std::string&) { l.modem.dsr = false; };
    endOf([&] { link.sendLine("IF;"); });
    EXPECT_TRUE(reportShows("Device timeout"));
    EXPECT_EQ(line->wire, "I");
}

// CTS is away for 900 ms of the 1 s allowed, so the send must pause after \"I\" and then finish
// with no byte lost or repeated.
TEST_F(LinkTest, HandshakeBackWithinTheLimitLetsTheLineGoOn) {
    link.openLink(radio::twoStopBits);
    std::optional<Clock::time_point> droppedAt;
    line->onWrite = [&](support::FakeLine& l, const std::string&) {
        if (l.wire == "I") {
            l.modem.cts = false;
            droppedAt = terminal.now();
        }
    };
    beforeRead = [&](support::FakeTerminal& t) {
        // droppedAt is empty until the callback has lowered CTS, so it is tested before it is used
        // in the subtraction.
        if (droppedAt && t.now() - *droppedAt >= 900ms) {
            line->modem.cts = true;
        }
    };
    link.sendLine("ID;");
    EXPECT_EQ(line->wire, "ID;\r");
    EXPECT_GE(terminal.now() - *droppedAt, 900ms);
}

// Both modem lines are up here and only the queue is full. The room is used up by each byte and
// set to 1 again at a later keyboard read, so the five bytes go out over several waits and must
// keep their order.
TEST_F(LinkTest, FullTransmitQueueIsWaitedOut) {
    link.openLink(radio::twoStopBits);
    line->transmitRoom = 0;
    const auto start = terminal.now();
    beforeRead = [&](support::FakeTerminal& t) {
        if (t.now() - start >= 50ms) {
            line->transmitRoom = 1;  // the queue frees one byte at a time
        }
    };
    link.sendLine("SP1;");
    EXPECT_EQ(line->wire, "SP1;\r");
}

// Room for two bytes lets \"FN\" out and then nothing frees up. The link reports the same timeout
// as for a handshake line, although CTS and DSR are both up.
TEST_F(LinkTest, TransmitQueueThatNeverMovesTimesOut) {
    link.openLink(radio::twoStopBits);
    line->transmitRoom = 2;
    const auto end = endOf([&] { link.sendLine("FN2;"); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("Device timeout"));
    EXPECT_EQ(line->wire, "FN");
}

// The second opening fails before the opener is asked again, so the line has recorded one opening.
TEST_F(LinkTest, OpeningWhileOpenIsFileAlreadyOpen) {
    link.openLink(radio::twoStopBits);
    const auto end = endOf([&] { link.openLink(radio::twoStopBits); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("File already open"));
    EXPECT_EQ(line->opens.size(), 1u);
}

// The handshake modes: which lines the link waits for, when, and what it
// says when one stays down. `dropOnWrite` lowers lines once the first byte
// is out; `down` names the lines left down in the stderr line.
struct HandshakeCase {
    std::string name;
    radio::Handshake handshake;
    // The lines as the port shows them from the opening on; ModemStatus takes CTS first, then DSR.
    radio::ModemStatus atOpen;
    // Empty leaves the lines as they were at the opening for the whole case.
    std::optional<radio::ModemStatus> dropOnWrite;
    std::string wire;        // what went out of "ID;"
    std::string diagnostic;  // "" when the line went on
};

// GoogleTest finds this through the argument's namespace and prints the case by its name in
// messages instead of dumping its bytes.
void PrintTo(const HandshakeCase& shown, std::ostream* out) { *out << shown.name; }

// Adds a second link in the mode under test. The inherited one stays closed, so what is on the
// wire comes from this one.
class HandshakeModeTest : public LinkTest, public ::testing::WithParamInterface<HandshakeCase> {
protected:
    HandshakeModeTest() { shaken.bindPort("COM1"); }
    // GoogleTest sets the parameter before it builds the fixture, so GetParam can be used in a
    // member's initialiser. The two options before the mode are a zero link delay and no trace.
    radio::RadioLink shaken{console, opener, radio::LinkOptions{0ms, nullptr, GetParam().handshake}};
};

TEST_P(HandshakeModeTest, WaitsOnlyForTheLinesOfItsMode) {
    const auto& c = GetParam();
    line->modem = c.atOpen;
    if (c.dropOnWrite) {
        // Runs after each byte, so the first byte goes out under the opening state and the second
        // is the first to meet the lowered lines.
        line->onWrite = [&](support::FakeLine& l, const std::string&) { l.modem = *c.dropOnWrite; };
    }
    const auto end = endOf([&] {
        shaken.openLink(radio::twoStopBits);
        shaken.sendLine("ID;");
        // endOf expects an ending, so a case that gets through makes one itself. Its failure text
        // is empty, which tells it from an ending thrown by the link.
        throw console::ProgramEnd{};
    });
    EXPECT_EQ(line->wire, c.wire);
    // An empty expected diagnostic stands for a case that must get through; the text streamed here
    // shows what the link said if it did not.
    if (c.diagnostic.empty()) {
        EXPECT_TRUE(end.failure.empty()) << end.failure << ": " << end.diagnostic;
    } else {
        EXPECT_TRUE(reportShows("Device timeout"));
        EXPECT_EQ(end.diagnostic, c.diagnostic);
    }
}

// CTS comes first and DSR second in these values; swapping them would turn ctsOnly and dsrOnly
// into each other.
const radio::ModemStatus bothUp{true, true};
const radio::ModemStatus ctsOnly{true, false};
const radio::ModemStatus dsrOnly{false, true};
const radio::ModemStatus bothDown{false, false};
const std::string dsrAtOpen =
    "DSR stayed down for 10 s after opening COM1: an interface or cable without DSR needs "
    "--handshake cts (CTS only) or --handshake none";

// The full mode waits for DSR at the opening and for both lines before each byte, so CTS down lets
// it open and stops it after 1 s with an empty wire. The cts mode waits for CTS at both points, so
// the same state stops it after 10 s at the opening. With both lines dropping after the first
// byte, full leaves \"I\" on the wire while none sends all four bytes.
INSTANTIATE_TEST_SUITE_P(
    Modes, HandshakeModeTest,
    ::testing::Values(HandshakeCase{"full_dsr_down_at_open", radio::Handshake::full, ctsOnly, {}, "", dsrAtOpen},
                      HandshakeCase{"full_cts_down_before_a_byte",
                                    radio::Handshake::full,
                                    dsrOnly,
                                    {},
                                    "",
                                    "CTS stayed down for 1 s before a byte to COM1: an interface or cable without CTS "
                                    "needs --handshake none"},
                      HandshakeCase{"full_both_dropping", radio::Handshake::full, bothUp, bothDown, "I",
                                    "CTS and DSR stayed down for 1 s before a byte to COM1: an interface or cable "
                                    "without these lines needs --handshake none"},
                      HandshakeCase{"cts_without_dsr", radio::Handshake::cts, ctsOnly, {}, "ID;\r", ""},
                      HandshakeCase{"cts_dsr_dropping", radio::Handshake::cts, bothUp, ctsOnly, "ID;\r", ""},
                      HandshakeCase{"cts_down_at_open",
                                    radio::Handshake::cts,
                                    dsrOnly,
                                    {},
                                    "",
                                    "CTS stayed down for 10 s after opening COM1: an interface or cable without CTS "
                                    "needs --handshake none"},
                      HandshakeCase{"cts_dropping", radio::Handshake::cts, bothUp, dsrOnly, "I",
                                    "CTS stayed down for 1 s before a byte to COM1: an interface or cable without CTS "
                                    "needs --handshake none"},
                      HandshakeCase{"none_with_no_lines", radio::Handshake::none, bothDown, {}, "ID;\r", ""},
                      HandshakeCase{"none_lines_dropping", radio::Handshake::none, bothUp, bothDown, "ID;\r", ""}));

TEST_F(LinkTest, NoHandshakeOpensAtOnceAndStillShowsTheLines) {
    radio::RadioLink bare{console, opener, radio::LinkOptions{0ms, nullptr, radio::Handshake::none}};
    bare.bindPort("COM1");
    // CTS is down, and mode none must neither wait for it nor hide it: linesSeen has to give the
    // state as the port showed it.
    line->modem = radio::ModemStatus{false, true, true, true};
    const auto start = terminal.now();
    bare.openLink(radio::twoStopBits);
    // Equal times mean that the opening did not wait at all, not even one poll step.
    EXPECT_EQ(terminal.now(), start);
    ASSERT_TRUE(bare.linesSeen().has_value());
    EXPECT_FALSE(bare.linesSeen()->cts);
    EXPECT_TRUE(bare.linesSeen()->dsr);
    EXPECT_TRUE(bare.linesSeen()->dcd);
}

// Each mode is turned into its name and back, so the two functions cannot drift apart.
TEST(HandshakeNames, EveryModeHasTheNameTheCommandLineTakes) {
    for (const auto mode : {radio::Handshake::full, radio::Handshake::cts, radio::Handshake::none}) {
        EXPECT_EQ(radio::handshakeNamed(radio::nameOf(mode)), mode);
    }
    // Names match by exact case, and an empty name gives no mode instead of falling back to a
    // default.
    EXPECT_EQ(radio::handshakeNamed("FULL"), std::nullopt);
    EXPECT_EQ(radio::handshakeNamed(""), std::nullopt);
}

TEST_F(LinkTest, ParityErrorsAreCountedButDoNotEndTheProgram) {
    link.openLink(radio::twoStopBits);
    line->incoming = "ID004;";
    // The reply is returned whole in spite of the two errors; only the counter shows them.
    line->errors.parity = 2;
    EXPECT_EQ(link.readPending(), "ID004;");
    EXPECT_EQ(link.errorsSeen().parity, 2u);
    line->errors.parity = 1;
    link.readPending();
    // The count runs on over the reads: 2 from the first and 1 from the second make 3.
    EXPECT_EQ(link.errorsSeen().parity, 3u);
}

struct UnavailableCase {
    radio::OpenProblem problem;
    // What the opener gives as the cause; it may be empty, and the diagnostic then has to do
    // without it.
    std::string reason;
    // The whole line for stderr, with the bound port name first and the device in parentheses.
    std::string diagnostic;
};

// The problem is printed as its number, and the reason goes through PrintToString so that an empty
// one shows as a pair of quotes.
void PrintTo(const UnavailableCase& shown, std::ostream* out) {
    *out << "problem " << static_cast<int>(shown.problem) << ", " << ::testing::PrintToString(shown.reason);
}

class LinkUnavailableTest : public LinkTest, public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(LinkUnavailableTest, FailedOpeningIsDeviceUnavailableWithOneLineForStderr) {
    const auto& c = GetParam();
    // Set before the opening, so the opener returns this failure in place of a port. The device
    // differs from the bound name, which is why each diagnostic in the table shows both.
    opener.failure = radio::OpenFailure{c.problem, "/dev/ttyUSB0", c.reason};
    const auto start = terminal.now();
    const auto end = endOf([&] { link.openLink(radio::twoStopBits); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_EQ(end.diagnostic, c.diagnostic);
    EXPECT_TRUE(reportShows("Device unavailable"));
    ASSERT_TRUE(reportAt.has_value());
    // The clock has not moved between the call and the report, so a failed opening is neither
    // retried nor waited on.
    EXPECT_EQ(*reportAt, start) << "the failure waited before it was reported";
    EXPECT_FALSE(link.isOpen());
}

// The problem chooses the wording around the reason. permission adds a hint about the group, busy
// has a sentence of its own and puts a reason in parentheses after it, and missing and other give
// the reason as it came. The two busy rows check that an empty reason leaves no empty parentheses
// behind.
INSTANTIATE_TEST_SUITE_P(
    Problems, LinkUnavailableTest,
    ::testing::Values(
        UnavailableCase{radio::OpenProblem::missing, "No such file or directory",
                        "cannot open COM1 (/dev/ttyUSB0): No such file or directory"},
        UnavailableCase{radio::OpenProblem::permission, "Permission denied",
                        "cannot open COM1 (/dev/ttyUSB0): Permission denied \u2014 is your user in the dialout group?"},
        UnavailableCase{radio::OpenProblem::busy, "",
                        "cannot open COM1 (/dev/ttyUSB0): it is in use by another program"},
        UnavailableCase{radio::OpenProblem::busy, "process 1234, /run/lock/LCK..ttyUSB0",
                        "cannot open COM1 (/dev/ttyUSB0): it is in use by another program (process 1234, "
                        "/run/lock/LCK..ttyUSB0)"},
        UnavailableCase{radio::OpenProblem::other, "not a serial device",
                        "cannot open COM1 (/dev/ttyUSB0): not a serial device"}));

TEST_F(LinkTest, UnknownPortNameIsDeviceUnavailable) {
    // The device has the same name as the port, so the diagnostic names it once and drops the
    // parentheses.
    opener.failure = radio::OpenFailure{radio::OpenProblem::missing, "COM3", "no such port"};
    // Binding again replaces the COM1 set by the fixture's constructor.
    link.bindPort("COM3");
    const auto end = endOf([&] { link.openLink(radio::twoStopBits); });
    EXPECT_EQ(end.diagnostic, "cannot open COM3: no such port");
    EXPECT_TRUE(reportShows("Device unavailable"));
}

// The link is opened twice with different stop bits and names, closing in between because a second
// opening on an open link ends the program. The line keeps the settings of each opening in order,
// so index 0 belongs to COM2.
TEST_F(LinkTest, StopBitsAndPortNameReachTheOpener) {
    link.bindPort("COM2");
    link.openLink(radio::oneStopBit);
    link.closeLink();
    link.bindPort("COM1");
    link.openLink(radio::twoStopBits);
    ASSERT_EQ(line->opens.size(), 2u);
    EXPECT_EQ(line->opens[0].stopBits, 1);
    EXPECT_EQ(line->opens[1].stopBits, 2);
    // Only the stop bits vary between openings; speed, parity and data bits must be the same in
    // both.
    for (const auto& settings : line->opens) {
        EXPECT_EQ(settings.baud, 4800);
        EXPECT_EQ(settings.parity, 'n');
        EXPECT_EQ(settings.dataBits, 8);
    }
    EXPECT_EQ(opener.portNames, (std::vector<std::string>{"COM2", "COM1"}));
}

TEST_F(LinkTest, OpeningBeforeAPortIsBoundIsAFaultOfTheProgram) {
    // A new link with no bindPort call, since the fixture's own link is already bound.
    radio::RadioLink unbound(console, opener);
    endOf([&] { unbound.openLink(radio::twoStopBits); });
    EXPECT_TRUE(reportShows("Illegal function call"));
    // The missing name is noticed before the opener is asked, so no opening was attempted.
    EXPECT_TRUE(opener.portNames.empty());
}

// An orderly close drains once and releases once. The repeated close leaves both counters as they
// were, so callers may close without asking first whether the link is open.
TEST_F(LinkTest, CloseDrainsThenReleases) {
    link.openLink(radio::twoStopBits);
    link.sendLine("MD3;");
    link.closeLink();
    EXPECT_EQ(line->drains, 1);
    EXPECT_EQ(line->releases, 1);
    EXPECT_FALSE(line->open);
    EXPECT_FALSE(link.isOpen());
    link.closeLink();  // closed: nothing
    EXPECT_EQ(line->drains, 1);
    EXPECT_EQ(line->releases, 1);
}

// The inner block ends the link's life before the checks. The destructor gives the port back but
// skips the drain that closeLink does, so destruction does not wait for output.
TEST_F(LinkTest, DestroyingAnOpenLinkReleasesWithoutDraining) {
    {
        radio::RadioLink scoped(console, opener);
        scoped.bindPort("COM1");
        scoped.openLink(radio::twoStopBits);
    }
    EXPECT_EQ(line->releases, 1);
    EXPECT_EQ(line->drains, 0);
    EXPECT_FALSE(line->open);
}

TEST_F(LinkTest, PauseLoopSleepsTheWholePause) {
    link.openLink(radio::twoStopBits);
    // The expected times are written out, so the table also pins the values of the named pauses.
    // Zero and negative pauses must return with the clock unmoved.
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> table[] = {{radio::pollPause, 300ms},
                                                                                     {radio::readPause, 160ms},
                                                                                     {radio::writePause, 400ms},
                                                                                     {radio::identifyPause, 200ms},
                                                                                     {radio::pauseStep, 2ms},
                                                                                     {0ms, 0ms},
                                                                                     {-10ms, 0ms}};
    for (const auto& [pause, expected] : table) {
        const auto before = terminal.now();
        link.pause(pause);
        // The pause in milliseconds is added to the message so that a failing row can be told from
        // the others.
        EXPECT_EQ(terminal.now() - before, expected) << pause.count();
    }
}

TEST_F(LinkTest, RepliesArriveDuringThePause) {
    link.openLink(radio::twoStopBits);
    line->onWrite = [](support::FakeLine& l, const std::string& bytes) {
        // The carriage return comes as a write of its own and marks the end of a command, so the
        // reply is put on the line once the whole command has gone.
        if (bytes == "\r") {
            l.incoming += "ID005;";
        }
    };
    link.sendLine("ID;");
    // The pause leaves input alone: the reply that came before it is still complete for the read
    // that follows.
    link.pause(radio::identifyPause);
    EXPECT_EQ(link.readPending(), "ID005;");
}

// Device failures under each operation.
struct GoneCase {
    std::string name;
    // Takes the link as an argument because the table is built apart from the fixture that owns
    // the link.
    std::function<void(radio::RadioLink&)> operation;
};

void PrintTo(const GoneCase& shown, std::ostream* out) { *out << shown.name; }

class LinkGoneTest : public LinkTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(LinkGoneTest, VanishedDeviceIsAnIoError) {
    link.openLink(radio::twoStopBits);
    // Set after a successful opening, so the failure comes from the operation of the case and not
    // from openLink.
    line->gone = true;
    const auto end = endOf([&] { GetParam().operation(link); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(reportShows("Device I/O error")) << support::screenUtf8(console.screen());
    // The bound port name is put in front of the line's own error text, the same for all three
    // operations.
    EXPECT_EQ(end.diagnostic, "COM1: fake port: Input/output error");
    EXPECT_FALSE(portOpenAtReport);
}

// The last argument names each test after its case, such as send, in place of a number; GoogleTest
// allows letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Operations, LinkGoneTest,
                         ::testing::Values(GoneCase{"send", [](radio::RadioLink& l) { l.sendLine("IF;"); }},
                                           GoneCase{"read", [](radio::RadioLink& l) { l.readPending(); }},
                                           GoneCase{"close", [](radio::RadioLink& l) { l.closeLink(); }}),
                         [](const auto& testCase) { return testCase.param.name; });

// The port opens and then fails at the first look at its lines, so the user is told of an I/O
// error and not that the device is unavailable.
TEST_F(LinkTest, DeviceGoneWhileWaitingForDsrIsAnIoError) {
    line->gone = true;
    endOf([&] { link.openLink(radio::twoStopBits); });
    EXPECT_TRUE(reportShows("Device I/O error"));
}

TEST_F(LinkTest, UsingTheClosedLinkIsAFaultOfTheProgram) {
    // The fixture has bound a port but not opened it, and sending does not open it on the side.
    endOf([&] { link.sendLine("IF;"); });
    EXPECT_TRUE(reportShows("Illegal function call"));
}

// A port whose bytes keep arriving between the count and the read.
class ArrivingPort : public radio::SerialPort {
public:
    // first is there from the opening; later joins it during the first count.
    ArrivingPort(std::string first, std::string later) : incoming_(std::move(first)), later_(std::move(later)) {}
    radio::ModemStatus modemStatus() override { return {true, true}; }
    std::size_t write(std::string_view bytes) override { return bytes.size(); }
    std::size_t pendingInput() override {
        // The count is taken before the later bytes are added, so the caller is told of fewer
        // bytes than are there when it reads.
        const std::size_t counted = incoming_.size();
        // std::exchange leaves later_ empty, so the late bytes arrive once and the following
        // counts are exact.
        incoming_ += std::exchange(later_, {});
        return counted;
    }
    std::string read(std::size_t count) override {
        // Takes from the front and removes the same bytes; a count above what is there gives just
        // what is there.
        std::string bytes = incoming_.substr(0, count);
        incoming_.erase(0, count);
        return bytes;
    }
    radio::LineErrors takeLineErrors() override { return {}; }
    void drain() override {}

private:
    std::string incoming_;
    std::string later_;
};

// Ignores the name and settings it is asked for; every opening gives a new port with the same two
// halves of a reply.
class ArrivingOpener : public radio::PortOpener {
public:
    radio::OpenResult open(std::string_view, const radio::LineSettings&) override {
        return std::unique_ptr<radio::SerialPort>(std::make_unique<ArrivingPort>("FA000070", "50000;"));
    }
};

// The first count is 8, so the read must ask for 8 bytes and return \"FA000070\" even though 14
// are waiting by then. The other six come with the next read.
TEST_F(LinkTest, BytesArrivingDuringTheReadStayForTheNextOne) {
    ArrivingOpener arriving;
    radio::RadioLink arrivingLink(console, arriving);
    arrivingLink.bindPort("COM1");
    arrivingLink.openLink(radio::twoStopBits);
    EXPECT_EQ(arrivingLink.readPending(), "FA000070");
    EXPECT_EQ(arrivingLink.readPending(), "50000;");
}

}  // namespace

namespace {

// ---- the exchange ------------------------------------------------------------

// A port whose radio answers each command line in timed pieces, counted on
// the terminal's clock from the line's CR: what is due is waiting.
using Pieces = std::vector<std::pair<std::chrono::milliseconds, std::string>>;

// Replays a radio's reply against the virtual clock. Writing a carriage return starts the count,
// and each look at the pending input moves the pieces that have fallen due into the buffer.
class ScheduledPort : public radio::SerialPort {
public:
    ScheduledPort(console::Terminal& clock, std::string waiting, Pieces pieces)
        : clock_(clock), incoming_(std::move(waiting)), pieces_(std::move(pieces)) {}
    radio::ModemStatus modemStatus() override { return {true, true}; }
    std::size_t write(std::string_view bytes) override {
        // A later carriage return starts the count anew for the pieces still left. Before the
        // first one sentAt_ is empty and nothing can fall due.
        if (bytes.find('\r') != std::string_view::npos) sentAt_ = clock_.now();
        return bytes.size();
    }
    std::size_t pendingInput() override {
        // Only the front piece is checked, so the pieces must be listed in order of time: one due
        // later would hold back those behind it. Delivered pieces are erased and do not come
        // again.
        while (sentAt_ && !pieces_.empty() && clock_.now() - *sentAt_ >= pieces_.front().first) {
            incoming_ += pieces_.front().second;
            pieces_.erase(pieces_.begin());
        }
        return incoming_.size();
    }
    std::string read(std::size_t count) override {
        std::string bytes = incoming_.substr(0, count);
        incoming_.erase(0, count);
        return bytes;
    }
    radio::LineErrors takeLineErrors() override { return {}; }
    void drain() override {}

private:
    console::Terminal& clock_;
    std::string incoming_;
    Pieces pieces_;
    std::optional<Clock::time_point> sentAt_;
};

class ScheduledOpener : public radio::PortOpener {
public:
    ScheduledOpener(console::Terminal& clock, std::string waiting, Pieces pieces)
        : clock_(clock), waiting_(std::move(waiting)), pieces_(std::move(pieces)) {}
    radio::OpenResult open(std::string_view, const radio::LineSettings&) override {
        // The waiting bytes and pieces are copied, not moved, so another opening would start from
        // the full schedule.
        return std::unique_ptr<radio::SerialPort>(std::make_unique<ScheduledPort>(clock_, waiting_, pieces_));
    }

private:
    console::Terminal& clock_;
    std::string waiting_;
    Pieces pieces_;
};

class ExchangeTest : public LinkTest {
protected:
    // A link on a radio answering with `pieces`; `waiting`: bytes already there.
    radio::RadioLink& linkAnswering(Pieces pieces, radio::LinkOptions options = {}, std::string waiting = {}) {
        // The opener must exist before the link that is given a reference to it, and the link is
        // returned already bound and open.
        scheduled_ = std::make_unique<ScheduledOpener>(terminal, std::move(waiting), std::move(pieces));
        link_ = std::make_unique<radio::RadioLink>(console, *scheduled_, options);
        link_->bindPort("COM1");
        link_->openLink(radio::twoStopBits);
        return *link_;
    }

private:
    // Declared before link_, so it is destroyed after it and the link does not outlive its opener.
    std::unique_ptr<ScheduledOpener> scheduled_;
    std::unique_ptr<radio::RadioLink> link_;
};

// Under fixed pacing the exchange takes the full 300 ms pause although the reply is there as soon
// as the command ends.
TEST_F(LinkTest, AnExchangeIsTheSendPauseAndReadOfBefore) {
    link.openLink(radio::twoStopBits);
    line->onWrite = [](support::FakeLine& l, const std::string& bytes) {
        if (bytes == "\r") l.incoming += "FA00007050000;";
    };
    const auto before = terminal.now();
    EXPECT_EQ(link.exchange("FA;", radio::pollPause), "FA00007050000;");
    EXPECT_EQ(terminal.now() - before, radio::pollPause);
    EXPECT_EQ(line->wire, "FA;\r");
}

TEST_F(ExchangeTest, LeftoverBytesAreDroppedBeforeTheCommandGoesOut) {
    auto& answering = linkAnswering({{20ms, "FB00014195000;"}}, {}, "0000;IF000");  // the end of an earlier reply
    // Ten bytes wait from the start. They are discarded before the command is sent, so the result
    // is the new reply alone and not the old bytes with the reply behind them.
    EXPECT_EQ(answering.exchange("FB;", radio::pollPause), "FB00014195000;");
}

// The pause is 160 ms, so only the piece due at 100 ms is there when it ends. The cut reply is
// returned as it stands; the pieces due at 200 and 400 ms are not waited for.
TEST_F(ExchangeTest, WithoutALinkDelayALateReplyIsMissedAtThePausesEnd) {
    auto& answering = linkAnswering({{100ms, "MR0 0000003"}, {200ms, "750000"}, {400ms, "10    ;"}});
    const auto before = terminal.now();
    EXPECT_EQ(answering.exchange("MR0000;", radio::readPause), "MR0 0000003");
    EXPECT_EQ(terminal.now() - before, radio::readPause);
}

// The link delay: how much longer than the pause a reply's ";" is waited for.
struct DelayCase {
    std::string name;
    std::chrono::milliseconds linkDelay;
    Pieces pieces;
    std::string reply;
    // An upper bound for the virtual time; the lower one is the same for every case, the pause
    // itself.
    std::chrono::milliseconds tookAtMost;
};

class LinkDelayTest : public ExchangeTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(LinkDelayTest, WaitsForTheReplysEndUpToTheDelay) {
    // Only the delay is set, so the link has no trace and keeps its default handshake and pacing.
    auto& delayed = linkAnswering(GetParam().pieces, radio::LinkOptions{GetParam().linkDelay});
    const auto before = terminal.now();
    EXPECT_EQ(delayed.exchange("MR0000;", radio::readPause), GetParam().reply);
    EXPECT_LE(terminal.now() - before, GetParam().tookAtMost);
    // The link delay comes on top of the pause and does not shorten it: a reply that is complete
    // after 20 ms still returns at 160 ms.
    EXPECT_GE(terminal.now() - before, radio::readPause);
}

void PrintTo(const DelayCase& delayCase, std::ostream* out) { *out << delayCase.name; }

// The wait ends at the semicolon or at pause plus delay, whichever comes first. A reply due at 380
// ms with a delay of 400 ms is inside 160 + 400 = 560 ms and may take up to 384 ms, two poll steps
// more. With a delay of 100 ms the limit is 260 ms, so the piece due at 300 ms is missed and the
// first one is returned alone.
INSTANTIATE_TEST_SUITE_P(
    Replies, LinkDelayTest,
    ::testing::Values(DelayCase{"OnTimeTakesThePauseAlone", 400ms, {{20ms, "MR0 00;"}}, "MR0 00;", radio::readPause},
                      DelayCase{"LateComesWithinTheDelay",
                                400ms,
                                {{380ms, "MR0 0000003750000010    ;"}},
                                "MR0 0000003750000010    ;",
                                384ms},
                      DelayCase{"SlowPiecesAreJoined",
                                400ms,
                                {{100ms, "MR0 00"}, {300ms, "000037500"}, {500ms, "00010    ;"}},
                                "MR0 0000003750000010    ;",
                                504ms},
                      DelayCase{"TooLateIsMissedAfterPauseAndDelay",
                                100ms,
                                {{100ms, "MR0 00"}, {300ms, "0000;"}},
                                "MR0 00",
                                radio::readPause + 100ms},
                      DelayCase{"NoReplyCostsPauseAndDelay", 400ms, {}, "", radio::readPause + 400ms}),
    [](const auto& testCase) { return testCase.param.name; });

// ---- reply pacing ------------------------------------------------------------

const radio::LinkOptions replyPaced{0ms, nullptr, radio::Handshake::full, radio::Pacing::reply};

// The memory reply and the memory write carry the same text after their two letters. The digits
// after the blank, 04 here, are what sets this reply apart from the one starting with 03 in the
// table below.
constexpr std::string_view channel4 = "MR0 0400007040000300    ;";
constexpr std::string_view write4 = "MW0 0400007040000300    ;";

// One exchange under reply pacing: what the radio sends when, what the
// exchange gives, what went out and how long it took.
struct PacedCase {
    std::string name;
    std::string command;
    std::chrono::milliseconds pause;
    Pieces pieces;
    // What exchange returns, with replies to other commands and noise already taken out.
    std::string reply;
    // Checked by the second test over these cases, since the scheduled port keeps no record of
    // what was written.
    std::string wire;
    std::chrono::milliseconds took;  // to the poll step that saw the answer
};
void PrintTo(const PacedCase& pacedCase, std::ostream* out) { *out << pacedCase.name; }

class ReplyPacedExchange : public ExchangeTest, public ::testing::WithParamInterface<PacedCase> {};

// Under reply pacing the pause is a limit and not a fixed cost: the exchange returns at the first
// poll step that sees its answer complete.
TEST_P(ReplyPacedExchange, GoesOnOnceItsOwnAnswerIsIn) {
    auto& paced = linkAnswering(GetParam().pieces, replyPaced);
    const auto before = terminal.now();
    EXPECT_EQ(paced.exchange(GetParam().command, GetParam().pause), GetParam().reply);
    const auto took = terminal.now() - before;
    // The answer cannot be seen before it is due and must be seen within one poll step. With steps
    // of 2 ms, a piece due at 25 ms has to end the exchange before 27 ms.
    EXPECT_GE(took, GetParam().took);
    EXPECT_LT(took, GetParam().took + radio::pauseStep);
}

// A query ends with a reply carrying its own letters, and for a memory query its own channel too,
// or with a refusal. A write has no reply of its own, so the link sends ID; behind it and ends
// with that reply; a refusal is kept in front of it but does not end the wait. Without a complete
// answer the exchange lasts for pause plus grace and returns what has come, which may be nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyPacedExchange,
    ::testing::Values(PacedCase{"AQueryEndsWithItsReply",
                                "FA;",
                                radio::pollPause,
                                {{20ms, "FA00007050000;"}},
                                "FA00007050000;",
                                "FA;\r",
                                20ms},
                      PacedCase{"AReplyToAnotherCommandIsDroppedAndWaitedPast",
                                "FB;",
                                radio::pollPause,
                                {{10ms, "FA00007050000;"}, {30ms, "FB00014195000;"}},
                                "FB00014195000;",
                                "FB;\r",
                                30ms},
                      PacedCase{"AnotherChannelsMemoryReplyIsNotThisOnes",
                                "MR0004;",
                                radio::readPause,
                                {{10ms, "MR0 0300003750000010    ;"}, {40ms, std::string(channel4)}},
                                std::string(channel4),
                                "MR0004;\r",
                                40ms},
                      PacedCase{"NoiseBeforeTheLettersGoesAlone",
                                "MR0004;",
                                radio::readPause,
                                {{10ms, "###"}, {20ms, std::string(channel4)}},
                                std::string(channel4),
                                "MR0004;\r",
                                20ms},
                      PacedCase{"ARefusalEndsAQuery", "IF;", radio::pollPause, {{20ms, "?;"}}, "?;", "IF;\r", 20ms},
                      PacedCase{"AWriteEndsWithTheIdReply",
                                "MW" + std::string(write4.substr(2)),
                                radio::writePause,
                                {{20ms, "ID004;"}},
                                "ID004;",
                                std::string(write4) + "\rID;\r",
                                20ms},
                      PacedCase{"ARefusedWriteStillWaitsForTheIdReply",
                                "MW" + std::string(write4.substr(2)),
                                radio::writePause,
                                {{10ms, "?;"}, {25ms, "ID004;"}},
                                "?;ID004;",
                                std::string(write4) + "\rID;\r",
                                25ms},
                      // Past the pause the grace for a slow link, while the radio answers.
                      PacedCase{"ASlowLinksReplyComesInTheGrace",
                                "MR0004;",
                                radio::readPause,
                                {{375ms, std::string(channel4)}},
                                std::string(channel4),
                                "MR0004;\r",
                                375ms},
                      PacedCase{"NoAnswerIsMissingAtPausePlusGrace",
                                "MR0004;",
                                radio::readPause,
                                {},
                                "",
                                "MR0004;\r",
                                radio::readPause + radio::replyGrace},
                      PacedCase{"ACutReplyIsWhatCameByTheDeadline",
                                "MR0004;",
                                radio::readPause,
                                {{20ms, "MR0 040000"}},
                                "MR0 040000",
                                "MR0004;\r",
                                radio::readPause + radio::replyGrace}),
    [](const auto& testCase) { return testCase.param.name; });

// The bytes on the wire, on the fake line (whose radio stays silent).
TEST_P(ReplyPacedExchange, SendsTheCommandAndForAWriteTheIdentityQuery) {
    // The same cases on the recording line. No reply comes there, so each exchange runs into its
    // deadline, which does not matter for what was sent.
    radio::RadioLink onLine(console, opener, replyPaced);
    onLine.bindPort("COM1");
    onLine.openLink(radio::twoStopBits);
    onLine.exchange(GetParam().command, GetParam().pause);
    EXPECT_EQ(line->wire, GetParam().wire);
}

using support::answerAtOnce;

TEST_F(LinkTest, UnderReplyPacingAScreensWriteIsConfirmedAndItsRefusalStaysWithIt) {
    radio::RadioLink paced(console, opener, replyPaced);
    paced.bindPort("COM1");
    paced.openLink(radio::twoStopBits);
    // Both the refused write and the identity query get their answers at once, so the wait in
    // sendLine can end at its first poll.
    answerAtOnce(*line, {{"SP1;", "?;"}, {"ID;", "ID004;"}, {"FA;", "FA00007050000;"}});
    const auto before = terminal.now();
    paced.sendLine("SP1;");
    EXPECT_EQ(terminal.now() - before, radio::pauseStep);  // the one poll step
    // sendLine adds the identity query by itself under this pacing, just as exchange does for a
    // write.
    EXPECT_EQ(line->wire, "SP1;\rID;\r");
    // sendLine has already taken in the refusal and the identity reply, so neither shows up in
    // front of the next query's answer or is left over for readPending.
    EXPECT_EQ(paced.exchange("FA;", radio::pollPause), "FA00007050000;");
    EXPECT_EQ(paced.readPending(), "");
}

// With fixed pacing sendLine adds no identity query and does not wait: the clock stands still, and
// the refusal is left for whoever reads next.
TEST_F(LinkTest, UnderFixedPacingAScreensWriteIsTheWriteAlone) {
    link.openLink(radio::twoStopBits);
    answerAtOnce(*line, {{"SP1;", "?;"}});
    const auto before = terminal.now();
    link.sendLine("SP1;");
    EXPECT_EQ(terminal.now(), before);
    EXPECT_EQ(line->wire, "SP1;\r");
}

// Silence costs the pause alone once an answer has been missed; any answer,
// even a late one to an earlier command, brings the grace back.
TEST_F(LinkTest, UnderReplyPacingTheGraceGoesWithSilenceAndComesBackWithAnAnswer) {
    radio::RadioLink paced(console, opener, replyPaced);
    paced.bindPort("COM1");
    paced.openLink(radio::twoStopBits);
    // Gives the virtual time of one exchange and ignores its text, since only the length of the
    // wait is tested here.
    const auto took = [&](std::string_view command) {
        const auto before = terminal.now();
        paced.exchange(command, radio::readPause);
        return terminal.now() - before;
    };
    // The link starts out willing to give the grace, so the first silent query costs pause plus
    // grace. That miss takes the grace away from the next one.
    EXPECT_GE(took("MR0001;"), radio::readPause + radio::replyGrace);
    EXPECT_LT(took("MR0002;"), radio::readPause + radio::pauseStep);
    line->incoming = "MR0 0200014195000200    ;";  // late, for the one before
    // The late reply is for another channel and does not answer this query, so the exchange still
    // costs the pause alone. It shows that the radio is talking, though, and the following query
    // gets the grace again.
    EXPECT_LT(took("MR0003;"), radio::readPause + radio::pauseStep);
    EXPECT_GE(took("MR0004;"), radio::readPause + radio::replyGrace);
}

TEST(PacingNames, EveryPacingHasTheNameTheCommandLineTakes) {
    for (const auto pacing : {radio::Pacing::fixed, radio::Pacing::reply}) {
        EXPECT_EQ(radio::pacingNamed(radio::nameOf(pacing)), pacing);
    }
    // The round trip above would hold for any pair of names, so the exact words are checked as
    // well.
    EXPECT_EQ(radio::nameOf(radio::Pacing::fixed), "fixed");
    EXPECT_EQ(radio::nameOf(radio::Pacing::reply), "reply");
    EXPECT_FALSE(radio::pacingNamed("Reply"));
    EXPECT_FALSE(radio::pacingNamed(""));
}

// ---- the trace ---------------------------------------------------------------

TEST(TraceBytes, PrintableAsciiStaysEverythingElseIsEscaped) {
    const std::pair<std::string, std::string> table[] = {
        {"IF00014195000;", "IF00014195000;"},
        {"MR0 00    ;", "MR0 00    ;"},
        {"ID;\r", "ID;\\r"},
        {"\n\t", "\\n\\t"},
        {"\x1b[2J\x07", "\\x1B[2J\\x07"},
        {std::string("\0\x7f\x80\xff\x9b", 5), "\\x00\\x7F\\x80\\xFF\\x9B"},
        {"a\\b\"c", "a\\\\b\\\"c"},
    };
    // Carriage return, line feed and tab have short forms, and other bytes outside printable ASCII
    // become two upper-case hex digits. Backslash and quote are escaped too, so the text stays
    // unambiguous between quotes. The row starting with a zero byte gives its length, because the
    // string would otherwise end before its first byte.
    for (const auto& [bytes, shown] : table) EXPECT_EQ(radio::escapeTraceBytes(bytes), shown);
}

TEST_F(ExchangeTest, TheTraceHasOneLineAnExchangeWithTimesAndDirections) {
    support::TraceLines trace;
    // The two leftover bytes give the drop entry. The link delay of 400 ms makes the exchange wait
    // past its 160 ms pause for the second piece, so it has two recv entries, at 160 and 200 ms.
    auto& traced = linkAnswering({{100ms, "MR0 00"}, {200ms, "\x1b;"}}, radio::LinkOptions{400ms, &trace}, "?;");
    traced.exchange("MR0000;", radio::readPause);
    traced.sendLine("SP1;");
    // The fixture's link outlives the local trace, so it is closed here, while the trace can still
    // take the closing line.
    traced.closeLink();
    // All times count on from the opening instead of starting again with each line, so the write
    // after the exchange stands at 200.0. A write by itself gets its own line, while everything
    // within the exchange shares one.
    EXPECT_EQ(trace.lines, (std::vector<std::string>{
                               "0.0 open COM1 :4800,n,8,2",
                               "0.0 drop \"?;\"  0.0 sent \"MR0000;\\r\"  160.0 recv \"MR0 00\"  200.0 recv \"\\x1B;\"",
                               "200.0 sent \"SP1;\\r\"",
                               "200.0 close COM1",
                           }));
}

TEST_F(LinkTest, AnExchangeCutByAFailureStillLeavesItsLine) {
    support::TraceLines trace;
    {
        radio::RadioLink traced(console, opener, radio::LinkOptions{0ms, &trace});
        traced.bindPort("COM1");
        traced.openLink(radio::twoStopBits);
        line->onWrite = [](support::FakeLine& l, const std::string& bytes) {
            // The device vanishes with the last byte of the command, so the send itself succeeds
            // and the loss is met when the 300 ms pause is over.
            if (bytes == "\r") l.gone = true;
        };
        endOf([&] { traced.exchange("IF;", radio::pollPause); });
    }
    // Asserted before the lines are indexed. The three are the opening, the exchange as far as it
    // got and the failure; no closing line follows a failure.
    ASSERT_EQ(trace.lines.size(), 3u);
    EXPECT_EQ(trace.lines[1], "0.0 sent \"IF;\\r\"");
    EXPECT_EQ(trace.lines[2], "300.0 fail Device I/O error: COM1: fake port: Input/output error");
}

// ---- statuses the radio pushes (AI1) ------------------------------------------

namespace pushed {
// The two statuses differ in a single digit, so a test can tell which one was pushed and which one
// was returned.
constexpr std::string_view before = "IF00014074000     +00000000002000    ;";
constexpr std::string_view after = "IF00014074010     +00000000002000    ;";
constexpr std::string_view vfoA = "FA00007050000;";
}  // namespace pushed

// A type of its own around the pacing, so that the printer below applies to it and messages show
// the pacing's name.
struct PushPacing {
    radio::Pacing pacing;
};
void PrintTo(const PushPacing& shown, std::ostream* out) { *out << radio::nameOf(shown.pacing); }

class PushTest : public ExchangeTest, public ::testing::WithParamInterface<PushPacing> {
protected:
    radio::RadioLink& following(Pieces pieces, std::string waiting = {}) {
        radio::LinkOptions options;
        options.pacing = GetParam().pacing;
        radio::RadioLink& answering = linkAnswering(std::move(pieces), options, std::move(waiting));
        // The status comes as a view, so it is copied into a string that can still be compared
        // after the call has returned.
        answering.onPush([this](std::string_view status) { pushes.emplace_back(status); });
        return answering;
    }
    std::vector<std::string> pushes;
};

// The status is complete at 20 ms, the answer at 110 ms, both within the 300 ms pause. The status
// goes to the sink and must neither end the wait nor appear in the returned text.
TEST_P(PushTest, APushWhileAnotherAnswerIsAwaitedGoesToTheModelAndTheAnswerStillComes) {
    auto& radioLink = following({{20ms, std::string(pushed::before)}, {110ms, std::string(pushed::vfoA)}});
    EXPECT_EQ(radioLink.exchange("FA;", radio::pollPause), pushed::vfoA);
    EXPECT_EQ(pushes, std::vector<std::string>{std::string(pushed::before)});
}

TEST_P(PushTest, AStatusBegunBeforeTheQueryWentOutIsAPushNotItsAnswer) {
    // The first 20 characters are waiting before the query goes out, and the rest follows 5 ms
    // after it. The status carries the letters IF that the query asks for, yet it began earlier
    // and may be out of date, so the answer is the one at 110 ms.
    const std::string_view status = pushed::before;
    auto& radioLink = following({{5ms, std::string(status.substr(20))}, {110ms, std::string(pushed::after)}},
                                std::string(status.substr(0, 20)));
    EXPECT_EQ(radioLink.exchange("IF;", radio::pollPause), pushed::after);
    EXPECT_EQ(pushes, std::vector<std::string>{std::string(pushed::before)});
}

TEST_P(PushTest, BetweenExchangesPushesAreTakenTheRestDroppedAndAnUnfinishedOneWaits) {
    const std::string_view status = pushed::after;
    // Three things wait: a whole status, a reply nobody asked for and the first nine characters of
    // another status. Only the whole status reaches the sink, since the cut one has no semicolon
    // yet.
    auto& radioLink = following({}, std::string(pushed::before) + "ID004;" + std::string(status.substr(0, 9)));
    radioLink.takePushes();
    EXPECT_EQ(pushes, std::vector<std::string>{std::string(pushed::before)});
}

TEST_P(PushTest, AStatusBehindTheAnswerIsTakenAfterIt) {
    auto& radioLink = following({{20ms, std::string(pushed::vfoA) + std::string(pushed::after)}});
    // Only the beginning is compared, since the status arrived in the same piece right behind the
    // answer. What must hold is that the answer comes first and that the status is delivered by
    // takePushes, once.
    EXPECT_EQ(radioLink.exchange("FA;", radio::pollPause).substr(0, pushed::vfoA.size()), pushed::vfoA);
    radioLink.takePushes();
    EXPECT_EQ(pushes, std::vector<std::string>{std::string(pushed::after)});
}

// Every push test runs under both pacings, and the pacing's name becomes the last part of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Pacings, PushTest,
                         ::testing::Values(PushPacing{radio::Pacing::fixed}, PushPacing{radio::Pacing::reply}),
                         [](const ::testing::TestParamInfo<PushPacing>& shown) {
                             return std::string(radio::nameOf(shown.param.pacing));
                         });

// No sink is set on this link, so the status has nowhere to go; it must still be kept out of the
// answer.
TEST_F(ExchangeTest, WithoutAPushSinkAStatusWhileAnotherAnswerIsAwaitedIsDroppedAsBefore) {
    auto& radioLink = linkAnswering({{20ms, std::string(pushed::before)}, {110ms, std::string(pushed::vfoA)}});
    EXPECT_EQ(radioLink.exchange("FA;", radio::pollPause), pushed::vfoA);
}

}  // namespace

namespace {

// A radio whose replies fall behind: each query is answered `lag` after it
// was sent, with a count of the queries it has had, so a reply shows which
// query it answers.
struct LaggingRadio {
    explicit LaggingRadio(std::chrono::milliseconds lagBy) : lag(lagBy) {}
    std::chrono::milliseconds lag;
    int queries = 0;
    // Replies in the order they fall due: the lag is the same for all, so adding at the back keeps
    // the order and the front is the next one.
    std::vector<std::pair<Clock::time_point, std::string>> due;

    void take(support::FakeTerminal& clock, const std::string& bytes) {
        // The command's bytes are passed over and the carriage return alone counts, so one line
        // makes one query whatever it says.
        if (bytes != "\r") return;
        ++queries;
        // The number is the reply's last digit, so the reply keeps its length for up to nine
        // queries.
        due.emplace_back(clock.now() + lag, "FA0000000000" + std::to_string(queries) + ";");
    }
    void deliver(support::FakeTerminal& clock, support::FakeLine& line) {
        // Called at keyboard reads, so a reply reaches the line only while the program waits; a
        // reply due at exactly this time is included.
        while (!due.empty() && due.front().first <= clock.now()) {
            line.incoming += due.front().second;
            due.erase(due.begin());
        }
    }
};

TEST_F(LinkTest, OnASharedLineAReplyThatFellBehindAnswersItsOwnQueryNeverALaterOne) {
    LaggingRadio radio{500ms};
    line->onWrite = [&](support::FakeLine&, const std::string& bytes) { radio.take(terminal, bytes); };
    beforeRead = [&](support::FakeTerminal& t) { radio.deliver(t, *line); };
    // Switches on the matching of replies to queries, and is the one difference in setup from the
    // next test.
    link.accountForLateReplies(true);
    link.openLink(radio::twoStopBits);
    EXPECT_EQ(link.ask("FA;", 300ms), "") << "not yet";
    // The first query's reply comes while the second waits: it is not the second's.
    EXPECT_EQ(link.ask("FA;", 300ms), "");
    // The queries go out at about 0, 300 and 600 ms and their replies fall due at 500, 800 and
    // 1100 ms. The first reply arrives during the second wait and the second during the third;
    // both are passed over as late. The third wait lasts until about 1200 ms and gets its own
    // reply, number 3.
    EXPECT_EQ(link.ask("FA;", 600ms), "FA00000000003;");
}

TEST_F(LinkTest, OnALineOfItsOwnTheLinkTakesTheFirstReplyWithItsLetters) {
    LaggingRadio radio{500ms};
    line->onWrite = [&](support::FakeLine&, const std::string& bytes) { radio.take(terminal, bytes); };
    beforeRead = [&](support::FakeTerminal& t) { radio.deliver(t, *line); };
    link.openLink(radio::twoStopBits);
    EXPECT_EQ(link.ask("FA;", 300ms), "");
    // Without the matching, the reply due at 500 ms carries the right letters and is taken by the
    // query sent at about 300 ms, although it belongs to the one before. Callers on such a line
    // may therefore be one reply behind.
    EXPECT_EQ(link.ask("FA;", 300ms), "FA00000000001;") << "the screens' way, unchanged";
}

}  // namespace

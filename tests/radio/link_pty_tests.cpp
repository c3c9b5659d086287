// SPDX-License-Identifier: GPL-3.0-or-later
// The RadioLink through the real termios port to the simulated radio on a
// pseudo-terminal (no character pacing), on the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/console.h"
#include "radio/link.h"
#include "radio/termios_port.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/screen_text.h"

namespace {

using namespace std::chrono_literals;

// Generous: the machine may be busy with other tests.
constexpr auto answerLimit = 10s;

// Fixture that joins a RadioLink over the real serial port code to a simulated radio on a
// pseudo-terminal, in real time. Tests bind and open the link themselves, then use exchange() to
// send a command and collect its reply.
class LinkOnPtyTest : public ::testing::Test {
protected:
    explicit LinkOnPtyTest(support::PtyRadioOptions options = {}) : rig(std::move(options)) {
        terminal.onRead([](support::FakeTerminal& t, const console::Screen& shown) {
            // A failure report waits for a key. Answering it here lets ProgramEnd reach the test
            // instead of leaving it hanging.
            if (support::screenUtf8(shown).find("Hit any key to return to system") != std::string::npos) {
                t.type("x");
            }
        });
    }

    // One exchange, with the pause repeated until `expected` bytes are in, so
    // a busy machine only makes the test slower.
    std::string exchange(std::string_view command, std::size_t expected) {
        link.sendLine(command);
        std::string reply;
        const auto deadline = std::chrono::steady_clock::now() + answerLimit;
        // At the deadline the part received so far is returned, so a missing answer shows up as a
        // failed comparison in the test.
        while (reply.size() < expected && std::chrono::steady_clock::now() < deadline) {
            link.pause(50 * radio::pauseStep);
            reply += link.readPending();
        }
        return reply;
    }

    // The order of the members matters: the opener needs the device path from rig, and link refers
    // to console and opener, so it comes last and is destroyed first.
    support::RadioOnPty rig;
    support::FakeTerminal terminal{support::ClockMode::realTime};
    console::Console console{terminal};
    // The same path is given twice, so COM1 and COM2 both lead to the one simulated radio.
    std::unique_ptr<radio::PortOpener> opener = radio::makeTermiosOpener({rig.devicePath(), rig.devicePath()});
    radio::RadioLink link{console, *opener};
};

TEST_F(LinkOnPtyTest, IdentityExchange) {
    link.bindPort("COM1");
    link.openLink(radio::twoStopBits);
    EXPECT_EQ(exchange("ID;", 6), "ID004;");
    link.closeLink();
    EXPECT_EQ(rig.received(), "ID;\r");
}

TEST_F(LinkOnPtyTest, EachOpeningSetsItsStopBitsAndReopeningWorks) {
    // Going back to two stop bits shows that the setting of the second opening does not stay
    // behind.
    for (const auto& [settings, stopBits] :
         {std::pair{radio::twoStopBits, 2}, std::pair{radio::oneStopBit, 1}, std::pair{radio::twoStopBits, 2}}) {
        link.bindPort("COM2");
        link.openLink(settings);
        EXPECT_EQ(rig.stopBits(), stopBits);
        EXPECT_EQ(exchange("FA;", 14), "FA00007050000;");
        link.closeLink();
    }
}

TEST_F(LinkOnPtyTest, SettingCommandGoesOutWhole) {
    link.bindPort("COM1");
    link.openLink(radio::twoStopBits);
    link.sendLine("FB00021250000;");
    // A set command brings no reply, so the value is read back: two letters, eleven digits and a
    // semicolon make 14 characters.
    EXPECT_EQ(exchange("FB;", 14), "FB00021250000;");
    link.closeLink();
    EXPECT_EQ(rig.snapshot().vfoB, "00021250000");
}

class FloodedLinkOnPtyTest : public LinkOnPtyTest {
protected:
    // Static because it runs before the base class is constructed.
    static support::PtyRadioOptions flooding() {
        support::PtyRadioOptions options;
        options.faults.floodBytes = 2 * radio::receiveBufferSize;
        return options;
    }
    FloodedLinkOnPtyTest() : LinkOnPtyTest(flooding()) {}
};

TEST_F(FloodedLinkOnPtyTest, FloodIsABufferOverflow) {
    link.bindPort("COM1");
    link.openLink(radio::twoStopBits);
    const auto end = [&]() -> std::optional<console::ProgramEnd> {
        try {
            // Asks for more than the flood holds, so the loop cannot finish early with a full
            // reply.
            exchange("IF;", 4 * radio::receiveBufferSize);
        } catch (const console::ProgramEnd& programEnd) {
            return programEnd;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(end.has_value()) << "the flood was read without a failure";
    EXPECT_EQ(end->exitStatus, console::failureExitStatus);
    EXPECT_NE(support::screenUtf8(console.screen()).find("Communication-buffer overflow in module"), std::string::npos);
    EXPECT_FALSE(link.isOpen());
}

}  // namespace

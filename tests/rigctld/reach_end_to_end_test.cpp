// SPDX-License-Identifier: GPL-3.0-or-later
// The control port's reach end to end: real sockets from chosen loopback
// source addresses (127.0.0.0/8 has many), the real link and termios port,
// and the simulated radio on a pseudo-terminal, whose own record of the
// bytes it received shows what reached it.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loopback_client.h"
#include "radio/protocol.h"
#include "radio/scheduler.h"
#include "radio/termios_port.h"
#include "radio/trace.h"
#include "rigctld/station.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

using Client = rigctld_test::LoopbackClient;

// Trace lines kept in memory.
struct TraceLines : radio::TraceSink {
    // Each line is copied out of its string_view, so a test can search the trace after the call
    // that wrote it has returned.
    std::vector<std::string> lines;
    void writeLine(std::string_view line) override { lines.emplace_back(line); }
};

// The program's side: console, link over the pty, scheduler and the Station
// listening at `listen` with --allow 127.0.0.2/32 --read-only 127.0.0.3.
struct Station {
    support::ScratchDirectory lockFolder;  // its own, so that tests run side by side
    support::RadioOnPty radio;
    support::FakeTerminal keyboard{support::ClockMode::realTime};
    rigctld::ServingTerminal serving{keyboard, -1};
    console::Console console{serving};
    // The first path is the simulated radio's pseudo-terminal; the second does not exist, so no
    // real device can be opened by mistake.
    std::unique_ptr<radio::PortOpener> opener =
        radio::makeTermiosOpener({radio.devicePath(), "/nonexistent/com2"}, radio::LockSettings{lockFolder.path(), {}});
    TraceLines trace;
    // The link keeps hold of the opener and the trace, so both are declared above it: members are
    // built in this order and destroyed in reverse.
    radio::RadioLink link{console, *opener, radio::LinkOptions{0ms, &trace}};
    radio::RadioState state;
    radio::Scheduler scheduler{console, link, state};
    std::vector<std::string> logged;
    std::unique_ptr<rigctld::Station> station;

    // Port 0 lets the kernel pick a free port, so tests can run side by side; port() then asks the
    // station which one it got.
    explicit Station(const std::string& listen = "127.0.0.1") {
        rigctld::StationOptions options;
        // The callback captures this, so the object has to stay where it was built, and `logged`
        // is declared before `station` to be there for lines written during construction and
        // teardown.
        options.log = [this](const std::string& said) { logged.push_back(said); };
        options.reach.allow = rigctld::parseNetworkList("127.0.0.2/32").networks;
        options.reach.readOnly = rigctld::parseNetworkList("127.0.0.3").networks;
        station =
            std::make_unique<rigctld::Station>(console, scheduler, rigctld::Endpoint{listen, 0}, std::move(options));
        serving.attach(station.get());
        // These steps depend on their order: the port is named, the link opened on it, and only
        // then is the radio asked who it is. All of it is done before a test can connect a client.
        scheduler.bindPort("COM1");
        scheduler.openLink(radio::twoStopBits);
        scheduler.exchange(radio::command::identity, radio::identifyPause);
    }
    // The body runs before any member is destroyed. As `station` goes before `serving`, detaching
    // here keeps the terminal from holding a pointer to a station that is gone.
    ~Station() { serving.attach(nullptr); }
    std::uint16_t port() const { return station->port(); }
    // Serves (as the menu's wait does) until the client has a whole answer
    // line or is closed, for up to two seconds.
    std::string answerOf(Client& client) {
        std::string text;
        // 100 rounds of 20 ms make the two seconds. On a timeout the partial or empty text is
        // returned and the caller's comparison fails. Whatever has arrived is taken, so each
        // answer has to be read before the next command is sent.
        for (int i = 0; i < 100 && !text.ends_with('\n') && !text.ends_with("<closed>"); ++i) {
            // Server and client share this thread: the station gets its turn inside pause(), and
            // what the client sent before waits in the kernel's socket buffers until then.
            console.pause(20ms);
            text += client.received();
        }
        return text;
    }
    // The radio's own state, once it has taken every command sent so far.
    bool transmitting() {
        console.pause(50ms);
        return radio.snapshot().transmitting;
    }
};

TEST(ReachEndToEnd, AClientOutsideTheNetworksIsClosedUnanswered) {
    Station rig;
    Client outsider("127.0.0.4", "127.0.0.1", rig.port());
    ASSERT_TRUE(outsider.connected()) << "the kernel completes the handshake before the program sees it";
    // One read and one keying command, so the refusal is shown for both; trySend, because a
    // connection closed early must not fail the test here.
    outsider.trySend("f\nT 1\n");
    // An exact match: a single answered byte before the close would make the text differ.
    EXPECT_EQ(rig.answerOf(outsider), "<closed>");
    EXPECT_EQ(rig.radio.received().find("TX;"), std::string::npos);
    EXPECT_FALSE(rig.transmitting());
    // Said once, not at every try.
    Client again("127.0.0.4", "127.0.0.1", rig.port());
    EXPECT_EQ(rig.answerOf(again), "<closed>");
    std::vector<std::string> refusals;
    for (const std::string& said : rig.logged) {
        if (said.find("refused a client") != std::string::npos) refusals.push_back(said);
    }
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals.front(),
              "control port: refused a client from 127.0.0.4, which --allow and --read-only do not name (said once a "
              "minute per address)");
}

TEST(ReachEndToEnd, AReadOnlyClientReadsButItsPttGetsAnErrorAndTheRadioSeesNoTx) {
    Station rig;
    rig.radio.update([](sim::Radio& radio) { radio.vfoA = "00007074000"; });
    Client logger("127.0.0.3", "127.0.0.1", rig.port());
    ASSERT_TRUE(logger.connected());
    logger.send("f\n");
    // The radio's eleven digits 00007074000 come back as a plain number, without the leading
    // zeros.
    EXPECT_EQ(rig.answerOf(logger), "7074000\n");
    logger.send("T 1\n");
    EXPECT_EQ(rig.answerOf(logger), "RPRT -19\n");
    logger.send("F 14074000\n");
    EXPECT_EQ(rig.answerOf(logger), "RPRT -19\n");
    logger.send("t\n");
    EXPECT_EQ(rig.answerOf(logger), "0\n");
    const std::string received = rig.radio.received();
    EXPECT_EQ(received.find("TX;"), std::string::npos) << received;
    // A read is sent as FA; and a set as FA followed by digits. The first FA and the first FA; are
    // at the same place when the first is a read, or when neither occurs (both npos).
    EXPECT_EQ(received.find("FA"), received.find("FA;")) << "no frequency was set: " << received;
    EXPECT_FALSE(rig.transmitting());
    EXPECT_EQ(rig.radio.snapshot().vfoA, "00007074000");
}

TEST(ReachEndToEnd, AnAllowedClientKeysAndUnkeys) {
    Station rig;
    Client keyer("127.0.0.2", "127.0.0.1", rig.port());
    ASSERT_TRUE(keyer.connected());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    EXPECT_TRUE(rig.transmitting());
    EXPECT_NE(rig.radio.received().find("TX;"), std::string::npos);
    keyer.send("T 0\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    EXPECT_FALSE(rig.transmitting());
    EXPECT_NE(rig.radio.received().find("RX;"), std::string::npos);
}

TEST(ReachEndToEnd, AReadOnlyClientIsNoKeyerTheAllowedOnesUnkeyingGoesThrough) {
    Station rig;
    Client keyer("127.0.0.2", "127.0.0.1", rig.port());
    Client logger("127.0.0.3", "127.0.0.1", rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    logger.send("T 1\n");
    EXPECT_EQ(rig.answerOf(logger), "RPRT -19\n");
    logger.send("t\n");
    // The logger may still ask, and sees the keyer's transmission, not its own refused attempt.
    EXPECT_EQ(rig.answerOf(logger), "1\n");
    keyer.send("T 0\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    EXPECT_FALSE(rig.transmitting()) << "the read-only client held no claim on the transmitter";
}

TEST(ReachEndToEnd, ThisMachinesOwnAddressIsServedInFull) {
    Station rig;
    Client local("127.0.0.1", "127.0.0.1", rig.port());
    local.send("T 1\n");
    EXPECT_EQ(rig.answerOf(local), "RPRT 0\n");
    local.send("T 0\n");
    EXPECT_EQ(rig.answerOf(local), "RPRT 0\n");
}

TEST(ReachEndToEnd, WhereThePortListensAndForWhomIsInTheTraceAndTheLog) {
    Station rig;
    const std::string said = "control port: listening at 127.0.0.1:" + std::to_string(rig.port()) +
                             "; may transmit: 127.0.0.1, ::1, 127.0.0.2; read only: 127.0.0.3; every other client "
                             "refused";
    ASSERT_FALSE(rig.logged.empty());
    EXPECT_EQ(rig.logged.front(), said);
    bool traced = false;
    // Searched for inside each line, since a trace line may carry more than the message.
    for (const std::string& line : rig.trace.lines) traced = traced || line.find(said) != std::string::npos;
    EXPECT_TRUE(traced);
}

// Both families on one socket: IPv4 clients arrive as IPv4-mapped addresses
// and are matched as IPv4.
TEST(ReachEndToEnd, AnIPv6ListenMatchesIPv4ClientsByTheirIPv4Address) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0) GTEST_SKIP() << "no IPv6 here";
    ::close(probe);
    std::unique_ptr<Station> rig;
    try {
        // Built inside the try because listening at :: can still fail after the probe's socket was
        // created; the pointer lets the rig outlive the block without being moved.
        rig = std::make_unique<Station>("::");
    } catch (const std::system_error& failure) {
        GTEST_SKIP() << failure.what();
    }
    EXPECT_NE(rig->logged.front().find("listening at [::]:"), std::string::npos) << rig->logged.front();
    EXPECT_NE(rig->logged.front().find("(every address of this machine)"), std::string::npos);
    Client outsider("127.0.0.4", "127.0.0.1", rig->port());
    outsider.trySend("f\n");
    EXPECT_EQ(rig->answerOf(outsider), "<closed>");
    Client logger("127.0.0.3", "127.0.0.1", rig->port());
    logger.send("T 1\n");
    EXPECT_EQ(rig->answerOf(logger), "RPRT -19\n");
    Client local("::1", "::1", rig->port());
    ASSERT_TRUE(local.connected());
    local.send("t\n");
    EXPECT_EQ(rig->answerOf(local), "0\n");
    EXPECT_EQ(rig->radio.received().find("TX;"), std::string::npos);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The Station over loopback sockets and a fake serial line: clients served
// while the program waits, the port held open, transmit safety, the client
// limit and flooders.
#include "rigctld/station.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "fake_radio.h"
#include "loopback_client.h"
#include "radio/protocol.h"
#include "radio/scheduler.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"

namespace {

using namespace std::chrono_literals;

using Client = rigctld_test::LoopbackClient;

// The radio behind the fake line answers IF; with its status, FA; and FB;
// with its VFOs, ID; with its identity, and takes sets without a word, as
// the radio does: a set shows in what it answers next. `refusing` makes it
// answer every set with "?;"; a `writesAnswered` of false leaves the reads
// that follow a set unanswered.
struct Rig {
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeTerminal keyboard{support::ClockMode::realTime};
    rigctld::ServingTerminal serving{keyboard, -1};
    console::Console console{serving};
    support::FakeOpener opener{line};
    radio::RadioLink link;
    radio::RadioState state;
    radio::Scheduler scheduler{console, link, state};
    std::unique_ptr<rigctld::Station> station;
    std::string command;
    std::string status = rigctld_test::statusReply("00014074000", '2', '0');
    std::string identity = "ID004;";
    std::string vfoA = "FA00014074000;";
    std::string vfoB = "FB00014195000;";
    bool refusing = false;
    bool writesAnswered = true;
    bool ignoresWrites = false;  // takes the line, changes nothing
    bool afterWrite = false;
    // A radio behind a slow link: its replies arrive this long after the command.
    std::chrono::milliseconds late{0};
    std::vector<std::pair<console::Terminal::Clock::time_point, std::string>> onTheWay;

    explicit Rig(radio::LinkOptions options = {}, rigctld::StationOptions stationOptions = {}, bool identify = true)
        : link{console, opener, options} {
        line->onWrite = [this](support::FakeLine& wire, const std::string& bytes) {
            for (const char byte : bytes) {
                if (byte != '\r') {
                    command += byte;
                    continue;
                }
                take(command);
                command.clear();
            }
            arrive(wire);
        };
        // Every wait of the program looks at the keyboard: the late bytes land then.
        keyboard.onRead([this](support::FakeTerminal&, const console::Screen&) { arrive(*line); });
        station = std::make_unique<rigctld::Station>(console, scheduler, rigctld::Endpoint{"127.0.0.1", 0},
                                                     std::move(stationOptions));
        serving.attach(station.get());
        scheduler.bindPort("COM1");
        scheduler.openLink(radio::twoStopBits);
        if (identify) {
            scheduler.exchange(radio::command::identity, radio::identifyPause);
            line->wire.clear();
        }
    }
    // The Station and the link send their last words (RX;) as they end:
    // they go while the radio they reach is still whole.
    ~Rig() {
        serving.attach(nullptr);
        station.reset();
        line->onWrite = nullptr;
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    void answer(const std::string& reply) {
        if (afterWrite && !writesAnswered) return;
        onTheWay.emplace_back(keyboard.now() + late, reply);
    }
    // One command line, without its CR.
    void take(const std::string& heard) {
        const auto set = [&](std::size_t position, char value) { status[position - 1] = value; };
        if (heard == "IF;") return answer(status);
        if (heard == "FA;") return answer(vfoA);
        if (heard == "FB;") return answer(vfoB);
        if (heard == "ID;") return answer(identity);
        afterWrite = true;
        if (refusing) return answer("?;");
        if (ignoresWrites) return;
        if (heard.size() == 14 && (heard.starts_with("FA") || heard.starts_with("FB"))) {
            (heard[1] == 'A' ? vfoA : vfoB) = heard;
            if (status[radio::ifReply::selection - 1] == (heard[1] == 'A' ? '0' : '1')) {
                status.replace(radio::ifReply::frequencyField - 1, 11, heard.substr(2, 11));
            }
        }
        if (heard.size() == 4 && heard.starts_with("MD")) set(radio::ifReply::mode, heard[2]);
        if (heard.size() == 4 && heard.starts_with("SP")) set(radio::ifReply::split, heard[2]);
        if (heard.size() == 4 && heard.starts_with("FN")) {
            set(radio::ifReply::selection, heard[2]);
            // The VFO now in use shows its own frequency.
            if (heard[2] != '2')
                status.replace(radio::ifReply::frequencyField - 1, 11, (heard[2] == '1' ? vfoB : vfoA).substr(2, 11));
        }
        if (heard == "TX;") set(radio::ifReply::transmitting, '1');
        if (heard == "RX;") set(radio::ifReply::transmitting, '0');
    }
    void arrive(support::FakeLine& wire) {
        while (!onTheWay.empty() && onTheWay.front().first <= keyboard.now()) {
            wire.incoming += onTheWay.front().second;
            onTheWay.erase(onTheWay.begin());
        }
    }
    std::uint16_t port() const { return station->port(); }
    // The program waiting for the keyboard, as the menu does.
    void idle(std::chrono::milliseconds duration = 100ms) { console.pause(duration); }
    // Waits (serving) until the client has received something.
    std::string answerOf(Client& client) {
        std::string text;
        for (int i = 0; i < 50 && text.empty(); ++i) {
            idle(20ms);
            text = client.received();
        }
        return text;
    }
    // How many times the radio was sent this command since the wire was cleared.
    std::size_t sentCount(std::string_view sent) const {
        std::size_t count = 0;
        for (std::size_t at = line->wire.find(sent); at != std::string::npos; at = line->wire.find(sent, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST(Station, AnswersAClientWhileTheProgramWaits) {
    Rig rig;
    Client client(rig.port());
    ASSERT_TRUE(client.connected());
    client.send("f\n+v\n");
    std::string answer = rig.answerOf(client);
    for (int i = 0; i < 10 && answer.find("RPRT 0") == std::string::npos; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer, "14074000\nget_vfo:\nVFO: VFOA\nRPRT 0\n");
}

TEST(Station, ARemoteRadiosLateReplyIsWaitedForWithinTheLinkDelay) {
    Rig rig(radio::LinkOptions{400ms, nullptr});
    rig.late = 350ms;
    Client client(rig.port());
    client.send("f\n");
    std::string answer;
    for (int i = 0; i < 10 && answer.find('\n') == std::string::npos; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer, "14074000\n");
}

TEST(Station, WithoutALinkDelayALateReplyIsAnErrorForTheClient) {
    Rig rig;
    rig.late = 350ms;
    Client client(rig.port());
    client.send("f\n");
    std::string answer;
    for (int i = 0; i < 10 && answer.find('\n') == std::string::npos; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer.rfind("RPRT -", 0), 0u) << answer;
}

TEST(Station, AClientsWriteGoesOutInTheIdleRestOfAScreensPauseWhichKeepsItsLength) {
    Rig rig;
    Client client(rig.port());
    rig.idle(20ms);
    rig.line->wire.clear();
    // The line comes in during the screen's exchange and waits for its turn.
    client.send("F 7074000\n");
    const std::string before = rig.status;
    const auto start = rig.keyboard.now();
    const std::string reply = rig.scheduler.exchange(radio::command::status, radio::pollPause);
    const auto took = rig.keyboard.now() - start;
    EXPECT_EQ(reply, before) << "the screen gets its own reply";
    // Built on the status just read (VFO A in use), proven by VFO A's read-back.
    EXPECT_EQ(rig.line->wire, "IF;\rFA00007074000;\rFA;\r");
    EXPECT_GE(took, radio::pollPause);
    EXPECT_LT(took, radio::pollPause + 40ms);
    EXPECT_EQ(rig.answerOf(client), "RPRT 0\n");
}

// Under reply pacing an exchange has no idle rest: the client's write goes
// between two of the screens' exchanges, whole with its ID;, and the screens'
// exchanges each end with their reply.
TEST(Station, UnderReplyPacingAClientsWriteGoesBetweenTheScreensExchanges) {
    Rig rig(radio::LinkOptions{0ms, nullptr, radio::Handshake::full, radio::Pacing::reply});
    Client client(rig.port());
    rig.idle(20ms);
    rig.line->wire.clear();
    client.send("F 7074000\n");
    std::string answer;
    for (int i = 0; i < 50 && answer.empty(); ++i) {
        const auto start = rig.keyboard.now();
        EXPECT_EQ(rig.scheduler.exchange(radio::command::status, radio::pollPause), rig.status);
        EXPECT_LT(rig.keyboard.now() - start, radio::pollPause);
        answer = client.received();
    }
    EXPECT_EQ(answer, "RPRT 0\n");
    EXPECT_EQ(rig.sentCount("FA00007074000;\rFA;\r"), 1u) << rig.line->wire;
    // Between the status queries: nothing, or the whole write.
    const std::string& wire = rig.line->wire;
    for (std::size_t at = 0, next = 0; at < wire.size(); at = next + 4) {
        next = wire.find("IF;\r", at);
        ASSERT_NE(next, std::string::npos) << wire;
        const std::string between = wire.substr(at, next - at);
        EXPECT_TRUE(between.empty() || between == "FA00007074000;\rFA;\r") << wire;
    }
}

TEST(Station, AReadRightAfterAnAcknowledgedWriteGivesTheWrittenValueWithoutAnExchange) {
    Rig rig;
    Client client(rig.port());
    client.send("F 7074000\n");
    EXPECT_EQ(rig.answerOf(client), "RPRT 0\n");
    rig.line->wire.clear();
    client.send("f\n");
    EXPECT_EQ(rig.answerOf(client), "7074000\n");
    EXPECT_EQ(rig.line->wire, "");
}

TEST(Station, AWriteInAScreensPauseIsNotUndoneByThatScreensReply) {
    Rig rig;
    rig.status = rigctld_test::statusReply("00014074000", '2', '1');  // VFO B in use
    rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);   // the model knows VFO A
    Client client(rig.port());
    rig.idle(20ms);
    client.send("V VFOA\n");
    rig.scheduler.exchange(radio::command::status, radio::pollPause);
    EXPECT_EQ(rig.answerOf(client), "RPRT 0\n");
    rig.line->wire.clear();
    client.send("v\nf\n");
    std::string answer = rig.answerOf(client);
    for (int i = 0; i < 5 && answer.size() < 14; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer, "VFOA\n14074000\n");
    EXPECT_EQ(rig.line->wire, "") << "answered from the model";
}

TEST(Station, ARefusedWriteIsRejectedAndASilentOneAnError) {
    Rig rig;
    Client client(rig.port());
    rig.refusing = true;
    client.send("M CW 0\n");
    EXPECT_EQ(rig.answerOf(client), "RPRT -9\n");
    rig.refusing = false;
    rig.writesAnswered = false;
    client.send("M CW 0\n");
    std::string answer;
    for (int i = 0; i < 10 && answer.empty(); ++i) answer = rig.answerOf(client);
    EXPECT_EQ(answer, "RPRT -5\n");
}

TEST(Station, ReadsDuringAScreensPauseAreAnsweredFromTheModel) {
    Rig rig;
    rig.scheduler.exchange(radio::command::status, radio::pollPause);
    Client client(rig.port());
    client.send("f\nt\n");
    rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);
    EXPECT_EQ(client.received(), "14074000\n0\n");
    EXPECT_EQ(rig.line->wire, "IF;\rFA;\r");
}

TEST(Station, AGapCarriesClientCommandsWhileItsRestHasRoomTakingTheClientsInTurn) {
    Rig rig;
    Client first(rig.port());
    Client second(rig.port());
    rig.idle(20ms);
    rig.line->wire.clear();
    std::string writes;
    for (int i = 0; i < 4; ++i) writes += "M CW 0\n";
    first.send(writes);
    second.send("T 1\nT 0\n");
    const auto start = rig.keyboard.now();
    rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);
    const auto took = rig.keyboard.now() - start;
    // This line answers at once: the one rest holds them all, the clients
    // alternating while both wait, and the pause keeps its length.
    EXPECT_EQ(rig.line->wire, "FA;\rMD3;\rIF;\rTX;\rIF;\rMD3;\rIF;\rRX;\rIF;\rMD3;\rIF;\rMD3;\rIF;\r");
    EXPECT_GE(took, radio::pollPause);
    EXPECT_LT(took, radio::pollPause + 40ms);
}

// A reply that ends with no room left in its pause: a command that waited
// through that whole exchange goes before the next one.
TEST(Station, ACommandKeptWaitingThroughAWholeExchangeGoesBeforeTheNext) {
    Rig rig;
    Client client(rig.port());
    rig.idle(20ms);
    rig.line->wire.clear();
    rig.late = radio::pollPause - radio::turnRoom / 2;
    client.send("M CW 0\n");
    rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);
    rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);
    EXPECT_EQ(rig.line->wire, "FA;\rMD3;\rIF;\rFA;\r");
}

TEST(Station, AClientThatGoesHasItsWaitingCommandsDropped) {
    Rig rig;
    {
        Client leaving(rig.port());
        std::string writes;
        for (int i = 0; i < 40; ++i) writes += "M CW 0\n";
        leaving.send(writes);
        rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);
    }
    rig.line->wire.clear();
    for (int i = 0; i < 3; ++i) rig.scheduler.exchange(radio::command::vfoA, radio::pollPause);
    rig.idle();
    EXPECT_EQ(rig.sentCount("MD3;"), 0u) << rig.line->wire;
}

TEST(Station, NoClientCommandReachesTheRadioBeforeItIdentified) {
    Rig rig({}, {}, false);
    Client client(rig.port());
    client.send("T 1\nf\n");
    std::string answer = rig.answerOf(client);
    for (int i = 0; i < 5 && answer.size() < 16; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer, "RPRT -5\nRPRT -5\n");
    EXPECT_EQ(rig.line->wire, "");
}

TEST(Station, HoldsThePortOpenAcrossTheScreensOpenAndClose) {
    Rig rig;
    rig.scheduler.closeLink();
    EXPECT_TRUE(rig.link.isOpen());
    rig.scheduler.bindPort("COM1");
    rig.scheduler.openLink(radio::oneStopBit);  // no "File already open"
    EXPECT_EQ(rig.line->opens.size(), 1u);
}

TEST(Station, AClientThatKeyedAndLeftLeavesTheRadioReceiving) {
    Rig rig;
    {
        Client keyer(rig.port());
        keyer.send("T 1\n");
        EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
        EXPECT_EQ(rig.line->wire, "TX;\rIF;\r");
    }
    rig.idle();
    rig.idle();
    EXPECT_EQ(rig.line->wire, "TX;\rIF;\rRX;\rIF;\r");
}

TEST(Station, TheRadioStaysKeyedUntilTheLastKeyerGoes) {
    Rig rig;
    Client stays(rig.port());
    {
        Client goes(rig.port());
        goes.send("T 1\n");
        EXPECT_EQ(rig.answerOf(goes), "RPRT 0\n");
        stays.send("T 1\n");
        EXPECT_EQ(rig.answerOf(stays), "RPRT 0\n");
    }
    rig.idle();
    rig.idle();
    EXPECT_EQ(rig.sentCount("RX;"), 0u);
    stays.close();
    rig.idle();
    rig.idle();
    EXPECT_EQ(rig.sentCount("RX;"), 1u);
}

// A script's client sends its lines and closes its side at once: every line
// still reaches the radio and is answered.
TEST(Station, AHalfClosedClientsLinesAllReachTheRadio) {
    Rig rig;
    Client script(rig.port());
    script.send("M USB 0\nF 7001000\nM CW 0\n");
    script.shutdownSending();
    std::string answers;
    for (int i = 0; i < 20 && answers.find("<closed>") == std::string::npos; ++i) answers += rig.answerOf(script);
    EXPECT_EQ(answers, "RPRT 0\nRPRT 0\nRPRT 0\n<closed>");
    EXPECT_EQ(rig.vfoA, "FA00007001000;");
    EXPECT_EQ(rig.status[radio::ifReply::mode - 1], '3');
}

// VFO B turned at the panel after the model read it: V VFOB serves the
// radio's own frequency (its status read back), not the old reading.
TEST(Station, SwitchingToAVfoServesItsFrequencyAsTheRadioShowsIt) {
    Rig rig;
    rig.scheduler.exchange(radio::command::vfoB, radio::pollPause);  // the model reads 14.195
    rig.vfoB = "FB00014200000;";                                     // the knob
    Client client(rig.port());
    client.send("V VFOB\n");
    EXPECT_EQ(rig.answerOf(client), "RPRT 0\n");
    client.send("f\n");
    EXPECT_EQ(rig.answerOf(client), "14200000\n");
}

// A plain client's V for the other VFO is a choice the radio follows once
// the client goes or falls silent, never in the middle of its reads.
TEST(Station, AChosenVfoReachesTheRadioWhenItsClientGoesOrFallsSilent) {
    Rig rig;
    rig.scheduler.exchange(radio::command::status, radio::pollPause);
    {
        Client leaves(rig.port());
        leaves.send("V VFOB\n");
        EXPECT_EQ(rig.answerOf(leaves), "RPRT 0\n");
        EXPECT_EQ(rig.status[radio::ifReply::selection - 1], '0') << "not yet";
    }
    rig.idle();
    rig.idle();
    EXPECT_EQ(rig.status[radio::ifReply::selection - 1], '1');
    Client stays(rig.port());
    stays.send("V VFOA\n");
    EXPECT_EQ(rig.answerOf(stays), "RPRT 0\n");
    for (int i = 0; i < 10 && rig.status[radio::ifReply::selection - 1] != '0'; ++i) rig.idle();
    EXPECT_EQ(rig.status[radio::ifReply::selection - 1], '0') << "followed after the client fell silent";
}

// A link lost with a client keyed: every claim ends, receive goes out first
// once the radio answers again, another client's T 0 unkeys, and the old
// keyer is told at its next PTT request.
TEST(Station, ALinkLossEndsEveryClaimSoAnotherClientsUnkeyHolds) {
    Rig rig;
    Client first(rig.port());
    Client second(rig.port());
    first.send("T 1\n");
    EXPECT_EQ(rig.answerOf(first), "RPRT 0\n");
    rig.station->linkLost();
    rig.idle();
    EXPECT_EQ(rig.status[radio::ifReply::transmitting - 1], '0') << "RX; went out at the first turn";
    rig.line->wire.clear();
    second.send("T 1\n");
    EXPECT_EQ(rig.answerOf(second), "RPRT 0\n");
    second.send("T 0\n");
    EXPECT_EQ(rig.answerOf(second), "RPRT 0\n");
    EXPECT_EQ(rig.line->wire, "TX;\rIF;\rRX;\rIF;\r");
    EXPECT_EQ(rig.status[radio::ifReply::transmitting - 1], '0');
    first.send("T 0\n");
    EXPECT_EQ(rig.answerOf(first), "RPRT -9\n");
    first.send("T 1\n");
    EXPECT_EQ(rig.answerOf(first), "RPRT 0\n") << "keyed again";
}

// The radio took the line but its read-back shows the old value: the write
// is not reported as done, and the next read asks the radio.
TEST(Station, AWriteTheReadBackDoesNotShowIsAnErrorAndTheModelForgets) {
    Rig rig;
    rig.scheduler.exchange(radio::command::status, radio::pollPause);
    Client client(rig.port());
    rig.ignoresWrites = true;
    client.send("F 7074000\n");
    EXPECT_EQ(rig.answerOf(client), "RPRT -5\n");
    rig.line->wire.clear();
    client.send("f\n");
    EXPECT_EQ(rig.answerOf(client), "14074000\n");
    EXPECT_EQ(rig.line->wire, "IF;\r") << "read afresh";
}

// T 1 whose read-back never comes may have keyed the radio: the client owns
// the carrier, and its going puts the radio back on receive.
TEST(Station, AnUnansweredKeyDownIsOwnedByItsClient) {
    Rig rig;
    {
        Client client(rig.port());
        rig.writesAnswered = false;
        client.send("T 1\n");
        std::string answer;
        for (int i = 0; i < 10 && answer.empty(); ++i) answer = rig.answerOf(client);
        EXPECT_EQ(answer, "RPRT -5\n");
        EXPECT_EQ(rig.status[radio::ifReply::transmitting - 1], '1');
        rig.writesAnswered = true;
    }
    rig.idle();
    rig.idle();
    EXPECT_EQ(rig.status[radio::ifReply::transmitting - 1], '0');
}

TEST(Station, AKeyDownLongerThanTheLimitIsEndedAndTheKeyerToldAtItsNextRequest) {
    std::vector<std::string> logged;
    Rig rig({}, rigctld::StationOptions{1s, [&logged](const std::string& said) { logged.push_back(said); }, {}});
    logged.clear();  // where the port listens
    Client keyer(rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    rig.idle(1100ms);
    rig.idle();
    EXPECT_EQ(rig.line->wire, "TX;\rIF;\rRX;\rIF;\r");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged.front().find("over 1 s"), std::string::npos) << logged.front();
    keyer.send("t\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT -9\n");
    keyer.send("t\n");
    EXPECT_EQ(rig.answerOf(keyer), "0\n");
}

TEST(Station, EndingTheProgramWhileKeyedSendsReceive) {
    Rig rig;
    Client keyer(rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    rig.station.reset();
    EXPECT_EQ(rig.line->wire, "TX;\rIF;\rRX;\r");
}

// A failure while a client holds the radio keyed: RX; is on the wire before
// the report waits for the operator's key, not after it.
TEST(Station, AFailureWhileKeyedSendsReceiveBeforeTheReportWaits) {
    Rig rig;
    Client keyer(rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    std::optional<std::string> wireAtReport;
    rig.keyboard.onRead([&](support::FakeTerminal& t, const console::Screen& shown) {
        std::string text;
        for (int row = 1; row <= console::screenRows; ++row) text += console::rowText(shown, row);
        if (text.find("Hit any key to return to system") != std::string::npos) {
            if (!wireAtReport) wireAtReport = rig.line->wire;
            t.type("x");
        }
    });
    rig.line->incoming = std::string(radio::receiveBufferSize + 1, '#');
    EXPECT_THROW(rig.link.readPending(), console::ProgramEnd);
    ASSERT_TRUE(wireAtReport.has_value());
    // The key-down (shown by the status), then the release as the last command.
    EXPECT_EQ(wireAtReport->rfind("TX;\r", 0), 0u) << *wireAtReport;
    EXPECT_TRUE(wireAtReport->ends_with("RX;\r")) << *wireAtReport;
}

// Without a keyed transmitter a failure sends nothing of its own.
TEST(Station, AFailureWhileReceivingSendsNothing) {
    Rig rig;
    Client listener(rig.port());
    rig.keyboard.onRead([&](support::FakeTerminal& t, const console::Screen&) { t.type("x"); });
    rig.line->incoming = std::string(radio::receiveBufferSize + 1, '#');
    EXPECT_THROW(rig.link.readPending(), console::ProgramEnd);
    rig.station.reset();
    EXPECT_EQ(rig.line->wire, "");
}

TEST(Station, EndingWithTheDeviceGoneEndsQuietly) {
    Rig rig;
    Client keyer(rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    rig.line->gone = true;  // the write of RX; fails: nothing may escape the ending
    rig.station.reset();
    EXPECT_EQ(rig.line->wire, "TX;\rIF;\r");
}

TEST(Station, TheRadiosRefusalsDoNotDropAClient) {
    Rig rig;
    rig.status = rigctld_test::statusReply("00003750000", '1', '2');  // on memory: F is rejected
    Client client(rig.port());
    const int lines = rigctld::refusalLimit + 4;
    std::string text;
    for (int i = 0; i < lines; ++i) text += "F 7074000\n";
    client.send(text);
    std::string answers;
    while (answers.size() < lines * std::string("RPRT -9\n").size() && answers.find("<closed>") == std::string::npos) {
        const std::string more = rig.answerOf(client);
        if (more.empty()) break;
        answers += more;
    }
    std::string expected;
    for (int i = 0; i < lines; ++i) expected += "RPRT -9\n";
    EXPECT_EQ(answers, expected);
}

// --vfo-mode: every client starts in Hamlib's VFO mode; one may leave it.
TEST(Station, VfoModeStartsEachClientInIt) {
    rigctld::StationOptions options;
    options.vfoMode = true;
    Rig rig({}, options);
    Client first(rig.port());
    Client second(rig.port());
    first.send("\\chk_vfo\n");
    EXPECT_EQ(rig.answerOf(first), "1\n");
    second.send("\\set_vfo_opt 0\n");
    EXPECT_EQ(rig.answerOf(second), "RPRT 0\n");
    second.send("\\chk_vfo\n");
    EXPECT_EQ(rig.answerOf(second), "0\n");
    first.send("\\chk_vfo\n");
    EXPECT_EQ(rig.answerOf(first), "1\n");
}

TEST(Station, ClientsBeyondTheLimitAreClosedAndTheOthersServed) {
    Rig rig;
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i <= rigctld::maxClients; ++i) clients.push_back(std::make_unique<Client>(rig.port()));
    rig.idle();
    EXPECT_EQ(clients.back()->received(), "<closed>");
    clients.front()->send("\\chk_vfo\n");
    EXPECT_EQ(rig.answerOf(*clients.front()), "0\n");
}

TEST(Station, AFlooderIsDisconnectedAndTheOthersAreNot) {
    Rig rig;
    Client flooder(rig.port());
    Client quiet(rig.port());
    std::string garbage;
    for (int i = 0; i < rigctld::refusalLimit + 8; ++i) garbage += std::string(rigctld::lineLimit + 10, 'x') + "\n";
    flooder.send(garbage);
    std::string flooded;
    for (int i = 0; i < 20 && !flooded.ends_with("<closed>"); ++i) flooded += rig.answerOf(flooder);
    EXPECT_TRUE(flooded.ends_with("<closed>"));
    EXPECT_TRUE(flooded.starts_with("RPRT -1\n"));
    quiet.send("f\n");
    EXPECT_EQ(rig.answerOf(quiet), "14074000\n");
    EXPECT_EQ(rig.line->wire, "IF;\r");  // the garbage reached nothing
}

// A service between links: a request that waited for the line when it went
// is answered at once with the error of a radio not ready, not held until
// the radio is back; while the line is open nothing is answered early.
TEST(Station, WhatWaitsForAClosedLineIsAnsweredAtOnce) {
    Rig rig;
    Client client(rig.port());
    // Loopback bytes are there once sent: a look accepts the client, the
    // next reads its request.
    client.send("f\n");
    for (int look = 0; look < 3 && !rig.station->wantsTurn(); ++look) {
    }
    ASSERT_TRUE(rig.station->wantsTurn()) << "the request waits for a turn";
    rig.station->answerWhileClosed();
    EXPECT_EQ(client.received(), "") << "the line is open: the request keeps waiting for its turn";
    rig.link.closeLink();
    rig.station->answerWhileClosed();
    EXPECT_EQ(client.received(), "RPRT -5\n");
    EXPECT_FALSE(rig.station->wantsTurn());
    client.send("\\get_powerstat\n");
    EXPECT_EQ(rig.answerOf(client), "0\n");
}

}  // namespace

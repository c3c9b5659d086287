// SPDX-License-Identifier: GPL-3.0-or-later
// The Scheduler under reply pacing: with no idle rest in an exchange, a
// waiting client gets its turn between the screens' exchanges and writes,
// never inside one. Over the fake port, on the fake terminal's clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "console/console.h"
#include "radio/link.h"
#include "radio/radio_state.h"
#include "radio/scheduler.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"

namespace {

using support::answerAtOnce;

// A client with `waiting` queries for VFO B.
class WaitingClient : public radio::Guest {
public:
    explicit WaitingClient(radio::Scheduler& scheduler) : scheduler_(scheduler) {}
    bool wantsTurn() override { return waiting > 0; }
    void takeTurn() override {
        --waiting;
        replies.push_back(scheduler_.ask(radio::command::vfoB));
    }
    int waiting = 0;
    std::vector<std::string> replies;

private:
    radio::Scheduler& scheduler_;
};

class ReplyPacedScheduler : public ::testing::Test {
protected:
    ReplyPacedScheduler() {
        answerAtOnce(*line, {{"ID;", "ID004;"}, {"FA;", "FA00007050000;"}, {"FB;", "FB00014195000;"}, {"SP1;", ""}});
        scheduler.attach(&client);
        scheduler.bindPort("COM1");
        scheduler.openLink(radio::twoStopBits);
        scheduler.exchange(radio::command::identity, radio::identifyPause);
        line->wire.clear();
    }

    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    support::FakeTerminal terminal;
    console::Console console{terminal};
    radio::RadioLink link{
        console, opener,
        radio::LinkOptions{std::chrono::milliseconds{0}, nullptr, radio::Handshake::full, radio::Pacing::reply}};
    radio::RadioState state;
    radio::Scheduler scheduler{console, link, state};
    WaitingClient client{scheduler};
};

TEST_F(ReplyPacedScheduler, AWaitingClientGoesBetweenTwoExchangesOfTheScreens) {
    client.waiting = 1;
    const auto before = terminal.now();
    EXPECT_EQ(scheduler.exchange(radio::command::vfoA, radio::pollPause), "FA00007050000;");
    EXPECT_LT(terminal.now() - before, radio::pollPause);
    EXPECT_EQ(line->wire, "FB;\rFA;\r");
    EXPECT_EQ(client.replies, std::vector<std::string>{"FB00014195000;"});
    // One turn each time: the next exchange goes first when nothing waits.
    EXPECT_EQ(scheduler.exchange(radio::command::vfoA, radio::pollPause), "FA00007050000;");
    EXPECT_EQ(line->wire, "FB;\rFA;\rFA;\r");
}

TEST_F(ReplyPacedScheduler, AWaitingClientGoesBeforeAScreensWriteAndItsConfirmation) {
    client.waiting = 1;
    scheduler.sendLine(radio::command::splitOn);
    EXPECT_EQ(line->wire, "FB;\rSP1;\rID;\r");
    EXPECT_EQ(client.replies.size(), 1u);
}

TEST_F(ReplyPacedScheduler, ClientsWaitingLongGetOneTurnAnExchange) {
    client.waiting = 3;
    scheduler.exchange(radio::command::vfoA, radio::pollPause);
    scheduler.exchange(radio::command::vfoA, radio::pollPause);
    EXPECT_EQ(line->wire, "FB;\rFA;\rFB;\rFA;\r");
    EXPECT_EQ(client.waiting, 1);
}

}  // namespace

namespace {

// Whatever owes a client a turn, a device that has not answered as the radio
// is sent nothing but the question who it is: it may be anything that took
// the radio's name.
TEST(SchedulerBeforeIdentification, AnOwedTurnWaitsUntilTheRadioHasAnswered) {
    for (const radio::Pacing pacing : {radio::Pacing::fixed, radio::Pacing::reply}) {
        const auto line = std::make_shared<support::FakeLine>();  // answers nothing
        support::FakeOpener opener{line};
        support::FakeTerminal terminal;
        console::Console console{terminal};
        radio::RadioLink link{
            console, opener, radio::LinkOptions{std::chrono::milliseconds{0}, nullptr, radio::Handshake::full, pacing}};
        radio::RadioState state;
        radio::Scheduler scheduler{console, link, state};
        WaitingClient client{scheduler};
        client.waiting = 1;
        scheduler.attach(&client);
        scheduler.bindPort("COM1");
        scheduler.openLink(radio::twoStopBits);
        scheduler.exchange(radio::command::identity, radio::identifyPause);
        scheduler.exchange(radio::command::identity, radio::identifyPause);
        scheduler.sendLine(radio::command::receive);
        EXPECT_EQ(line->wire.substr(0, 8), "ID;\rID;\r") << static_cast<int>(pacing);
        EXPECT_EQ(line->wire.find("FB;"), std::string::npos) << static_cast<int>(pacing);
        EXPECT_EQ(client.waiting, 1);
        scheduler.attach(nullptr);
    }
}

}  // namespace

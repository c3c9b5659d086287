// SPDX-License-Identifier: GPL-3.0-or-later
// The Server's own limits over loopback, with a Handler that answers every
// line at once: a line left unfinished too long drops its client, and frees
// its place for another; idle clients go; one address holds half the places
// at most; a newcomer from loopback finds room; a half-closed client still
// gets its answers.
#include "rigctld/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "loopback_client.h"

namespace {

using namespace std::chrono_literals;
using Client = rigctld_test::LoopbackClient;

constexpr auto unfinishedLimit = 500ms;
constexpr auto idleLimit = 1500ms;

// A source address of its own for each of a test's clients.
std::string source(std::size_t n) { return "127.0.0." + std::to_string(n + 2); }

struct AnswersAtOnce : rigctld::Handler {
    bool opened(rigctld::ClientId, const rigctld::Address&) override { return true; }
    std::optional<rigctld::Answer> handle(rigctld::ClientId, const rigctld::Parsed&) override {
        return rigctld::Answer{"RPRT 0\n"};
    }
    void closed(rigctld::ClientId) override {}
};

struct ServerRig {
    AnswersAtOnce handler;
    rigctld::Server server{rigctld::Endpoint{"127.0.0.1", 0}, handler, unfinishedLimit, idleLimit};

    // Serves for `duration`, then gives what the client has received.
    std::string servedFor(Client& client, std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) server.serve(20ms);
        return client.received();
    }
};

TEST(Server, ALineLeftUnfinishedPastTheLimitDropsItsClient) {
    ServerRig rig;
    Client slow(rig.server.port());
    slow.send("f");
    EXPECT_EQ(rig.servedFor(slow, unfinishedLimit / 5), "") << "not yet";
    // More bytes, still no line end: the limit counts from the first byte,
    // so this ends past it from there and short of it from these.
    slow.send("VFO");
    EXPECT_EQ(rig.servedFor(slow, unfinishedLimit * 9 / 10), "<closed>");
    EXPECT_EQ(rig.server.clientCount(), 0u);
}

TEST(Server, ALineFinishedInTimeKeepsItsClient) {
    ServerRig rig;
    Client steady(rig.server.port());
    for (int i = 0; i < 3; ++i) {
        steady.send("f");
        EXPECT_EQ(rig.servedFor(steady, unfinishedLimit / 5), "");
        steady.send("\n");
        EXPECT_EQ(rig.servedFor(steady, unfinishedLimit / 5), "RPRT 0\n");
    }
    EXPECT_EQ(rig.server.clientCount(), 1u);
}

// Every place held by a half-sent line: once they have gone, a newcomer is
// served.
TEST(Server, HalfSentLinesCannotHoldEveryPlaceForGood) {
    ServerRig rig;
    std::vector<std::unique_ptr<Client>> holders;
    for (std::size_t i = 0; i < rigctld::maxClients; ++i) {
        holders.push_back(std::make_unique<Client>(source(i), "127.0.0.1", rig.server.port()));
        holders.back()->send("F 7");
    }
    rig.servedFor(*holders.front(), 100ms);
    ASSERT_EQ(rig.server.clientCount(), rigctld::maxClients);
    rig.servedFor(*holders.front(), unfinishedLimit * 2);
    EXPECT_EQ(rig.server.clientCount(), 0u);
    Client newcomer(rig.server.port());
    newcomer.send("f\n");
    EXPECT_EQ(rig.servedFor(newcomer, 200ms), "RPRT 0\n");
}

TEST(Server, AClientThatSendsNoWholeLineForTheIdleLimitIsClosed) {
    ServerRig rig;
    Client idle(rig.server.port());
    Client busy(rig.server.port());
    for (auto waited = 0ms; waited < idleLimit + 500ms; waited += 250ms) {
        busy.send("f\n");
        rig.servedFor(busy, 250ms);
    }
    EXPECT_EQ(idle.received(), "<closed>");
    EXPECT_EQ(rig.server.clientCount(), 1u) << "the busy client stays";
}

TEST(Server, OneAddressHoldsHalfThePlacesAtMost) {
    ServerRig rig;
    std::vector<std::unique_ptr<Client>> same;
    for (std::size_t i = 0; i <= rigctld::placesPerAddress; ++i) {
        same.push_back(std::make_unique<Client>("127.0.0.9", "127.0.0.1", rig.server.port()));
    }
    rig.servedFor(*same.front(), 100ms);
    EXPECT_EQ(rig.server.clientCount(), rigctld::placesPerAddress);
    EXPECT_EQ(same.back()->received(), "<closed>");
    Client other("127.0.0.10", "127.0.0.1", rig.server.port());
    other.send("f\n");
    EXPECT_EQ(rig.servedFor(other, 100ms), "RPRT 0\n");
}

TEST(Server, WithEveryPlaceTakenTheLongestIdleGivesWayToANewcomerFromLoopback) {
    ServerRig rig;
    std::vector<std::unique_ptr<Client>> holders;
    for (std::size_t i = 0; i < rigctld::maxClients; ++i) {
        holders.push_back(std::make_unique<Client>(source(i), "127.0.0.1", rig.server.port()));
        rig.servedFor(*holders.back(), 10ms);
    }
    // All but the first speak again: the first is the longest idle.
    for (std::size_t i = 1; i < holders.size(); ++i) holders[i]->send("f\n");
    rig.servedFor(*holders.back(), 100ms);
    ASSERT_EQ(rig.server.clientCount(), rigctld::maxClients);
    Client newcomer(rig.server.port());
    newcomer.send("f\n");
    EXPECT_EQ(rig.servedFor(newcomer, 200ms), "RPRT 0\n");
    EXPECT_EQ(holders.front()->received(), "<closed>");
    EXPECT_EQ(holders[1]->received(), "RPRT 0\n");
}

TEST(Server, AHalfClosedClientHasEveryLineItSentAnswered) {
    ServerRig rig;
    Client script(rig.server.port());
    script.send("M USB 0\nF 7001000\nM CW 0\n");
    script.shutdownSending();
    EXPECT_EQ(rig.servedFor(script, 200ms), "RPRT 0\nRPRT 0\nRPRT 0\n<closed>");
    EXPECT_EQ(rig.server.clientCount(), 0u);
}

}  // namespace

// The Server's own limits over loopback, with a Handler that answers every
// line at once: a line left unfinished too long drops its client, and frees
// its place for another.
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

struct AnswersAtOnce : rigctld::Handler {
    bool opened(rigctld::ClientId, const rigctld::Address&) override { return true; }
    std::optional<rigctld::Answer> handle(rigctld::ClientId, const rigctld::Parsed&) override {
        return rigctld::Answer{"RPRT 0\n"};
    }
    void closed(rigctld::ClientId) override {}
};

struct ServerRig {
    AnswersAtOnce handler;
    rigctld::Server server{rigctld::Endpoint{"127.0.0.1", 0}, handler, unfinishedLimit};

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
        holders.push_back(std::make_unique<Client>(rig.server.port()));
        holders.back()->send("F 7");
    }
    rig.servedFor(*holders.front(), 100ms);
    ASSERT_EQ(rig.server.clientCount(), rigctld::maxClients);
    rig.servedFor(*holders.front(), unfinishedLimit * 2);
    Client newcomer(rig.server.port());
    newcomer.send("f\n");
    EXPECT_EQ(rig.servedFor(newcomer, 200ms), "RPRT 0\n");
}

}  // namespace

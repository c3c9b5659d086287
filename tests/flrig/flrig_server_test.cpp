// SPDX-License-Identifier: GPL-3.0-or-later
// The flrig port's framing in the Server over loopback: a keep-alive
// client's calls go on past the request time limit, which holds for a
// request left unfinished.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../rigctld/loopback_client.h"
#include "flrig/framing.h"
#include "rigctld/server.h"

namespace {

using namespace std::chrono_literals;

// Runs a real Server with the flrig listener on a loopback port and calls it from the test's own
// thread. servedFor turns the server's loop for a given time and returns what the client has
// received, so nothing is answered outside it. One test calls steadily for three times the limit,
// the other stops in the middle of a request.
constexpr auto requestLimit = 400ms;

struct GivesAFrequency : rigctld::Handler {
    bool opened(rigctld::ClientId, const rigctld::Address&) override { return true; }
    std::optional<rigctld::Answer> handle(rigctld::ClientId, const rigctld::Parsed&) override {
        return rigctld::Answer{"14074000\n"};
    }
    void closed(rigctld::ClientId) override {}
};

struct FlrigServer {
    GivesAFrequency handler;
    rigctld::Listener listener = [] {
        // Port 0 lets the system pick a free port, which the tests then read from server.port().
        rigctld::Listener flrig = flrig::listener(rigctld::Endpoint{"127.0.0.1", 0});
        flrig.unfinishedLimit = requestLimit;
        return flrig;
    }();
    rigctld::Server server{std::vector<rigctld::Listener>{listener}, handler};

    std::string servedFor(rigctld_test::LoopbackClient& client, std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) server.serve(10ms);
        return client.received();
    }
};

const std::string getVfo = [] {
    const std::string body = "<methodCall><methodName>rig.get_vfo</methodName></methodCall>";
    return "POST /RPC2 HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}();

TEST(FlrigServer, AKeptConnectionsCallsGoOnPastTheRequestLimit) {
    FlrigServer rig;
    rigctld_test::LoopbackClient client(rig.server.port());
    // Twelve calls 100 ms apart, the last at 1100 ms: the connection outlives the 400 ms limit
    // though no single request does.
    for (auto waited = 0ms; waited < requestLimit * 3; waited += requestLimit / 4) {
        client.send(getVfo);
        const std::string answer = rig.servedFor(client, requestLimit / 4);
        ASSERT_NE(answer.find("<value>14074000</value>"), std::string::npos) << "after " << waited.count() << " ms";
    }
    EXPECT_EQ(rig.server.clientCount(), 1U);
}

TEST(FlrigServer, ARequestLeftUnfinishedPastTheLimitDropsItsClient) {
    FlrigServer rig;
    rigctld_test::LoopbackClient slow(rig.server.port());
    // Thirty bytes end inside the name of the Content-Length header, so the head itself is
    // unfinished.
    slow.send(getVfo.substr(0, 30));
    EXPECT_EQ(rig.servedFor(slow, requestLimit / 2), "");
    // By now 600 ms have been served in all, against a limit of 400.
    EXPECT_EQ(rig.servedFor(slow, requestLimit), "<closed>");
    EXPECT_EQ(rig.server.clientCount(), 0U);
}

}  // namespace

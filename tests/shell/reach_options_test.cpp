// SPDX-License-Identifier: GPL-3.0-or-later
// --allow and --read-only on the command line: the lists they build, the
// one line each bad value gets, and the listen beyond loopback that needs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell_fakes.h"

namespace {

using shell_test::parse;

// Writes the networks in list order with one space between them, so a whole list can be compared
// as one string, order included. An empty list gives an empty string.
std::string listed(const std::vector<rigctld::Network>& networks) {
    std::string text;
    for (const rigctld::Network& network : networks) text += (text.empty() ? "" : " ") + rigctld::networkText(network);
    return text;
}

// Repeating an option adds to its list and does not replace it. The two options may alternate on
// the line, and each list keeps the order in which its own entries were given.
TEST(ReachOptions, BothListsInBothSpellingsAndRepeated) {
    const auto line = parse({"--rigctld=0.0.0.0:4532", "--allow", "192.168.1.0/24,fd00::/8", "--read-only=10.0.0.7",
                             "--allow=192.168.5.5", "--read-only", "172.16.0.0/12"});
    EXPECT_EQ(line.error, "");
    // The first two entries come from one comma list and the third from the second --allow. An
    // address given without a prefix is printed without one.
    EXPECT_EQ(listed(line.reach.allow), "192.168.1.0/24 fd00::/8 192.168.5.5");
    EXPECT_EQ(listed(line.reach.readOnly), "10.0.0.7 172.16.0.0/12");
}

TEST(ReachOptions, WithoutThemOnlyThisMachineIsServed) {
    const auto line = parse({"--rigctld"});
    EXPECT_EQ(line.error, "");
    EXPECT_FALSE(line.reach.beyondLoopback());
}

// Compares whole messages, since the user gets nothing else to go by: each names the option and,
// where there is one, the entry at fault.
TEST(ReachOptions, EachBadValueGetsOneLineSayingWhichAndWhy) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"--rigctld", "--allow"}, "--allow needs NET[,NET...], e.g. 192.168.1.0/24"},
             {{"--rigctld", "--read-only"}, "--read-only needs NET[,NET...], e.g. 192.168.1.0/24"},
             {{"--rigctld", "--allow="}, "--allow: the list is empty: give NET[,NET...], e.g. 192.168.1.0/24"},
             {{"--rigctld", "--read-only", ""},
              "--read-only: the list is empty: give NET[,NET...], e.g. 192.168.1.0/24"},
             {{"--rigctld", "--allow", "10.0.0.0/8,"}, "--allow: \"10.0.0.0/8,\": an empty entry in the list"},
             {{"--rigctld", "--allow", "192.168.1.300/24"},
              "--allow: \"192.168.1.300/24\": not an IPv4 or IPv6 address"},
             {{"--rigctld", "--read-only", "10.0.0.0/33"},
              "--read-only: \"10.0.0.0/33\": the prefix is out of range (0 to 32 for IPv4)"},
             {{"--rigctld", "--allow", "fd00::/200"},
              "--allow: \"fd00::/200\": the prefix is out of range (0 to 128 for IPv6)"},
             {{"--rigctld", "--allow", "shack-pc"},
              "--allow: \"shack-pc\": a host name; the program makes no name lookups, give an address"},
             {{"--rigctld", "--allow", "10.0.0.0/8", "--read-only", "10.0.0.0/8"},
              "10.0.0.0/8 is given to both --allow and --read-only: give it to one of them"},
             {{"--rigctld", "--allow", "192.168.1.9/24", "--read-only", "10.0.0.0/8,192.168.1.0/24"},
              "192.168.1.0/24 is given to both --allow and --read-only: give it to one of them"},
             {{"--allow", "192.168.1.0/24"}, "--allow and --read-only go with --rigctld or --serve"},
             {{"--check", "--read-only", "192.168.1.0/24"}, "--allow and --read-only go with --rigctld or --serve"},
             {{"--rigctld=0.0.0.0:4532"},
              "--rigctld=0.0.0.0:4532 listens beyond this machine: name who may connect with --allow NET[,NET...] (or "
              "--read-only), or keep the port on loopback and reach it through an ssh tunnel (ssh -L "
              "4532:127.0.0.1:4532 station)"},
             {{"--rigctld=[::]:4600"},
              "--rigctld=[::]:4600 listens beyond this machine: name who may connect with --allow NET[,NET...] (or "
              "--read-only), or keep the port on loopback and reach it through an ssh tunnel (ssh -L "
              "4532:127.0.0.1:4532 station)"},
         }) {
        const auto line = parse(c.arguments);
        EXPECT_EQ(line.error, c.error) << c.arguments.back();
        // A line break in a message would spoil the promise of one line for each bad value.
        EXPECT_EQ(line.error.find('\n'), std::string::npos);
    }
}

// Either list is enough to open the port beyond loopback. All of 127.x tried here and ::1 count as
// loopback and need none.
TEST(ReachOptions, AListenBeyondLoopbackNeedsOneOfTheLists) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool taken;
    };
    // The last row differs from the refused duplicates above: nested networks may stand in
    // different lists, equal ones may not.
    for (const Case& c : std::vector<Case>{
             {{"--rigctld=127.0.0.1:4532"}, true},
             {{"--rigctld=127.0.0.2:4532"}, true},
             {{"--rigctld=[::1]:4532"}, true},
             {{"--rigctld=192.168.1.10:4532"}, false},
             {{"--rigctld=192.168.1.10:4532", "--allow=192.168.1.0/24"}, true},
             {{"--rigctld=0.0.0.0:4532", "--read-only=192.168.1.0/24"}, true},
             {{"--rigctld=[::]:4532", "--allow=::/0"}, true},
             // A narrower network inside a wider one of the other list decides for its addresses.
             {{"--rigctld=0.0.0.0:4532", "--allow=192.168.1.20", "--read-only=192.168.1.0/24"}, true},
         }) {
        EXPECT_EQ(parse(c.arguments).error.empty(), c.taken) << c.arguments.front();
    }
}

// The brackets belong to the argument and not to the address: "[::1]:4532" is stored as "::1" with
// port 4532, and endpointText puts the brackets back.
TEST(ReachOptions, ControlPortEndpointsInIPv6) {
    struct Case {
        std::string_view argument;
        std::string address;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"--rigctld=[::1]:4532", "::1", 4532}, Case{"--rigctld=[::]:1", "::", 1},
                          Case{"--rigctld=[2001:db8::7]:4600", "2001:db8::7", 4600}}) {
        // The wide --allow keeps the rule about listening beyond loopback from refusing [::], so
        // that the endpoint's spelling alone is on trial.
        const auto line = parse({c.argument, "--allow=::/0"});
        // A refused endpoint would leave the optional empty, and the lines below dereference it.
        ASSERT_TRUE(line.rigctld) << c.argument;
        EXPECT_EQ(line.rigctld->address, c.address) << c.argument;
        EXPECT_EQ(line.rigctld->port, c.port) << c.argument;
        // Ten characters are the length of "--rigctld=", so what remains is the endpoint as typed.
        EXPECT_EQ(rigctld::endpointText(*line.rigctld), std::string(c.argument.substr(10))) << c.argument;
    }
    // Each breaks one rule: no port, no brackets, an empty port, IPv4 inside brackets, a bracket
    // left open, an empty address, port 0.
    for (const std::string_view bad :
         {"--rigctld=[::1]", "--rigctld=::1:4532", "--rigctld=[::1]:", "--rigctld=[1.2.3.4]:4532",
          "--rigctld=[::1:4532", "--rigctld=[]:4532", "--rigctld=[::1]:0"}) {
        EXPECT_FALSE(parse({bad, "--allow=::/0"}).error.empty()) << bad;
    }
}

TEST(ReachOptions, HelpDescribesBoth) {
    const std::string usage = shell::usageText();
    EXPECT_NE(usage.find("[--allow NET[,NET...]] [--read-only NET[,NET...]]"), std::string::npos);
    // The two leading spaces and the line break tie this to the option's own entry in the help;
    // the synopsis checked above would not match it.
    EXPECT_NE(usage.find("  --allow NET[,NET...]\n"), std::string::npos);
    EXPECT_NE(usage.find("  --read-only NET[,NET...]\n"), std::string::npos);
    EXPECT_NE(usage.find("RPRT -19"), std::string::npos);
}

}  // namespace

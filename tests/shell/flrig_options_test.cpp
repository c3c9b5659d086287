// SPDX-License-Identifier: GPL-3.0-or-later
// --flrig on the command line: its endpoint, beside --rigctld or alone, in
// the screens and with --serve, and the values it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell_fakes.h"

namespace {

using shell_test::parse;

// The value of --flrig is optional. Without it the endpoint is the default one, a port alone such
// as 12346 keeps the loopback address, and without the flag the option stays empty. Asking for one
// server never fills in the other's endpoint, as the check on bare.rigctld shows.
TEST(FlrigOption, ServesTheDefaultEndpointOrTheOneNamed) {
    EXPECT_FALSE(parse({"--simulate"}).flrig);
    const auto bare = parse({"--flrig"});
    // ASSERT ends the test here, because dereferencing an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(bare.flrig);
    EXPECT_EQ(rigctld::endpointText(*bare.flrig), "127.0.0.1:12345");
    EXPECT_FALSE(bare.rigctld);
    const auto both = parse({"--rigctld", "--flrig=12346"});
    EXPECT_EQ(both.error, "");
    EXPECT_EQ(rigctld::endpointText(*both.flrig), "127.0.0.1:12346");
    EXPECT_EQ(rigctld::endpointText(*both.rigctld), "127.0.0.1:4532");
    const auto served = parse({"--serve", "--simulate", "--flrig"});
    EXPECT_EQ(served.error, "");
    EXPECT_TRUE(served.serve);
    EXPECT_EQ(rigctld::endpointText(*parse({"--flrig=0.0.0.0:12345", "--allow", "192.168.1.0/24"}).flrig),
              "0.0.0.0:12345");
}

TEST(FlrigOption, RefusesWhatItCannotServe) {
    struct Case {
        // Views are enough here: they point at string literals, which outlive the table.
        std::vector<std::string_view> arguments;
        std::string error;
    };
    // Because the value is optional, a separate word is not taken as the port: "--flrig 12346"
    // gets a hint to use '='.
    for (const Case& c : std::vector<Case>{
             {{"--flrig="}, "--flrig takes [ADDR:]PORT, e.g. --flrig=127.0.0.1:12345"},
             {{"--flrig=host:12345"}, "--flrig takes [ADDR:]PORT, e.g. --flrig=127.0.0.1:12345"},
             {{"--flrig=0"}, "--flrig takes [ADDR:]PORT, e.g. --flrig=127.0.0.1:12345"},
             {{"--flrig", "12346"}, "--flrig takes its value after '=': --flrig=12346"},
             {{"--check", "--flrig"}, "--check runs alone, without --flrig"},
             {{"--flrig=0.0.0.0:12345"},
              "--flrig=0.0.0.0:12345 listens beyond this machine: name who may connect with --allow NET[,NET...] "
              "(or --read-only)"},
         }) {
        EXPECT_EQ(parse(c.arguments).error, c.error) << ::testing::PrintToString(c.arguments);
    }
}

TEST(FlrigOption, TheHelpNamesIt) { EXPECT_NE(shell::usageText().find("--flrig[=[ADDR:]PORT]"), std::string::npos); }

}  // namespace

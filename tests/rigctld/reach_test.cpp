// SPDX-License-Identifier: GPL-3.0-or-later
// The control port's reach: addresses and networks read from text, the
// errors of bad lists, who is served how, and the refusals said once a minute.
#include "rigctld/reach.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using rigctld::Access;
using rigctld::Address;

// Checks how text becomes addresses and networks, and what a Reach and a RefusalLog decide from
// them. The helpers address() and reach() run test text through the same parsers that the earlier
// tests check, so a parser fault also shows up in the later access tests. A Reach holds two lists,
// allow and readOnly, and of() answers for one source address from both. The RefusalLog tests pass
// in their own times, so no test waits for a real minute.
Address address(std::string_view text) {
    const auto parsed = rigctld::parseAddress(text);
    EXPECT_TRUE(parsed) << text;
    // EXPECT_TRUE records a failure but lets the test run on, so a blank Address stands in here;
    // reading an empty result directly would be undefined.
    return parsed.value_or(Address{});
}

// Builds a Reach from the text of its two lists. Parse errors are not looked at, so a mistyped
// list shows only in the expectations that use it.
rigctld::Reach reach(std::string_view allow, std::string_view readOnly) {
    rigctld::Reach built;
    // Empty text means no list here. It must not reach parseNetworkList, which reports "" as an
    // error, while a Reach without networks is valid.
    if (!allow.empty()) built.allow = rigctld::parseNetworkList(allow).networks;
    if (!readOnly.empty()) built.readOnly = rigctld::parseNetworkList(readOnly).networks;
    return built;
}

TEST(Reach, AddressesReadBackInTheirShortestForm) {
    struct Case {
        std::string_view text;
        std::string shown;
    };
    for (const Case& c : {Case{"192.168.1.7", "192.168.1.7"}, Case{"0.0.0.0", "0.0.0.0"},
                          Case{"255.255.255.255", "255.255.255.255"}, Case{"::1", "::1"}, Case{"::", "::"},
                          Case{"2001:DB8:0:0:0:0:0:1", "2001:db8::1"}, Case{"2001:db8:0:1:0:0:0:0", "2001:db8:0:1::"},
                          Case{"fe80::a:0:0:0:b", "fe80:0:0:a::b"}, Case{"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
                          Case{"::ffff:192.168.1.7", "::ffff:c0a8:107"}, Case{"64:ff9b::10.0.0.1", "64:ff9b::a00:1"}}) {
        EXPECT_EQ(rigctld::addressText(address(c.text)), c.shown) << c.text;
    }
}

TEST(Reach, TextThatIsNoAddressIsRefused) {
    for (const std::string_view bad : {"",
                                       "1.2.3",
                                       "1.2.3.4.5",
                                       "256.1.1.1",
                                       "01.2.3.4",
                                       "1.2.3.4 ",
                                       "1..2.3",
                                       "-1.2.3.4",
                                       "a.b.c.d",
                                       "localhost",
                                       ":",
                                       ":::",
                                       "1::2::3",
                                       "1:2:3:4:5:6:7:8:9",
                                       "1:2:3:4:5:6:7",
                                       "12345::",
                                       "g::1",
                                       ":1::",
                                       "1::2:",
                                       "::1.2.3",
                                       "1.2.3.4::",
                                       "1:2:3:4:5:6:7::8",
                                       "fe80::1%eth0",
                                       "[::1]"}) {
        EXPECT_FALSE(rigctld::parseAddress(bad)) << bad;
    }
}

TEST(Reach, AnIPv4MappedAddressCountsAsItsIPv4Address) {
    EXPECT_EQ(rigctld::unmapped(address("::ffff:10.1.2.3")), address("10.1.2.3"));
    // Only the ::ffff: prefix marks a mapped address. Without it the same low 32 bits stay an IPv6
    // address.
    EXPECT_EQ(rigctld::unmapped(address("::10.1.2.3")), address("::10.1.2.3"));
    EXPECT_EQ(rigctld::unmapped(address("2001:db8::1")), address("2001:db8::1"));
    EXPECT_TRUE(rigctld::isLoopback(address("::ffff:127.0.0.9")));
    EXPECT_TRUE(rigctld::isLoopback(address("127.255.0.1")));
    EXPECT_TRUE(rigctld::isLoopback(address("::1")));
    EXPECT_FALSE(rigctld::isLoopback(address("::")));
    EXPECT_FALSE(rigctld::isLoopback(address("0.0.0.0")));
    EXPECT_FALSE(rigctld::isLoopback(address("128.0.0.1")));
}

TEST(Reach, ListsOfNetworks) {
    struct Case {
        std::string_view text;
        std::string shown;  // the networks, as the log says them
    };
    for (const Case& c : {Case{"192.168.1.0/24", "192.168.1.0/24"}, Case{"192.168.1.77", "192.168.1.77"},
                          Case{"192.168.1.77/32", "192.168.1.77"}, Case{"192.168.1.77/24", "192.168.1.0/24"},
                          Case{"10.0.0.0/8,172.16.0.0/12", "10.0.0.0/8, 172.16.0.0/12"}, Case{"0.0.0.0/0", "0.0.0.0/0"},
                          Case{"2001:db8::/32", "2001:db8::/32"}, Case{"fd00::1/128,::/0", "fd00::1, ::/0"},
                          Case{"10.1.2.3/31", "10.1.2.2/31"}, Case{"10.0.0.0/008", "10.0.0.0/8"},
                          // An IPv4-mapped network is the IPv4 network it carries.
                          Case{"::ffff:192.168.2.0/120", "192.168.2.0/24"}}) {
        const rigctld::NetworkList list = rigctld::parseNetworkList(c.text);
        EXPECT_EQ(list.error, "") << c.text;
        std::string shown;
        for (const rigctld::Network& network : list.networks) {
            // The separator goes before every network but the first, which gives the same ", "
            // form as the expected text.
            shown += (shown.empty() ? "" : ", ") + rigctld::networkText(network);
        }
        EXPECT_EQ(shown, c.shown) << c.text;
    }
}

TEST(Reach, EachBadListSaysWhichValueAndWhy) {
    struct Case {
        std::string_view text;
        std::string error;
    };
    for (const Case& c : {
             // An empty entry has no text of its own, so the message quotes the whole list; the
             // other errors quote only the entry at fault. Everything after the first slash is the
             // prefix, which makes "8/8" not a number. Twenty nines do not fit in 64 bits, yet
             // must still be reported as out of range rather than as no number.
             Case{"", "the list is empty: give NET[,NET...], e.g. 192.168.1.0/24"},
             Case{",", "\",\": an empty entry in the list"},
             Case{"10.0.0.0/8,", "\"10.0.0.0/8,\": an empty entry in the list"},
             Case{"10.0.0.0/8,,10.1.0.0/16", "\"10.0.0.0/8,,10.1.0.0/16\": an empty entry in the list"},
             Case{"192.168.1.300", "\"192.168.1.300\": not an IPv4 or IPv6 address"},
             Case{"10.0.0.0/8,1.2.3", "\"1.2.3\": not an IPv4 or IPv6 address"},
             Case{"10.0.0.0 /8", "\"10.0.0.0 /8\": not an IPv4 or IPv6 address"},
             Case{"/24", "\"/24\": not an IPv4 or IPv6 address"},
             Case{"10.0.0.0/33", "\"10.0.0.0/33\": the prefix is out of range (0 to 32 for IPv4)"},
             Case{"2001:db8::/129", "\"2001:db8::/129\": the prefix is out of range (0 to 128 for IPv6)"},
             Case{"10.0.0.0/", "\"10.0.0.0/\": the prefix is not a number (0 to 32 for IPv4)"},
             Case{"10.0.0.0/-1", "\"10.0.0.0/-1\": the prefix is not a number (0 to 32 for IPv4)"},
             Case{"10.0.0.0/8/8", "\"10.0.0.0/8/8\": the prefix is not a number (0 to 32 for IPv4)"},
             Case{"10.0.0.0/1000", "\"10.0.0.0/1000\": the prefix is out of range (0 to 32 for IPv4)"},
             Case{"10.0.0.0/99999999999999999999",
                  "\"10.0.0.0/99999999999999999999\": the prefix is out of range (0 to 32 for IPv4)"},
             Case{"shack-pc", "\"shack-pc\": a host name; the program makes no name lookups, give an address"},
             Case{"localhost", "\"localhost\": a host name; the program makes no name lookups, give an address"},
             Case{"10.0.0.1,logger.lan/32",
                  "\"logger.lan/32\": a host name; the program makes no name lookups, give an address"},
         }) {
        const rigctld::NetworkList list = rigctld::parseNetworkList(c.text);
        EXPECT_EQ(list.error, c.error) << c.text;
    }
}

TEST(Reach, WhoIsServedHow) {
    // The allowed networks come first, the read-only ones second; the cases below probe both sides
    // of their edges.
    const rigctld::Reach lan = reach("192.168.1.0/24,2001:db8:1::/48", "192.168.2.0/24,10.0.0.7,fd00::/8");
    struct Case {
        std::string_view source;
        Access access;
    };
    for (const Case& c : {
             // This machine's own programs, always.
             Case{"127.0.0.1", Access::full},
             Case{"::1", Access::full},
             Case{"::ffff:127.0.0.1", Access::full},
             // The rest of 127.0.0.0/8 is not this machine's usual address: listed or refused.
             Case{"127.0.0.2", Access::refused},
             Case{"192.168.1.0", Access::full},
             Case{"192.168.1.255", Access::full},
             Case{"::ffff:192.168.1.20", Access::full},
             Case{"192.168.0.255", Access::refused},
             Case{"192.168.2.9", Access::readOnly},
             Case{"::ffff:192.168.2.9", Access::readOnly},
             Case{"10.0.0.7", Access::readOnly},
             Case{"10.0.0.8", Access::refused},
             Case{"2001:db8:1:ffff::1", Access::full},
             Case{"2001:db8:2::1", Access::refused},
             Case{"fdff::1", Access::readOnly},
             Case{"fe00::1", Access::refused},
             // An IPv4 network does not take the IPv6 address with the same bits.
             Case{"::c0a8:114", Access::refused},
         }) {
        EXPECT_EQ(lan.of(address(c.source)), c.access) << c.source;
    }
    const rigctld::Reach none;
    EXPECT_EQ(none.of(address("127.0.0.1")), Access::full);
    EXPECT_EQ(none.of(address("127.0.0.2")), Access::refused);
    EXPECT_EQ(none.of(address("192.168.1.1")), Access::refused);
    // Listed for reads only, this machine's own address is still served in full.
    EXPECT_EQ(reach("", "127.0.0.0/8").of(address("127.0.0.1")), Access::full);
    // The other addresses of the block have no such standing and follow the lists.
    EXPECT_EQ(reach("", "127.0.0.0/8").of(address("127.0.0.5")), Access::readOnly);
}

TEST(Reach, TheSameNetworkInBothListsIsAmbiguous) {
    // An empty string means no conflict.
    EXPECT_EQ(reach("192.168.1.0/24", "192.168.2.0/24").conflict(), "");
    EXPECT_EQ(reach("192.168.1.0/24", "2001:db8::/32").conflict(), "");
    EXPECT_EQ(reach("10.0.0.1", "10.0.0.1/32").conflict(),
              "10.0.0.1 is given to both --allow and --read-only: give it to one of them");
    EXPECT_EQ(reach("192.168.1.7/24", "192.168.2.0/24,192.168.1.0/24").conflict(),
              "192.168.1.0/24 is given to both --allow and --read-only: give it to one of them");
    EXPECT_EQ(reach("::ffff:10.0.0.0/104", "10.0.0.0/8").conflict(),
              "10.0.0.0/8 is given to both --allow and --read-only: give it to one of them");
    // One inside the other is no conflict: the narrower one decides.
    EXPECT_EQ(reach("192.168.1.0/24", "192.168.1.50").conflict(), "");
}

TEST(Reach, TheMostSpecificNetworkDecides) {
    const rigctld::Reach visitor = reach("192.168.1.0/24", "192.168.1.77,10.0.0.0/8");
    // The address lies in the allowed /24 and in the read-only /32; the longer prefix wins.
    EXPECT_EQ(visitor.of(address("192.168.1.77")), Access::readOnly);
    EXPECT_EQ(visitor.of(address("192.168.1.76")), Access::full);
    // The lists swap roles here: the narrow networks are the allowed ones. Together with the case
    // above this shows that prefix length decides, not which list is looked at first.
    const rigctld::Reach shack = reach("10.9.0.0/16,192.168.1.20", "192.168.1.0/24,10.0.0.0/8");
    EXPECT_EQ(shack.of(address("192.168.1.20")), Access::full);
    EXPECT_EQ(shack.of(address("192.168.1.21")), Access::readOnly);
    EXPECT_EQ(shack.of(address("10.9.3.4")), Access::full);
    EXPECT_EQ(shack.of(address("10.8.3.4")), Access::readOnly);
    EXPECT_EQ(shack.of(address("::ffff:10.8.3.4")), Access::readOnly);
    EXPECT_EQ(shack.of(address("11.0.0.1")), Access::refused);
}

TEST(Reach, TheReachDescribed) {
    // The two loopback addresses are named even with empty lists, since of() serves them
    // regardless, and the read-only part is left out when it has nothing to list.
    EXPECT_EQ(rigctld::Reach{}.describe(), "may transmit: 127.0.0.1, ::1; every other client refused");
    EXPECT_EQ(reach("192.168.1.0/24", "10.0.0.0/8,fd00::/8").describe(),
              "may transmit: 127.0.0.1, ::1, 192.168.1.0/24; read only: 10.0.0.0/8, fd00::/8; every other client "
              "refused");
    EXPECT_FALSE(rigctld::Reach{}.beyondLoopback());
    // A read-only network is enough to count as reaching beyond loopback.
    EXPECT_TRUE(reach("", "10.0.0.0/8").beyondLoopback());
}

TEST(Reach, ARefusedAddressIsSaidOnceAMinute) {
    rigctld::RefusalLog log;
    const auto start = rigctld::RefusalLog::Clock::time_point{} + 1h;
    const Address scanner = address("192.168.1.66");
    EXPECT_TRUE(log.shouldSay(scanner, start));
    EXPECT_FALSE(log.shouldSay(scanner, start + 1s));
    EXPECT_FALSE(log.shouldSay(scanner, start + 59s));
    EXPECT_TRUE(log.shouldSay(address("192.168.1.67"), start + 59s)) << "another address is said at once";
    // Exactly 60 seconds is enough. The silent calls at 1 s and 59 s did not restart the minute,
    // or this one would be silent too; being said now does restart it, so 61 s is silent.
    EXPECT_TRUE(log.shouldSay(scanner, start + 60s));
    EXPECT_FALSE(log.shouldSay(scanner, start + 61s));
}

TEST(Reach, AScanOfManyAddressesCannotFillTheLog) {
    rigctld::RefusalLog log;
    const auto start = rigctld::RefusalLog::Clock::time_point{} + 1h;
    // Spreads n over the last three bytes, so addresses stay distinct below 2^24. For example, 300
    // gives 10.0.1.44.
    const auto nth = [](std::size_t n) {
        return Address::v4(10, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n));
    };
    std::size_t said = 0;
    // Every call carries the same time, so no entry can expire during the loop. Once the log holds
    // its capacity, further new addresses stay unsaid instead of pushing out older ones.
    for (std::size_t n = 0; n < 5 * rigctld::RefusalLog::capacity; ++n) said += log.shouldSay(nth(n), start) ? 1 : 0;
    EXPECT_EQ(said, rigctld::RefusalLog::capacity);
    // A minute on, the oldest are forgotten and new ones said again.
    EXPECT_TRUE(log.shouldSay(nth(6 * rigctld::RefusalLog::capacity), start + 60s));
    // The address was given a place when it was said a second earlier, so its own minute is now
    // running.
    EXPECT_FALSE(log.shouldSay(nth(6 * rigctld::RefusalLog::capacity), start + 61s));
}

}  // namespace

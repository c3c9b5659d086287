// SPDX-License-Identifier: GPL-3.0-or-later
// Who may use the control port: the networks of --allow (served in full)
// and of --read-only (reads only), matched against a client's source address.
//
// Addresses are IPv4 or IPv6 bytes in network order; an IPv4-mapped IPv6
// address (::ffff:a.b.c.d) counts as the IPv4 address it carries, in a
// client's address and in a listed network alike. 127.0.0.1 and ::1 are
// always served in full; every other source must be listed. Pure: text and
// bytes in, no sockets and no name lookups (a host name is refused).
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rigctld {

struct Address {
    enum class Family : std::uint8_t { v4, v6 };
    Family family = Family::v4;
    // IPv4 in the first four bytes, the rest zero.
    std::array<std::uint8_t, 16> bytes{};

    static Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    std::size_t size() const { return family == Family::v4 ? 4 : 16; }
    auto operator<=>(const Address&) const = default;
};

// A dotted quad (no leading zeros) or an IPv6 address in its text forms
// ("::" once, an IPv4 tail allowed); nothing for any other text.
std::optional<Address> parseAddress(std::string_view text);
// An IPv4-mapped IPv6 address as IPv4; any other address as it is.
Address unmapped(const Address&);
// "192.168.1.7", "2001:db8::1" (the shortest form, lower case).
std::string addressText(const Address&);
// 127.0.0.0/8 and ::1 (an IPv4-mapped 127.x too).
bool isLoopback(const Address&);

struct Network {
    Address base;  // its bits past the prefix are zero
    int prefix = 32;
    auto operator<=>(const Network&) const = default;
};

bool contains(const Network&, const Address&);
// "192.168.1.0/24"; a single address without its prefix ("192.168.1.7").
std::string networkText(const Network&);

// The value of --allow or --read-only: NET[,NET...], each ADDR or ADDR/PREFIX.
// Host bits past the prefix are dropped (192.168.1.7/24 is 192.168.1.0/24).
// `error` is one line naming the value at fault and why: not an address, a
// host name, a prefix out of range, an empty entry or an empty list.
struct NetworkList {
    std::vector<Network> networks;
    std::string error;  // empty: parsed
};
NetworkList parseNetworkList(std::string_view text);

enum class Access { full, readOnly, refused };

struct Reach {
    std::vector<Network> allow;     // served in full, may transmit
    std::vector<Network> readOnly;  // served reads only

    // How a client from `source` is served: the most specific network that
    // holds it decides (--allow 192.168.1.0/24 --read-only 192.168.1.77
    // serves 192.168.1.77 reads only), none: refused.
    Access of(const Address& source) const;
    // The same network in both lists: why that is refused, naming it;
    // empty when there is none.
    std::string conflict() const;
    // Clients beyond 127.0.0.1 and ::1 may connect.
    bool beyondLoopback() const { return !allow.empty() || !readOnly.empty(); }
    // Who is served how, for the log and the trace:
    // "may transmit: 127.0.0.1, ::1, 192.168.1.0/24; read only: 10.0.0.0/8;
    // every other client refused".
    std::string describe() const;
};

// Says a refused address at most once a minute, so that a scan cannot fill
// the log. It remembers at most `capacity` addresses at a time: beyond that,
// with none a minute old to forget, a new address goes unsaid.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds interval{60};
    static constexpr std::size_t capacity = 1024;
    // True when a refusal of `source` at `now` is to be said.
    bool shouldSay(const Address& source, Clock::time_point now);

private:
    std::map<Address, Clock::time_point> said_;
};

}  // namespace rigctld

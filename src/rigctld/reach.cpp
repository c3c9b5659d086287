// SPDX-License-Identifier: GPL-3.0-or-later
// Networks of the control port's reach: parsed, matched, described.
#include "rigctld/reach.h"

#include <algorithm>
#include <cctype>

namespace rigctld {
namespace {

// Turns the text of network lists into address bytes and prefix lengths, and decides from them how
// a client is served. parseNetworkList splits at commas and parseNetwork masks each address to its
// prefix, so that contains can match by masking the client's address the same way and comparing
// for equality. Reach::of first serves the two loopback addresses, then lets the longest matching
// prefix of either list decide. Clients' IPv4-mapped addresses are turned into IPv4 before a
// comparison. Only RefusalLog keeps state from call to call.
constexpr std::size_t v6Groups = 8;
constexpr std::size_t mappedPrefixBytes = 12;  // ::ffff: before the IPv4 bytes
// The twelve bytes above in bits, 12 * 8: what a mapped network's prefix loses when it becomes an
// IPv4 prefix.
constexpr int mappedPrefixBits = 96;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any other character, so a caller must test the result before shifting it into a
// value.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits at every `separator`; "a,,b" gives an empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The pieces are views into the caller's text, which must outlive them. There is at least one
    // piece: an empty text gives a single empty one.
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::array<std::uint8_t, 4>> parseV4(std::string_view text) {
    const auto parts = split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // A leading zero reads as octal to some programs: refused as unclear.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        // At most three digits got this far, so the value stays within 999 and cannot overflow
        // before the test against 255.
        int value = 0;
        for (const char c : part) {
            if (!isDigit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

// Colon-separated groups of 1-4 hex digits, the last one perhaps an IPv4
// address (two groups) when `v4Tail`.
bool parseGroups(std::string_view text, bool v4Tail, std::vector<std::uint16_t>& groups) {
    // No groups is valid here because either side of "::" may be empty. An empty text without "::"
    // still fails in parseV6, which then wants all eight groups.
    if (text.empty()) return true;
    const auto pieces = split(text, ':');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (v4Tail && i + 1 == pieces.size() && piece.find('.') != std::string_view::npos) {
            const auto v4 = parseV4(piece);
            if (!v4) return false;
            groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            continue;
        }
        // An empty piece comes from a single colon at either end, as in "1:2:". Four digits at
        // most also keep the value within 16 bits.
        if (piece.empty() || piece.size() > 4) return false;
        unsigned value = 0;
        for (const char c : piece) {
            const int digit = hexValue(c);
            if (digit < 0) return false;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
    }
    return true;
}

std::optional<Address> parseV6(std::string_view text) {
    const std::size_t gap = text.find("::");
    // The second search starts one character on, not two, so that ":::" counts as two gaps and is
    // refused.
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    if (gap == std::string_view::npos) {
        if (!parseGroups(text, true, head) || head.size() != v6Groups) return std::nullopt;
    } else {
        // An IPv4 tail may only end the whole address, so the part before the gap is parsed
        // without one. The gap must stand for at least one group: eight written groups and a "::"
        // are refused.
        if (!parseGroups(text.substr(0, gap), false, head) || !parseGroups(text.substr(gap + 2), true, tail) ||
            head.size() + tail.size() >= v6Groups) {
            return std::nullopt;
        }
    }
    std::vector<std::uint16_t> groups = head;
    // The zeros of the gap come from this resize. For "2001:db8::1" the head has 2 groups and the
    // tail 1, so the head grows to 7 with five zeros, and the tail makes it 8. Without a gap the
    // size is 8 already.
    groups.resize(v6Groups - tail.size(), 0);
    groups.insert(groups.end(), tail.begin(), tail.end());
    Address address;
    address.family = Address::Family::v6;
    for (std::size_t i = 0; i < v6Groups; ++i) {
        address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return address;
}

// Ten zero bytes, then ff ff; the IPv4 address is in the last four.
bool isMapped(const Address& address) {
    if (address.family != Address::Family::v6) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        if (address.bytes[i] != 0) return false;
    }
    return address.bytes[10] == 0xff && address.bytes[11] == 0xff;
}

int bitsOf(Address::Family family) { return family == Address::Family::v4 ? 32 : 128; }

// Clears every bit past the prefix, byte by byte. With prefix 20 the first two bytes keep 8 bits,
// the third keeps 4 (0xff00 >> 4 has the low byte f0) and the rest keep none.
Address masked(Address address, int prefix) {
    for (std::size_t i = 0; i < address.bytes.size(); ++i) {
        const int keep = std::clamp(prefix - static_cast<int>(i) * 8, 0, 8);
        address.bytes[i] = static_cast<std::uint8_t>(address.bytes[i] & (0xff00 >> keep));
    }
    return address;
}

// A host name: letters, digits, dots and hyphens, with a letter somewhere
// (an address's typing error has none, or has a colon).
bool looksLikeHostName(std::string_view text) {
    // Only the wording of parseNetwork's error depends on this; the entry is refused either way.
    bool letter = false;
    for (const char c : text) {
        // The character tests of <cctype> are undefined for negative values, which a plain char
        // can hold.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            letter = true;
        } else if (!std::isdigit(byte) && c != '.' && c != '-') {
            return false;
        }
    }
    return letter;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One entry of a list; an error names it.
std::optional<Network> parseNetwork(std::string_view text, std::string& error) {
    const std::size_t slash = text.find('/');
    const std::string_view addressPart = text.substr(0, slash);
    const auto address = parseAddress(addressPart);
    if (!address) {
        error = quoted(text) + (looksLikeHostName(addressPart)
                                    ? ": a host name; the program makes no name lookups, give an address"
                                    : ": not an IPv4 or IPv6 address");
        return std::nullopt;
    }
    const int bits = bitsOf(address->family);
    // Without a slash the entry is a single address, so every bit counts.
    int prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view prefixText = text.substr(slash + 1);
        const bool digits = !prefixText.empty() && std::all_of(prefixText.begin(), prefixText.end(), isDigit);
        // The limit keeps a long number from overflowing. For IPv4, "/300" goes 3, 30, then 33
        // instead of 300, and 33 fails the range test below.
        prefix = 0;
        // Held just past the largest prefix, however many digits follow.
        for (const char c : prefixText) prefix = digits ? std::min(prefix * 10 + (c - '0'), bits + 1) : prefix;
        const std::string range =
            "0 to " + std::to_string(bits) + " for " + (address->family == Address::Family::v4 ? "IPv4" : "IPv6");
        if (!digits) {
            error = quoted(text) + ": the prefix is not a number (" + range + ")";
            return std::nullopt;
        }
        if (prefix > bits) {
            error = quoted(text) + ": the prefix is out of range (" + range + ")";
            return std::nullopt;
        }
    }
    // An IPv4-mapped network is the IPv4 network it carries.
    if (isMapped(*address) && prefix >= mappedPrefixBits) {
        return Network{masked(unmapped(*address), prefix - mappedPrefixBits), prefix - mappedPrefixBits};
    }
    // The base must be stored masked: contains and Reach::conflict compare it for equality.
    return Network{masked(*address, prefix), prefix};
}

std::string listText(const std::vector<Network>& networks) {
    std::string text;
    for (const Network& network : networks) text += (text.empty() ? "" : ", ") + networkText(network);
    return text;
}

const Address loopbackV4 = Address::v4(127, 0, 0, 1);

Address loopbackV6() {
    Address address;
    address.family = Address::Family::v6;
    address.bytes[15] = 1;
    return address;
}

}  // namespace

// The family keeps its default, v4, and the twelve unused bytes stay zero, which comparisons over
// all sixteen bytes rely on.
Address Address::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Address address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

// A colon decides which parser runs: every IPv6 text has one and no dotted quad does.
std::optional<Address> parseAddress(std::string_view text) {
    if (text.find(':') != std::string_view::npos) return parseV6(text);
    const auto v4 = parseV4(text);
    if (!v4) return std::nullopt;
    return Address::v4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
}

Address unmapped(const Address& address) {
    if (!isMapped(address)) return address;
    const auto& b = address.bytes;
    return Address::v4(b[mappedPrefixBytes], b[mappedPrefixBytes + 1], b[mappedPrefixBytes + 2],
                       b[mappedPrefixBytes + 3]);
}

std::string addressText(const Address& address) {
    const auto& b = address.bytes;
    if (address.family == Address::Family::v4) {
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
               std::to_string(b[3]);
    }
    std::array<unsigned, v6Groups> groups{};
    for (std::size_t i = 0; i < v6Groups; ++i) groups[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
    // The longest run of two or more zero groups, the first of equals, becomes "::".
    std::size_t bestStart = v6Groups;
    // Starting at 1 means that a lone zero group never beats it and is written as "0". The strict
    // comparison below keeps the first of equal runs.
    std::size_t bestLength = 1;
    for (std::size_t i = 0; i < v6Groups;) {
        std::size_t length = 0;
        while (i + length < v6Groups && groups[i + length] == 0) ++length;
        if (length > bestLength) {
            bestStart = i;
            bestLength = length;
        }
        // Jumps over the whole run just measured, or over one nonzero group; without the minimum
        // of 1 the loop would never end.
        i += std::max<std::size_t>(length, 1);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < v6Groups; ++i) {
        // Without a run bestStart is still 8, which i never reaches here.
        if (i == bestStart) {
            text += "::";
            // One less than the run, since the loop's own step adds the last. In 2001:db8::1 the
            // run starts at 2 and is 5 long: i becomes 6, then 7, the final group.
            i += bestLength - 1;
            continue;
        }
        // After "::" no further colon is due.
        if (!text.empty() && text.back() != ':') text += ':';
        std::string digits;
        // Digits come lowest first and go in at the front, so there are no leading zeros. The
        // empty test lets a zero group still give one "0".
        for (unsigned value = groups[i]; digits.empty() || value != 0; value >>= 4)
            digits.insert(0, 1, hex[value & 0xf]);
        text += digits;
    }
    return text;
}

bool isLoopback(const Address& address) {
    const Address plain = unmapped(address);
    if (plain.family == Address::Family::v4) return plain.bytes[0] == 127;
    return plain == loopbackV6();
}

// Relies on a base without host bits, as parseNetwork leaves it; with any set, no address would
// match.
bool contains(const Network& network, const Address& address) {
    const Address plain = unmapped(address);
    return plain.family == network.base.family && masked(plain, network.prefix) == network.base;
}

std::string networkText(const Network& network) {
    std::string address = addressText(network.base);
    if (network.prefix == bitsOf(network.base.family)) return address;
    return address + "/" + std::to_string(network.prefix);
}

NetworkList parseNetworkList(std::string_view text) {
    NetworkList list;
    // Split would give one empty piece here; testing first gives the empty list an error of its
    // own.
    if (text.empty()) {
        list.error = "the list is empty: give NET[,NET...], e.g. 192.168.1.0/24";
        return list;
    }
    for (const std::string_view entry : split(text, ',')) {
        if (entry.empty()) {
            list.error = quoted(text) + ": an empty entry in the list";
            return list;
        }
        // On an error the entries before the bad one stay in the list, so a caller must look at
        // the error before using the networks.
        const auto network = parseNetwork(entry, list.error);
        if (!network) return list;
        list.networks.push_back(*network);
    }
    return list;
}

Access Reach::of(const Address& source) const {
    const Address plain = unmapped(source);
    if (plain == loopbackV4 || plain == loopbackV6()) return Access::full;
    // The most specific network that holds the address decides.
    Access access = Access::refused;
    // Below every prefix, so that a /0 network can match too.
    int longest = -1;
    const auto match = [&](const std::vector<Network>& networks, Access given) {
        for (const Network& network : networks) {
            // Two networks of equal length that hold the same address are the same network. The
            // strict comparison then lets the first, from allow, stand; conflict() reports that
            // case.
            if (network.prefix > longest && contains(network, plain)) {
                longest = network.prefix;
                access = given;
            }
        }
    };
    match(allow, Access::full);
    match(readOnly, Access::readOnly);
    return access;
}

std::string Reach::conflict() const {
    for (const Network& full : allow) {
        for (const Network& reading : readOnly) {
            if (full == reading) {
                return networkText(full) + " is given to both --allow and --read-only: give it to one of them";
            }
        }
    }
    return {};
}

std::string Reach::describe() const {
    std::string text = "may transmit: 127.0.0.1, ::1";
    if (!allow.empty()) text += ", " + listText(allow);
    if (!readOnly.empty()) text += "; read only: " + listText(readOnly);
    return text + "; every other client refused";
}

bool RefusalLog::shouldSay(const Address& source, Clock::time_point now) {
    const auto known = said_.find(source);
    if (known != said_.end()) {
        // The time kept is that of the last refusal said, and a silent one does not renew it. A
        // client that retries every second is therefore still said once a minute.
        if (now - known->second < interval) return false;
        known->second = now;
        return true;
    }
    if (said_.size() >= capacity) {
        // Old entries are dropped only when the map is full. The bound is the one used above, so a
        // forgotten address is one that would be said again anyway.
        std::erase_if(said_, [now](const auto& entry) { return now - entry.second >= interval; });
        if (said_.size() >= capacity) return false;
    }
    said_.emplace(source, now);
    return true;
}

}  // namespace rigctld

// SPDX-License-Identifier: GPL-3.0-or-later
// flrig's XML-RPC methods, each turned into the control port's own lines.
//
// A call runs in steps: each step either asks the Station one control-port
// line ("f VFOA", "T 1") or gives the call's result. The lines are built here
// from checked values only, so the Station applies its rules to them as to
// any client's (its turns, --read-only, PTT ownership, --tx-limit): no byte a
// client sends reaches the radio unparsed, and raw CAT methods
// (rig.cat_string) answer a fault. What the radio cannot give over CAT (its
// meters, its filters) is said so: meters read 0 as flrig answers for a
// radio without them, and setting a bandwidth is a fault. The radio
// reports the mode of the VFO in use alone: VFO A's and B's read as that.
// Pure.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "flrig/xmlrpc.h"

namespace flrig {

// The flrig version a client is told (main.get_version): clients compare it
// to decide which methods they may call, and every method they would then
// call is served.
inline constexpr std::string_view servedVersion = "2.0.0";

// Fault codes besides the control port's RPRT codes, which a fault from the
// Station carries as they are (-5: the radio did not answer, -19: read only).
inline constexpr int notWellFormed = -32700;
inline constexpr int unknownMethod = -32601;
inline constexpr int invalidParams = -32602;

struct Ask {
    std::string line;
};
struct Fault {
    int code = 0;
    std::string text;
};
using Step = std::variant<Ask, Value, Fault>;

// The Station's answer to one line: its values, one a line, or an RPRT code.
struct Reply {
    int code = 0;
    std::vector<std::string> values;
};
Reply replyOf(std::string_view answer);

// The call's next step, given the replies to the lines it asked so far.
Step step(const MethodCall&, const std::vector<Reply>& replies);

// Every method served, for system.listMethods.
std::vector<std::string_view> methodNames();

}  // namespace flrig

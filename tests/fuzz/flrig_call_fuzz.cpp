// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the flrig port's XML-RPC parser, and to its HTTP
// framing as one client's stream (as they are, and as the body of one
// request), answering its requests through the control port's dispatcher.
// Every answer is an HTTP response, the framing ends within a bounded
// number of steps, and nothing but the radio commands the dispatcher builds
// from checked values ever reaches the radio.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "checking_radio.h"
#include "flrig/framing.h"
#include "flrig/xmlrpc.h"
#include "rigctld/dispatcher.h"

namespace {

void frame(std::string_view stream) {
    fuzzing::CheckingRadio radio;
    rigctld::Session session;
    flrig::XmlRpcFraming framing;
    framing.feed(stream);
    std::string out;
    // Each request takes at most a handful of steps; a stream holds fewer
    // requests than it has bytes.
    for (std::size_t steps = 0;; ++steps) {
        fuzzing::require(steps <= 8 * (stream.size() + 1));
        const auto parsed = framing.next();
        out += framing.takeOutput();
        if (!parsed) break;
        const auto answer = rigctld::answer(*parsed, session, radio);
        fuzzing::require(answer.has_value());
        framing.answered(*answer);
    }
    out += framing.takeOutput();
    fuzzing::require(out.empty() || out.starts_with("HTTP/1.1 "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = flrig::parseCall(bytes);
    if (const auto* call = std::get_if<flrig::MethodCall>(&parsed)) {
        fuzzing::require(!call->name.empty() && call->params.size() <= flrig::valueLimit);
    }
    frame(bytes);
    frame("POST /RPC2 HTTP/1.1\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + std::string(bytes));
    return 0;
}

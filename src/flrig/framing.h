// SPDX-License-Identifier: GPL-3.0-or-later
// The flrig port: XML-RPC over HTTP/1.1 framed for the control port's
// Station, so that its clients share the Station's turns, state model and
// rules with the control port's own.
//
// Each HTTP request is one method call; its steps reach the Station as
// control-port requests, one at a time, and the last step's value (or
// fault) goes back as the response. A malformed document is answered with
// a fault and the connection kept; a request that cannot be framed (no
// length, too large, not POST) is answered with its HTTP status and the
// connection closed. A request must arrive whole within requestTimeLimit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flrig/methods.h"
#include "rigctld/server.h"

namespace flrig {

inline constexpr std::uint16_t defaultPort = 12345;
inline constexpr std::chrono::seconds requestTimeLimit{10};

class XmlRpcFraming final : public rigctld::Framing {
public:
    void feed(std::string_view bytes) override { bytes_ += bytes; }
    std::optional<rigctld::Parsed> next() override;
    void answered(const rigctld::Answer&) override;
    std::string takeOutput() override;
    bool hasRequests() const override;
    // The bytes of a request not yet whole: none while a whole one waits.
    std::size_t buffered() const override;
    bool wantsInput() const override;
    bool lastWasRefusal() const override { return false; }
    bool finished() const override { return finished_; }

private:
    struct Call {
        MethodCall method;
        std::vector<Reply> replies;
    };
    void respond(const std::string& xml);

    std::string bytes_;
    std::string output_;
    std::optional<Call> call_;
    bool keepAlive_ = true;
    bool finished_ = false;
};

// "[ADDR:]PORT" as the control port takes it; "" is 127.0.0.1:12345.
std::optional<rigctld::Endpoint> parseEndpoint(std::string_view text);
// The Station's listener for flrig's clients at `endpoint`.
rigctld::Listener listener(const rigctld::Endpoint& endpoint);

}  // namespace flrig

// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP requests in, method calls stepped through the Station, responses out.
#include "flrig/framing.h"

#include <memory>

#include "flrig/http.h"
#include "flrig/xmlrpc.h"

namespace flrig {

// Each call is stepped again from its beginning with the replies gathered so far, so next() and
// answered() must alternate: one answer for each line handed out. For rig.set_split with 1, the
// first pass asks "v"; after "VFOA" the second asks "S 1 VFOB"; after "RPRT 0" the third yields a
// value, which is sent.
std::optional<rigctld::Parsed> XmlRpcFraming::next() {
    while (!finished_) {
        if (!call_) {
            HttpCut cut = cutRequest(bytes_);
            if (std::holds_alternative<Incomplete>(cut)) return std::nullopt;
            if (const auto* unservable = std::get_if<Unservable>(&cut)) {
                output_ += errorResponse(*unservable);
                // Where the next request would start is unknown, so whatever is buffered goes too.
                bytes_.clear();
                finished_ = true;
                return std::nullopt;
            }
            auto& request = std::get<HttpRequest>(cut);
            // The request owns a copy of its body, so its bytes can go before the body is parsed;
            // a pipelined call behind it moves to the front.
            bytes_.erase(0, request.length);
            keepAlive_ = request.keepAlive;
            auto parsed = parseCall(request.body);
            if (const auto* error = std::get_if<ParseError>(&parsed)) {
                // No call is set yet, so the loop goes on to the next buffered request, or ends if
                // this one closed the connection.
                respond(fault(notWellFormed, "not a well-formed XML-RPC call: " + error->what));
                continue;
            }
            call_ = Call{std::get<MethodCall>(std::move(parsed)), {}};
        }
        const Step next = step(call_->method, call_->replies);
        if (const auto* ask = std::get_if<Ask>(&next)) return rigctld::parseRequest(ask->line);
        if (const auto* value = std::get_if<Value>(&next)) {
            respond(response(*value));
        } else {
            const auto& failed = std::get<Fault>(next);
            respond(fault(failed.code, call_->method.name + ": " + failed.text));
        }
        call_.reset();
    }
    return std::nullopt;
}

void XmlRpcFraming::answered(const rigctld::Answer& answer) {
    if (call_) call_->replies.push_back(replyOf(answer.text));
}

std::string XmlRpcFraming::takeOutput() { return std::exchange(output_, {}); }

// An unservable request counts as well, since next() still has to write its error response.
bool XmlRpcFraming::hasRequests() const {
    return !finished_ && (call_ || !std::holds_alternative<Incomplete>(cutRequest(bytes_)));
}

std::size_t XmlRpcFraming::buffered() const {
    // A whole request is not an unfinished one: a keep-alive client's next
    // call must not count from its first call's bytes.
    if (bytes_.empty() || !std::holds_alternative<Incomplete>(cutRequest(bytes_))) return 0;
    return bytes_.size();
}

bool XmlRpcFraming::wantsInput() const { return !finished_ && bytes_.size() <= headLimit + bodyLimit; }

void XmlRpcFraming::respond(const std::string& xml) {
    output_ += okResponse(xml, keepAlive_);
    // Requests pipelined behind a closing one are left unserved, because next() stops on this
    // flag.
    if (!keepAlive_) finished_ = true;
}

std::optional<rigctld::Endpoint> parseEndpoint(std::string_view text) {
    if (text.empty()) return rigctld::Endpoint{std::string(rigctld::defaultAddress), defaultPort};
    return rigctld::parseEndpoint(text);
}

rigctld::Listener listener(const rigctld::Endpoint& endpoint) {
    // The factory builds a new framing each time, so buffers and half-stepped calls are not shared
    // between connections.
    return rigctld::Listener{endpoint, [] { return std::make_unique<XmlRpcFraming>(); },
                             std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeLimit), "flrig port"};
}

}  // namespace flrig

// SPDX-License-Identifier: GPL-3.0-or-later
// The network side of the control port: the only code that touches sockets.
//
// One listening TCP socket and up to maxClients connections, all non-blocking
// and waited on with one poll(). Each client's bytes are cut into capped lines
// and handed to the Handler in order; a line the Handler cannot answer yet
// holds that client's later lines until retryWaiting(). A client that sends
// overlong or bad lines without pause, or stops reading its answers, is
// disconnected; the others are not affected. A client that closes its
// sending side has the lines it sent answered, then is dropped; one whose
// connection fails is dropped at once, with the lines it left waiting. The
// Handler admits each connection by its source address as it is accepted:
// one it refuses is closed there, before a byte of it is read. One address
// holds at most half the places; a client that sends no whole line for
// idleLimit is closed; when every place is taken, the longest idle client
// gives way to a new one from loopback. A Server may listen at more than
// one endpoint, each with the Framing its protocol cuts requests by (the
// control port's lines unless given another); each has places of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rigctld/dispatcher.h"
#include "rigctld/reach.h"

namespace rigctld {

inline constexpr std::uint16_t defaultPort = 4532;
inline constexpr std::string_view defaultAddress = "127.0.0.1";
inline constexpr std::size_t maxClients = 16;
inline constexpr std::size_t lineLimit = 256;
// Bad lines (unknown, invalid, overlong) in a row before a client is dropped.
inline constexpr int refusalLimit = 32;
// Unsent answers a client may leave unread before it is dropped.
inline constexpr std::size_t unsentLimit = std::size_t{64} * 1024;
// How long a client may leave a line unfinished before it is dropped, so
// that half-sent lines cannot hold the client places for good.
inline constexpr std::chrono::seconds unfinishedLineLimit{30};
// How long a client may send no whole line before it is closed, so that
// idle connections cannot hold every place (a client holding the carrier
// is kept: the TX limit is its bound).
inline constexpr std::chrono::seconds idleLimit{60};
// How long the listener rests when the process is out of descriptors (or
// the system out of buffers): a connection waiting makes it readable all
// the while, and trying again at once would spin.
inline constexpr std::chrono::milliseconds acceptPause{250};
// The places one source address may hold at most.
inline constexpr std::size_t placesPerAddress = maxClients / 2;

struct Endpoint {
    std::string address{defaultAddress};
    std::uint16_t port = defaultPort;
};
// "[ADDR:]PORT" (ADDR IPv4, or IPv6 in brackets: "[::1]:4532"; PORT
// 1-65535); "" is the default. Nothing for any other text.
std::optional<Endpoint> parseEndpoint(std::string_view text);
// "127.0.0.1:4532", "[::1]:4532".
std::string endpointText(const Endpoint&);
// The endpoint listens on loopback only (127.0.0.0/8 or ::1).
bool onLoopback(const Endpoint&);

using ClientId = std::uint64_t;

class Handler {
public:
    virtual ~Handler() = default;
    // A connection from `source`, just accepted; false refuses it (it is
    // closed at once, unread, and nothing more is said of it).
    virtual bool opened(ClientId, const Address& source) = 0;
    // Nothing: the line waits for a free slot of the radio.
    virtual std::optional<Answer> handle(ClientId, const Parsed&) = 0;
    virtual void closed(ClientId) = 0;
    // The client is closed for having sent no whole line for `idleLimit`
    // (said before closed()).
    virtual void idledOut(ClientId) {}
    // A client that may stay idle (it holds the carrier).
    virtual bool keepsOpen(ClientId) { return false; }
    // No connection can be accepted ("Too many open files"): the listener
    // rests acceptPause and tries again; said once until one is accepted.
    virtual void cannotAccept(const std::string& why) { static_cast<void>(why); }
};

// How one client's bytes become requests and the Handler's answers bytes
// again. The Server asks for the next request only once the one before it
// is answered; what the framing says of its own (a protocol error, an
// answer that needs no radio) it hands out through takeOutput().
class Framing {
public:
    virtual ~Framing() = default;
    virtual void feed(std::string_view bytes) = 0;
    // The next request for the Handler; nothing while none is complete.
    virtual std::optional<Parsed> next() = 0;
    // The Handler's answer to the request next() gave last.
    virtual void answered(const Answer&) = 0;
    // Bytes for the client, taken once.
    virtual std::string takeOutput() = 0;
    // A request is complete or under way: next() has one to give.
    virtual bool hasRequests() const = 0;
    // Bytes held that are not yet a whole request.
    virtual std::size_t buffered() const = 0;
    // More bytes may be read: its buffer has room.
    virtual bool wantsInput() const = 0;
    // Counted as the client's own bad request (a flood of them drops it).
    virtual bool lastWasRefusal() const = 0;
    // The client is to be closed once its output is sent.
    virtual bool finished() const = 0;
};

// One endpoint to listen at and how its clients are framed.
struct Listener {
    Endpoint endpoint;
    // Nothing: the control port's lines.
    std::function<std::unique_ptr<Framing>()> framing;
    // How long a request may stand unfinished before its client is dropped.
    std::chrono::milliseconds unfinishedLimit = unfinishedLineLimit;
    // What the log calls it.
    std::string name = "control port";
};
// The control port's own listener at `endpoint`.
Listener controlPortListener(const Endpoint&);

class Server {
public:
    // Listens at once; throws std::system_error when the address cannot be
    // bound. An IPv6 "::" takes IPv4 clients too (as IPv4-mapped addresses).
    // A client whose line stands unfinished longer than `unfinishedLimit` is
    // dropped.
    Server(const Endpoint&, Handler&, std::chrono::milliseconds unfinishedLimit = unfinishedLineLimit,
           std::chrono::milliseconds idle = idleLimit);
    // Every listener at once, each with maxClients places of its own;
    // throws as above for the first that cannot be bound.
    Server(const std::vector<Listener>&, Handler&, std::chrono::milliseconds idle = idleLimit);
    // Closes every client (Handler::closed for each) and the listener.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port of the first listener, or of the one given.
    std::uint16_t port(std::size_t listener = 0) const;
    // Waits up to `wait` for client traffic, handling what arrives; returns
    // early, true, when one of `wakeFds` (those >= 0) becomes readable or a
    // signal arrives.
    bool serve(std::chrono::milliseconds wait, std::span<const int> wakeFds = {});
    // The next client, after the one served last and round the list, whose
    // oldest line waits for the radio; nothing when none waits.
    std::optional<ClientId> nextWaiting();
    // Hands that client's held lines to the Handler again, in order, until
    // one must wait again.
    void retry(ClientId);
    bool anyWaiting() const;
    std::size_t clientCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rigctld

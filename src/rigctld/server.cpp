// SPDX-License-Identifier: GPL-3.0-or-later
// The sockets of the control port: listener, clients, one poll().
#include "rigctld/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "console/unique_fd.h"

namespace rigctld {
namespace {

// Connections that finish their handshake between two passes of serve() queue in the kernel, up to
// about this many, until accept() takes them.
constexpr int listenBacklog = 2 * static_cast<int>(maxClients);
constexpr std::size_t readChunk = 4096;

// The message takes its reason from errno, so call it while errno still holds the failure.
[[noreturn]] void fail(std::string_view what) {
    throw std::system_error(errno, std::generic_category(), std::string(what));
}

// The current flags are read first and written back with O_NONBLOCK added, so that the others
// survive. The accept and send loops below depend on this mode: they stop at EAGAIN, where a
// blocking socket would hold up every client.
bool makeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Answers go out at once rather than in Nagle's batches.
bool sendAtOnce(int fd) {
    const int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

constexpr int longestPoll = 60'000;  // ms; poll() takes an int

// The clamp comes before the narrowing to int. A wait of 90,000 ms becomes 60,000, and -5 becomes
// 0, because poll() would take a negative timeout as "wait for ever".
int pollTimeout(std::chrono::milliseconds wait) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, longestPoll));
}

// The control port's own framing: capped lines, each parsed on its own.
class LineFraming final : public Framing {
public:
    void feed(std::string_view bytes) override { lines_.feed(bytes); }
    std::optional<Parsed> next() override {
        auto line = lines_.next();
        if (!line) return std::nullopt;
        // An overlong line is never parsed: it turns into a refusal in the plain form and takes
        // its turn among the other requests, so answers keep the order of the lines.
        Parsed parsed = line->overlong ? Parsed{Refusal{Rprt::invalidArgument, {}}} : parseRequest(line->text);
        // Kept until the next request is taken, because work() asks lastWasRefusal() only after
        // the handler has answered, which may be several calls later.
        refused_ = std::holds_alternative<Refusal>(parsed);
        return parsed;
    }
    // A closing answer only sets the flag here. work() takes the output first and marks the client
    // gone afterwards, so the last text still gets its chance to be sent.
    void answered(const Answer& answer) override {
        output_ += answer.text;
        if (answer.close) finished_ = true;
    }
    // Hands the text over and leaves the buffer empty, so nothing is queued twice.
    std::string takeOutput() override { return std::exchange(output_, {}); }
    bool hasRequests() const override { return lines_.hasLines(); }
    std::size_t buffered() const override { return lines_.buffered(); }
    bool wantsInput() const override { return lines_.buffered() <= lineLimit; }
    bool lastWasRefusal() const override { return refused_; }
    bool finished() const override { return finished_; }

private:
    LineSplitter lines_{lineLimit};
    std::string output_;
    bool refused_ = false;
    bool finished_ = false;
};

// One connection. Bytes go from the socket into the framing, come out as requests, and their
// answers collect in `unsent` until the kernel takes them.
struct Client {
    ClientId id;
    // Index into State::listeners; the limits on places and on unfinished input are applied per
    // listener.
    std::size_t listener = 0;
    console::UniqueFd socket;
    std::unique_ptr<Framing> framing;
    std::string unsent;
    bool waiting = false;  // its oldest request waits for the radio
    // The request taken from the framing but not answered yet. It is offered to the handler again
    // on the next work(), before any newer one.
    std::optional<Parsed> held;
    int refusalsInARow = 0;
    // Only a mark: dropGone() does the erasing, so loops over the clients can set it without
    // upsetting their positions.
    bool gone = false;
    // Since when a line has stood unfinished.
    std::optional<std::chrono::steady_clock::time_point> partialSince;
    // When it last sent a whole line (or connected).
    std::chrono::steady_clock::time_point lastLine = std::chrono::steady_clock::now();
    std::optional<Address> source;
    // Its sending side is closed: the lines it sent are answered, then it goes.
    bool sendingEnded = false;
};

// The peer's address as the reach module takes it; nothing for a family
// other than IPv4 and IPv6.
std::optional<Address> sourceOf(const sockaddr_storage& peer) {
    // The address bytes are copied as they stand, in network order. IPv4 fills the first four and
    // leaves the family at its default.
    Address address;
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        std::memcpy(address.bytes.data(), &v4.sin_addr, sizeof v4.sin_addr);
        return address;
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        address.family = Address::Family::v6;
        std::memcpy(address.bytes.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
        return address;
    }
    return std::nullopt;
}

}  // namespace

// Empty text gives the default endpoint, and text without a colon is a port alone with the default
// address. For "[::]:5000" the "]:" is found at index 3, so the address is "::" and the port text
// starts at index 5. Without brackets the part before the last colon must be IPv4, so a bare IPv6
// address is refused.
std::optional<Endpoint> parseEndpoint(std::string_view text) {
    Endpoint endpoint;
    if (text.empty()) return endpoint;
    std::string_view portText = text;
    if (text.starts_with('[')) {
        // An IPv6 address, bracketed so that its colons stand apart from the port's.
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        endpoint.address = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
        const auto address = parseAddress(endpoint.address);
        if (!address || address->family != Address::Family::v6) return std::nullopt;
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        endpoint.address = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
        const auto address = parseAddress(endpoint.address);
        if (!address || address->family != Address::Family::v4) return std::nullopt;
    }
    unsigned value = 0;
    // from_chars stops at the first character that is no digit, so the end is compared too:
    // "5000x" is refused, not read as 5000. A value such as 70000 fits the unsigned and is caught
    // by the range check.
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // Port 0 would listen on a port the kernel picks, which no client knows.
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(value);
    return endpoint;
}

// Puts the brackets back around an address with colons, so that parseEndpoint() can read the
// result again.
std::string endpointText(const Endpoint& endpoint) {
    const bool v6 = endpoint.address.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.address + "]" : endpoint.address) + ":" + std::to_string(endpoint.port);
}

// The framing is left empty, which makes accept() give each client of this listener a LineFraming.
Listener controlPortListener(const Endpoint& endpoint) {
    return Listener{endpoint, {}, unfinishedLineLimit, "control port"};
}

// An address that does not parse counts as not being loopback.
bool onLoopback(const Endpoint& endpoint) {
    const auto address = parseAddress(endpoint.address);
    return address && isLoopback(*address);
}

// A listening socket with the settings it was opened from. Its position in State::listeners is the
// index that clients, port() and accept() use.
struct Bound {
    console::UniqueFd socket;
    Listener listener;
};

// Everything the server's methods share. Clients are held by pointer, so a Client& stays valid
// when the vector grows or others are erased. New ones go at the back with a rising id and erasing
// keeps the order, so the vector is sorted by id, which nextWaiting() relies on.
struct Server::State {
    Handler& handler;
    std::chrono::milliseconds idleLimit;
    std::vector<Bound> listeners;
    std::vector<std::unique_ptr<Client>> clients;
    ClientId nextId = 1;
    ClientId lastServed = 0;
    std::chrono::steady_clock::time_point acceptRestsUntil{};
    bool acceptFailureTold = false;

    State(Handler& h, std::chrono::milliseconds idle) : handler(h), idleLimit(idle) {}

    // The places of one listener a source address holds.
    std::size_t placesOf(const Address& source, std::size_t listener) const {
        // Both sides are unmapped before comparing, so an IPv4 peer counts as the same source
        // whether it arrived as plain IPv4 or mapped into IPv6.
        return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [&](const auto& client) {
            return client->listener == listener && client->source && unmapped(*client->source) == unmapped(source);
        }));
    }

    std::size_t clientsOf(std::size_t listener) const {
        // A client marked gone still counts until dropGone() has erased it.
        return static_cast<std::size_t>(std::count_if(
            clients.begin(), clients.end(), [listener](const auto& client) { return client->listener == listener; }));
    }

    // Every place taken: the longest idle client (not one holding the carrier,
    // nor one whose line waits) gives way to a newcomer from loopback.
    bool makeRoomFor(const Address& source, std::size_t listener) {
        if (clientsOf(listener) < maxClients) return true;
        if (!isLoopback(source)) return false;
        Client* idlest = nullptr;
        for (const auto& client : clients) {
            // The limit is per listener, so only a client of the same listener frees a useful
            // place.
            if (client->listener != listener || client->gone || client->waiting || handler.keepsOpen(client->id)) {
                continue;
            }
            if (!idlest || client->lastLine < idlest->lastLine) idlest = client.get();
        }
        if (!idlest) return false;
        idlest->gone = true;
        // Erasing shifts the positions in `clients`. serve() can bear that because it accepts only
        // after its loop over the clients, which pairs them with poll entries by index.
        dropGone();
        return true;
    }

    // Out of descriptors and the like: the listener is left out of the
    // waits for a while, said once.
    void restAccepting(int error) {
        // poll() would report the same pending connection again at once, so without the pause
        // serve() would spin. The next successful accept clears acceptFailureTold, so a later
        // spell of failures is told again.
        acceptRestsUntil = std::chrono::steady_clock::now() + acceptPause;
        if (acceptFailureTold) return;
        acceptFailureTold = true;
        handler.cannotAccept(std::string("cannot accept a connection: ") + std::strerror(error) +
                             "; trying again every " + std::to_string(acceptPause.count()) + " ms");
    }
    bool accepting() const { return std::chrono::steady_clock::now() >= acceptRestsUntil; }

    // Empties the listener's queue in one go. The order of the checks matters: the address limit
    // and the socket setup come first, then the handler's consent, and only then may an idle
    // client be evicted, so that nobody loses a place to a newcomer who is turned away anyway.
    void accept(std::size_t index) {
        const Bound& bound = listeners[index];
        for (;;) {
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            console::UniqueFd socket(::accept(bound.socket.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength));
            if (socket.get() < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
                // This failure concerns one connection that went away while queued, so the next
                // one is tried.
                if (errno == ECONNABORTED) continue;
                restAccepting(errno);
                return;
            }
            acceptFailureTold = false;
            const auto source = sourceOf(peer);
            // Beyond the limits, or a socket that cannot be set up: closed at once.
            if (!source || placesOf(*source, index) >= placesPerAddress || !makeNonBlocking(socket.get()) ||
                !sendAtOnce(socket.get())) {
                continue;
            }
            // The id is used up even if the newcomer is refused, so no two connections share one.
            const ClientId id = nextId++;
            // Refused: closed here, before a byte of it is read.
            if (!handler.opened(id, *source)) continue;
            if (!makeRoomFor(*source, index)) {
                // The handler has already been told of this id by opened(), so it must hear that
                // it closed.
                handler.closed(id);
                continue;
            }
            auto client = std::make_unique<Client>();
            client->id = id;
            client->listener = index;
            client->source = source;
            client->socket = std::move(socket);
            client->framing = bound.listener.framing ? bound.listener.framing() : std::make_unique<LineFraming>();
            clients.push_back(std::move(client));
        }
    }

    // Sends until nothing is left or the kernel's buffer is full; a remainder goes out when
    // serve() sees POLLOUT. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
    // SIGPIPE that would end the process.
    void flush(Client& client) {
        while (!client.unsent.empty()) {
            const ssize_t sent = ::send(client.socket.get(), client.unsent.data(), client.unsent.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) client.gone = true;
                break;
            }
            // send() may take only part: of 10 bytes with 4 taken, the last 6 stay for the next
            // round.
            client.unsent.erase(0, static_cast<std::size_t>(sent));
        }
        // A peer that asks but does not read its answers would otherwise make this buffer grow
        // without bound.
        if (client.unsent.size() > unsentLimit) client.gone = true;
    }

    // Answers the client's requests in order until one must wait or `budget` runs out.
    void work(Client& client, int budget) {
        Framing& framing = *client.framing;
        while (!client.gone && budget-- > 0) {
            // A request held from an earlier call goes first, which keeps the answers in the order
            // of the requests.
            if (!client.held) {
                client.held = framing.next();
                const std::string own = framing.takeOutput();
                // Only a whole request or output of the framing's own counts as activity; bytes of
                // an unfinished line do not put off the idle limit.
                if (client.held || !own.empty()) client.lastLine = std::chrono::steady_clock::now();
                client.unsent += own;
                if (!client.held) break;
            }
            // No answer means that the request must wait. It stays in `held`, and retry() brings
            // it back here.
            const std::optional<Answer> answer = handler.handle(client.id, *client.held);
            if (!answer) {
                client.waiting = true;
                return;
            }
            // Only the client's own bad requests count: a silent radio's timeouts are no flood.
            client.held.reset();
            client.waiting = false;
            client.refusalsInARow = framing.lastWasRefusal() ? client.refusalsInARow + 1 : 0;
            // The answer to the refusal that crosses the limit is still queued below, and
            // dropGone() tries to send it.
            if (client.refusalsInARow > refusalLimit) client.gone = true;
            framing.answered(*answer);
            client.unsent += framing.takeOutput();
            if (framing.finished()) client.gone = true;
        }
        if (framing.finished()) client.gone = true;
        // When the budget runs out with requests left, the client is marked waiting too. serve()
        // then stops reading from it, and nextWaiting() gives it a turn among the others.
        client.waiting = client.held.has_value() || framing.hasRequests();
        // A half-closed client goes once every request it sent is answered.
        if (client.sendingEnded && !client.waiting) client.gone = true;
    }

    // Reads one chunk per call; anything beyond it stays in the kernel, and the next poll()
    // reports it again.
    void receive(Client& client) {
        std::array<char, readChunk> buffer{};
        const ssize_t count = ::recv(client.socket.get(), buffer.data(), buffer.size(), 0);
        if (count == 0) {
            // Zero bytes means the peer closed only its sending side, so the client stays until
            // work() finds nothing left to answer.
            client.sendingEnded = true;
        } else if (count < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) client.gone = true;
        } else {
            client.framing->feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        }
        if (client.framing->buffered() == 0) {
            client.partialSince.reset();
        } else if (!client.partialSince) {
            // Set when unfinished input first appears and not moved by later bytes, so sending one
            // byte at a time does not extend the limit.
            client.partialSince = std::chrono::steady_clock::now();
        }
    }

    void dropGone() {
        for (auto it = clients.begin(); it != clients.end();) {
            if ((*it)->gone) {
                // The id is copied because erase() destroys the client. The flush before it is the
                // last attempt to send; what the kernel does not take at once is lost. The handler
                // hears of the close when the client is already out of the list.
                const ClientId id = (*it)->id;
                flush(**it);
                it = clients.erase(it);
                handler.closed(id);
            } else {
                ++it;
            }
        }
    }
};

namespace {

console::UniqueFd listenAt(const Endpoint& endpoint) {
    const bool v6 = endpoint.address.find(':') != std::string::npos;
    console::UniqueFd listener(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) fail("socket");
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    const int one = 1;
    if (setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) fail("setsockopt(SO_REUSEADDR)");
    sockaddr_storage address{};
    socklen_t length = 0;
    bool parsed = false;
    if (v6) {
        // IPv4 clients too on "::", whatever the system's default.
        const int zero = 0;
        if (setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) < 0) {
            fail("setsockopt(IPV6_V6ONLY)");
        }
        auto& v6Address = reinterpret_cast<sockaddr_in6&>(address);
        v6Address.sin6_family = AF_INET6;
        v6Address.sin6_port = htons(endpoint.port);
        parsed = inet_pton(AF_INET6, endpoint.address.c_str(), &v6Address.sin6_addr) == 1;
        length = sizeof v6Address;
    } else {
        auto& v4Address = reinterpret_cast<sockaddr_in&>(address);
        v4Address.sin_family = AF_INET;
        v4Address.sin_port = htons(endpoint.port);
        parsed = inet_pton(AF_INET, endpoint.address.c_str(), &v4Address.sin_addr) == 1;
        length = sizeof v4Address;
    }
    if (!parsed) {
        // inet_pton() leaves errno alone for malformed text, so fail() needs a reason set here.
        errno = EINVAL;
        fail("bad address " + endpoint.address);
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) < 0) {
        fail("cannot listen at " + endpointText(endpoint));
    }
    if (::listen(listener.get(), listenBacklog) < 0) fail("listen");
    if (!makeNonBlocking(listener.get())) fail("fcntl(O_NONBLOCK)");
    return listener;
}

}  // namespace

Server::Server(const Endpoint& endpoint, Handler& handler, std::chrono::milliseconds unfinishedLimit,
               std::chrono::milliseconds idle)
    : Server(std::vector<Listener>{Listener{endpoint, {}, unfinishedLimit, "control port"}}, handler, idle) {}

Server::Server(const std::vector<Listener>& listeners, Handler& handler, std::chrono::milliseconds idle)
    : state_(std::make_unique<State>(handler, idle)) {
    // The order given becomes the listener index. If one cannot be opened, the exception leaves
    // the constructor and the sockets opened before it close along with state_.
    for (const Listener& listener : listeners) state_->listeners.push_back({listenAt(listener.endpoint), listener});
}

Server::~Server() {
    // Each client gets a last flush and the handler a closed() for it, so the handler must outlive
    // the server.
    for (auto& client : state_->clients) client->gone = true;
    state_->dropGone();
}

// Asks the kernel rather than the endpoint, so the answer is right even for an endpoint with port
// 0. An unknown listener index throws std::out_of_range.
std::uint16_t Server::port(std::size_t listener) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(state_->listeners.at(listener).socket.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        fail("getsockname");
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// One pass: wait, serve the clients, accept newcomers, drop the gone. `watched` holds the
// listeners, then the clients, then the wake descriptors, and results are matched by position.
// True means that a wake descriptor is ready or a signal interrupted the wait.
bool Server::serve(std::chrono::milliseconds wait, std::span<const int> wakeFds) {
    State& state = *state_;
    std::vector<pollfd> watched;
    for (const Bound& bound : state.listeners) {
        // A resting listener keeps its entry with no events asked, so that the positions still
        // match.
        watched.push_back({bound.socket.get(), static_cast<short>(state.accepting() ? POLLIN : 0), 0});
    }
    const std::size_t firstClient = watched.size();
    for (const auto& client : state.clients) {
        short events = 0;
        // A client whose line waits for the radio is not read further:
        // its bytes stay in the kernel until the line is answered.
        if (!client->sendingEnded && !client->waiting && client->framing->wantsInput()) events |= POLLIN;
        // A waiting client is not read, but its going is seen (a half-closed
        // one has gone already, and waits for its answers).
        if (client->waiting && !client->sendingEnded) events |= POLLRDHUP;
        if (!client->unsent.empty()) events |= POLLOUT;
        watched.push_back({client->socket.get(), events, 0});
    }
    const std::size_t wakeIndex = watched.size();
    for (const int wakeFd : wakeFds) {
        if (wakeFd >= 0) watched.push_back({wakeFd, POLLIN, 0});
    }
    const int ready = ::poll(watched.data(), watched.size(), pollTimeout(wait));
    if (ready < 0) {
        if (errno == EINTR) return true;
        fail("poll(clients)");
    }
    const std::size_t known = state.clients.size();
    for (std::size_t i = 0; i < known; ++i) {
        Client& client = *state.clients[i];
        const short revents = watched[firstClient + i].revents;
        const auto now = std::chrono::steady_clock::now();
        if (client.partialSince &&
            now - *client.partialSince > state.listeners[client.listener].listener.unfinishedLimit) {
            client.gone = true;
        }
        // A waiting client is not idle, since the delay is not its own.
        if (!client.gone && !client.waiting && now - client.lastLine > state.idleLimit &&
            !state.handler.keepsOpen(client.id)) {
            state.handler.idledOut(client.id);
            client.gone = true;
        }
        if (revents & (POLLERR | POLLHUP)) {
            client.gone = true;
        } else if (revents & POLLRDHUP) {
            // Its sending side closed: what it sent is still answered.
            if (revents & POLLIN) state.receive(client);
            // Also stops the next pass from asking for POLLRDHUP, which would stay set and make
            // every poll() return at once.
            client.sendingEnded = true;
        } else if (revents & POLLIN) {
            state.receive(client);
        }
        // Runs even when the socket had no event, so a half-closed client with nothing left to
        // answer is noticed. lineLimit serves here as a number of requests, not bytes.
        if (!client.gone && !client.waiting) state.work(client, static_cast<int>(lineLimit));
        state.flush(client);
    }
    for (std::size_t i = 0; i < firstClient; ++i) {
        if (watched[i].revents & POLLIN) state.accept(i);
    }
    state.dropGone();
    return std::any_of(watched.begin() + static_cast<std::ptrdiff_t>(wakeIndex), watched.end(),
                       [](const pollfd& wake) { return (wake.revents & (POLLIN | POLLHUP | POLLERR)) != 0; });
}

std::optional<ClientId> Server::nextWaiting() {
    // Takes turns by id. With 3, 5 and 8 waiting and 5 served last, 8 is next; after 8 no higher
    // id waits, so it starts again at 3. Only retry() moves the turn on, so asking twice gives the
    // same id.
    const auto& clients = state_->clients;
    const Client* first = nullptr;
    for (const auto& client : clients) {
        if (!client->waiting || client->gone) continue;
        if (client->id > state_->lastServed) return client->id;
        if (!first) first = client.get();
    }
    if (first) return first->id;
    return std::nullopt;
}

void Server::retry(ClientId id) {
    state_->lastServed = id;
    for (auto& client : state_->clients) {
        if (client->id != id) continue;
        state_->work(*client, static_cast<int>(lineLimit));
        state_->flush(*client);
    }
    // Left until after the loop, because it erases from the vector being walked.
    state_->dropGone();
}

bool Server::anyWaiting() const {
    for (const auto& client : state_->clients) {
        if (client->waiting) return true;
    }
    return false;
}

std::size_t Server::clientCount() const { return state_->clients.size(); }

}  // namespace rigctld

// The control port inside the program: the server, the clients' sessions and
// the slots in which their work reaches the radio.
//
// A Station holds the radio's port open for the whole run and serves clients
// whenever the program waits for the keyboard (ServingTerminal) and between
// two exchanges of a screen (the link's hook). Reads are answered from the
// newest status a screen read while it is fresh; writes and own exchanges run
// only while no screen's exchange is under way. Ending the Station (for any
// reason) puts a transmitter a client keyed back on receive.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "radio/link.h"
#include "rigctld/dispatcher.h"
#include "rigctld/server.h"

namespace rigctld {

// A newest status older than this (a little over one live display cycle of
// four radio::pollPause) is read afresh.
inline constexpr std::chrono::milliseconds freshFor{1500};
// The longest wait for the end of a reply in an exchange of a client's: as
// long as the live display waits for one, plus the link delay.
inline constexpr std::chrono::milliseconds replyWaitLimit = radio::pollPause;

class Station final : public Handler, public Radio {
public:
    // Listens at once; throws std::system_error when it cannot.
    Station(console::Console&, radio::RadioLink&, const Endpoint&);
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    std::uint16_t port() const { return server_->port(); }
    // One wait of the keyboard: serves clients for up to `wait`; true as soon
    // as `inputFd` has input (or a signal cut the wait short).
    bool serveWhileWaiting(std::chrono::milliseconds wait, int inputFd);
    bool serving() const { return busy_; }

    // Handler
    void opened(ClientId) override;
    std::optional<Answer> handle(ClientId, const Parsed&) override;
    void closed(ClientId) override;
    // Radio
    std::optional<std::string> recentReply(std::string_view command) override;
    bool free() override;
    std::string exchange(std::string_view command) override;
    void send(std::string_view command) override;
    void unkeyLater() noexcept override;

private:
    void betweenExchanges();
    void unkeyIfDue();

    console::Console& console_;
    radio::RadioLink& link_;
    std::map<ClientId, Session> sessions_;
    std::unique_ptr<Server> server_;
    bool busy_ = false;  // a client's work is talking to the radio
    bool ending_ = false;
    bool unkeyDue_ = false;
    std::optional<console::Terminal::Clock::time_point> lastWrite_;
};

// The terminal under the Console with the Station's clients served during
// every wait for input.
class ServingTerminal final : public console::Terminal {
public:
    ServingTerminal(console::Terminal& inner, int inputFd) : inner_(inner), inputFd_(inputFd) {}
    // Serving starts with a Station and stops with nullptr.
    void attach(Station* station) { station_ = station; }

    void present(const console::Screen& screen) override { inner_.present(screen); }
    std::string readInput(std::chrono::milliseconds atMost) override;
    Clock::time_point now() override { return inner_.now(); }

private:
    console::Terminal& inner_;
    int inputFd_;
    Station* station_ = nullptr;
};

}  // namespace rigctld

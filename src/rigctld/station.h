// SPDX-License-Identifier: GPL-3.0-or-later
// The control port inside the program: the server, the clients' sessions and
// the turns in which their commands reach the radio.
//
// A Station is the Scheduler's guest: it holds the radio's port open for the
// whole run, reads clients whenever the program waits (ServingTerminal), and
// runs one client command per turn the Scheduler gives, taking the waiting
// clients in turn. Reads are answered from the radio's state model while it
// is fresh. No command reaches the radio before it has identified. The
// transmitter belongs to the clients that keyed it: it goes back to receive
// when the last of them unkeys or goes, when a key-down outlasts the limit,
// at a failure (before its report) and when the Station ends. Who may
// connect, and who only read, is the Reach of its options: it is written to
// the trace and the log when the Station starts, and a refused client is
// logged once a minute per address. It may listen at more than one endpoint
// (the control port, the flrig port), each framing its clients' requests its
// own way; their clients are served alike, and see each other's changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "radio/radio_state.h"
#include "radio/scheduler.h"
#include "rigctld/dispatcher.h"
#include "rigctld/reach.h"
#include "rigctld/server.h"

namespace rigctld {

// A reading of the model older than this (a little over one live display
// cycle of four radio::pollPause) is read afresh.
inline constexpr std::chrono::milliseconds freshFor{1500};
// The longest key-down by default (--tx-limit); zero: no limit.
inline constexpr std::chrono::seconds defaultTxLimit{300};

struct StationOptions {
    std::chrono::seconds txLimit = defaultTxLimit;
    // Where the Station tells what it did on its own (a key-down cut short),
    // where it listens and for whom (at its start), and the clients it
    // refused. The trace, when one is kept, gets the same lines.
    std::function<void(const std::string&)> log;
    // --allow and --read-only.
    Reach reach;
    // --vfo-mode: each client starts in Hamlib's VFO mode (\chk_vfo 1).
    bool vfoMode = false;
};

class Station final : public Handler, public RadioAccess, public radio::Guest {
public:
    // Listens at once and attaches to the scheduler; throws
    // std::system_error when it cannot listen.
    Station(console::Console&, radio::Scheduler&, const Endpoint&, StationOptions = {});
    // The same at every listener (the control port, the flrig port), their
    // clients served alike.
    Station(console::Console&, radio::Scheduler&, const std::vector<Listener>&, StationOptions = {});
    // Every client goes; a keyed transmitter is put back on receive.
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    std::uint16_t port(std::size_t listener = 0) const { return server_->port(listener); }
    // One wait of the keyboard: serves clients for up to `wait`, giving
    // turns while no exchange is under way; true as soon as `inputFd` has
    // input (or a signal cut the wait short).
    bool serveWhileWaiting(std::chrono::milliseconds wait, int inputFd);
    // How old a reading of the model may be and still answer a read:
    // freshFor unless told (a service whose radio pushes its changes trusts
    // it longer).
    void trustModelFor(std::chrono::milliseconds age) { freshFor_ = age; }
    // A turn is under way: the terminal's waits do not serve clients meanwhile.
    bool serving() const { return scheduler_.inTurn(); }
    // Where each client's coming and going is told from now on (a
    // service's log); none by default.
    void tellClients(std::function<void(const std::string&)> tell) { tellClients_ = std::move(tell); }
    // While the radio's line is closed (a service between links): the lines
    // clients left waiting for the radio are answered at once, with the
    // error a request gets while the radio is not ready. A due release waits
    // for the line.
    void answerWhileClosed();
    // The radio's link was lost: every claim on the carrier ends (its
    // holders get an error at their next PTT request), and "RX;" goes out
    // first once the radio has identified again.
    void linkLost();

    // Handler
    bool opened(ClientId, const Address& source) override;
    std::optional<Answer> handle(ClientId, const Parsed&) override;
    void closed(ClientId) override;
    void idledOut(ClientId) override;
    void cannotAccept(const std::string& why) override { say("control port: " + why); }
    bool keepsOpen(ClientId) override;
    // RadioAccess
    bool ready() override;
    bool receiverOnly() override;
    std::optional<radio::StatusView> knownStatus() override;
    std::optional<std::int64_t> knownVfo(radio::Selection) override;
    bool transmitting() override;
    std::optional<char> knownMode(radio::Selection) override;
    bool free() override;
    std::string exchange(std::string_view command) override;
    Confirmed write(std::string_view command) override;
    radio::RadioState& model() override { return scheduler_.state(); }
    void claim() override;
    void unclaim(bool unkeyWhenLast) noexcept override;
    int claims() const override { return claims_; }
    // radio::Guest
    bool wantsTurn() override;
    void takeTurn() override;

private:
    void endOverlongKeyDowns();
    void say(const std::string& text);
    void releaseNow() noexcept;
    // Receive is due and not tried within the last second.
    bool unkeyNow();
    // A chosen VFO is due on the radio: its client went or fell silent.
    std::optional<radio::Selection> choiceDue();

    radio::Scheduler& scheduler_;
    StationOptions options_;
    std::function<void(const std::string&)> tellClients_;
    std::map<ClientId, Session> sessions_;
    RefusalLog refusals_;
    std::unique_ptr<Server> server_;
    int claims_ = 0;
    std::chrono::milliseconds freshFor_ = freshFor;
    bool unkeyDue_ = false;
    // When receive was last tried and not shown: it is tried again once a
    // second, with the clients' turns between.
    std::optional<console::Terminal::Clock::time_point> unkeyTried_;
    // A VFO a client chose and left unswitched when it went (Session::chosen).
    std::optional<radio::Selection> choiceLeft_;
    bool ending_ = false;
    // The client whose command the current turn is for, and whether that
    // command has used the line yet.
    std::optional<ClientId> turnFor_;
    bool turnUsed_ = false;
    bool lineAllowed_ = false;
    bool lineUsed_ = false;
    // Last, so it goes first: a failure puts a keyed transmitter on receive
    // before its report waits for a key.
    console::Console::FailureGuard releaseOnFailure_;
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

// SPDX-License-Identifier: GPL-3.0-or-later
// The Station: the clients' commands in the turns the Scheduler gives.
#include "rigctld/station.h"

#include <array>
#include <utility>

#include "console/signals.h"
#include "radio/protocol.h"
#include "radio/radio_model.h"
#include "radio/read_back.h"

namespace rigctld {
namespace {

// In a wait outside the screens' exchanges (the menu, a key), turns run one
// after another up to this many before the keyboard is looked at again.
constexpr int turnsWhileIdle = 64;
// How often a receive the radio did not show is sent again.
constexpr std::chrono::seconds unkeyRetryEvery{1};

// A write is taken only when the radio's own read-back shows its value.
Confirmed confirmation(std::string_view write, std::string_view replies) {
    switch (radio::proofOf(write, replies)) {
    case radio::Proof::shown: return Confirmed::taken;
    case radio::Proof::refused: return Confirmed::refused;
    case radio::Proof::notShown:
    case radio::Proof::unanswered: break;
    }
    return Confirmed::unanswered;
}

// Where the port listens, for the log: a wildcard address said in words.
std::string listeningText(const Endpoint& endpoint) {
    std::string text = endpointText(endpoint);
    if (endpoint.address == "0.0.0.0") text += " (every IPv4 address of this machine)";
    if (endpoint.address == "::") text += " (every address of this machine)";
    return text;
}

}  // namespace

Station::Station(console::Console& console, radio::Scheduler& scheduler, const Endpoint& endpoint,
                 StationOptions options)
    : Station(console, scheduler, std::vector<Listener>{controlPortListener(endpoint)}, std::move(options)) {}

Station::Station(console::Console& console, radio::Scheduler& scheduler, const std::vector<Listener>& listeners,
                 StationOptions options)
    : scheduler_(scheduler),
      options_(std::move(options)),
      server_(std::make_unique<Server>(listeners, *this)),
      releaseOnFailure_(console, [this] {
          if (claims_ > 0 || unkeyDue_) releaseNow();
      }) {
    scheduler_.attach(this);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        // The port the kernel chose, when 0 asked it to.
        say(listeners[i].name + ": listening at " +
            listeningText(Endpoint{listeners[i].endpoint.address, server_->port(i)}) + "; " +
            options_.reach.describe());
    }
}

Station::~Station() {
    ending_ = true;
    server_.reset();  // every session ends; the last claim's end unkeys at once
    if (unkeyDue_) releaseNow();
    scheduler_.attach(nullptr);
}

bool Station::serveWhileWaiting(std::chrono::milliseconds wait, int inputFd) {
    // Turns only inside the wait's own time: a look at the keyboard that does
    // not wait (the live display's, after each cycle) must not become a run
    // of client commands that stretches the cycle.
    const auto until = scheduler_.now() + wait;
    for (int turns = 0; turns < turnsWhileIdle && scheduler_.now() < until && scheduler_.offerTurn(); ++turns) {
    }
    // The signal wake-up too: a signal landing just before the poll ends it.
    const std::array<int, 2> wakeFds{inputFd, console::signalWakeDescriptor()};
    return server_->serve(wait, wakeFds);
}

void Station::answerWhileClosed() {
    if (scheduler_.lineOpen()) return;
    // Each retry answers all of a client's lines: none waits while not ready.
    for (std::size_t turns = 0; turns < maxClients; ++turns) {
        const std::optional<ClientId> waiting = server_->nextWaiting();
        if (!waiting) return;
        server_->retry(*waiting);
    }
}

void Station::linkLost() {
    for (auto& [id, session] : sessions_) {
        if (!session.keyed) continue;
        session.keyed->giveBack();
        session.keyed.reset();
        session.keyedSince.reset();
        session.keyLost = true;
    }
    claims_ = 0;
    unkeyDue_ = true;
}

bool Station::opened(ClientId id, const Address& source) {
    const Access access = options_.reach.of(source);
    if (access == Access::refused) {
        if (refusals_.shouldSay(source, scheduler_.now())) {
            say("control port: refused a client from " + addressText(unmapped(source)) +
                ", which --allow and --read-only do not name (said once a minute per address)");
        }
        return false;
    }
    Session& session = sessions_.try_emplace(id).first->second;
    session.readOnly = access == Access::readOnly;
    session.vfoMode = options_.vfoMode;
    if (tellClients_) tellClients_("client " + std::to_string(id) + " connected");
    return true;
}

std::optional<Answer> Station::handle(ClientId id, const Parsed& parsed) {
    Session& session = sessions_[id];
    if (session.keyTimedOut && std::holds_alternative<Request>(parsed)) {
        session.keyTimedOut = false;
        return Answer{"RPRT " + std::to_string(static_cast<int>(Rprt::rejected)) + "\n"};
    }
    lineAllowed_ = scheduler_.inTurn() && turnFor_ == id && !turnUsed_;
    lineUsed_ = false;
    std::optional<Answer> answered = answer(parsed, session, *this);
    if (lineAllowed_ && lineUsed_) turnUsed_ = true;
    lineAllowed_ = false;
    if (session.keyed && !session.keyedSince) session.keyedSince = scheduler_.now();
    return answered;
}

void Station::closed(ClientId id) {
    if (const auto session = sessions_.find(id); session != sessions_.end() && session->second.chosen) {
        choiceLeft_ = session->second.chosen;
    }
    sessions_.erase(id);
    if (tellClients_ && !ending_) tellClients_("client " + std::to_string(id) + " gone");
}

void Station::idledOut(ClientId id) {
    say("control port: client " + std::to_string(id) + " sent nothing for " + std::to_string(idleLimit.count()) +
        " s: closed");
}

bool Station::keepsOpen(ClientId id) {
    const auto session = sessions_.find(id);
    return session != sessions_.end() && session->second.keyed.has_value();
}

bool Station::ready() { return scheduler_.identified() && scheduler_.lineOpen(); }

bool Station::receiverOnly() { return radio::receivesOnly(scheduler_.identity()); }

std::optional<radio::StatusView> Station::knownStatus() {
    // A due RX; makes the status's transmit flag wrong, a due switch its VFO.
    if (unkeyDue_ || choiceLeft_) return std::nullopt;
    return scheduler_.state().status(scheduler_.now(), freshFor_);
}

std::optional<std::int64_t> Station::knownVfo(radio::Selection which) {
    return scheduler_.state().vfo(which, scheduler_.now(), freshFor_);
}

bool Station::transmitting() {
    if (claims_ > 0 || unkeyDue_ || scheduler_.possiblyKeyed()) return true;
    const auto status = scheduler_.state().status(scheduler_.now(), freshFor_);
    return status && status->transmitting;
}

std::optional<char> Station::knownMode(radio::Selection which) {
    return scheduler_.state().modeOf(which, scheduler_.now(), freshFor_);
}

bool Station::free() { return lineAllowed_ && !ending_ && scheduler_.lineOpen(); }

std::string Station::exchange(std::string_view command) {
    lineUsed_ = true;
    return scheduler_.ask(command);
}

Confirmed Station::write(std::string_view command) {
    lineUsed_ = true;
    const Confirmed confirmed = confirmation(command, scheduler_.writeAndConfirm(command));
    // A write the radio did not show may or may not have taken.
    if (confirmed == Confirmed::unanswered) scheduler_.state().forget();
    // Receive is tried again at the next turn until the radio takes it.
    if (command == radio::command::receive && confirmed != Confirmed::taken && claims_ == 0) unkeyDue_ = true;
    return confirmed;
}

void Station::claim() { ++claims_; }

void Station::unclaim(bool unkeyWhenLast) noexcept {
    if (claims_ > 0) --claims_;
    if (claims_ > 0 || !unkeyWhenLast) return;
    if (ending_) {
        releaseNow();
    } else {
        unkeyDue_ = true;
    }
}

void Station::releaseNow() noexcept {
    unkeyDue_ = false;
    scheduler_.sendUrgently(radio::command::receive);
}

bool Station::unkeyNow() { return unkeyDue_ && (!unkeyTried_ || scheduler_.now() - *unkeyTried_ >= unkeyRetryEvery); }

std::optional<radio::Selection> Station::choiceDue() {
    if (choiceLeft_) return choiceLeft_;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, session] : sessions_) {
        if (session.chosen && session.chosenAt && now - *session.chosenAt >= choiceSettles) return session.chosen;
    }
    return std::nullopt;
}

bool Station::wantsTurn() {
    endOverlongKeyDowns();
    // A look at the sockets first: a client that has gone since takes no turn.
    server_->serve(std::chrono::milliseconds::zero());
    return unkeyNow() || server_->anyWaiting() || (!ending_ && choiceDue());
}

void Station::takeTurn() {
    if (unkeyNow()) {
        // Putting the radio back on receive comes before any client; a radio
        // too slow to show it is asked again after the clients had turns.
        lineAllowed_ = true;
        const Confirmed confirmed = write(radio::command::receive);
        lineAllowed_ = false;
        if (confirmed == Confirmed::taken) {
            unkeyDue_ = false;
            unkeyTried_.reset();
            scheduler_.state().transmitSet(false);
        } else {
            unkeyTried_ = scheduler_.now();
        }
        return;
    }
    if (const auto due = choiceDue(); due && (choiceLeft_ || !server_->anyWaiting())) {
        // The client that chose went or fell silent: the radio follows it
        // now (not while the carrier is up).
        lineAllowed_ = true;
        switchTo(*due, *this);
        lineAllowed_ = false;
        choiceLeft_.reset();
        const auto now = std::chrono::steady_clock::now();
        for (auto& [id, session] : sessions_) {
            if (session.chosen == due && session.chosenAt && now - *session.chosenAt >= choiceSettles) {
                session.chosen.reset();
            }
        }
        return;
    }
    turnFor_ = server_->nextWaiting();
    if (!turnFor_) return;
    turnUsed_ = false;
    server_->retry(*turnFor_);
    turnFor_.reset();
}

void Station::endOverlongKeyDowns() {
    if (options_.txLimit <= std::chrono::seconds::zero()) return;
    const auto now = scheduler_.now();
    for (auto& [id, session] : sessions_) {
        if (!session.keyed || !session.keyedSince || now - *session.keyedSince <= options_.txLimit) continue;
        session.keyed.reset();
        session.keyedSince.reset();
        session.keyTimedOut = true;
        const std::string said = "control port: client " + std::to_string(id) +
                                 " kept the transmitter keyed for over " + std::to_string(options_.txLimit.count()) +
                                 " s: released";
        say(said);
    }
}

void Station::say(const std::string& text) {
    scheduler_.note(text);
    if (options_.log) options_.log(text);
}

std::string ServingTerminal::readInput(std::chrono::milliseconds atMost) {
    if (!station_ || station_->serving()) return inner_.readInput(atMost);
    const auto deadline = inner_.now() + atMost;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - inner_.now());
        if (station_->serveWhileWaiting(std::max(left, std::chrono::milliseconds{0}), inputFd_)) break;
        if (inner_.now() >= deadline) break;
    }
    return inner_.readInput(std::chrono::milliseconds{0});
}

}  // namespace rigctld

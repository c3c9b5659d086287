// The Station: the clients' work fitted between the screens' exchanges.
#include "rigctld/station.h"

#include <array>
#include <utility>

#include "console/signals.h"

namespace rigctld {
namespace {

constexpr std::string_view receiveCommand = "RX;";
constexpr std::chrono::milliseconds setPause = 5 * radio::pauseStep;
// Client lines run at one slot between two screen exchanges, per client.
constexpr int linesPerSlot = 4;
// In the menu, everything a client has sent runs at once.
constexpr int linesWhileIdle = 64;

// Marks the Station busy for one piece of radio work.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
};

}  // namespace

Station::Station(console::Console& console, radio::RadioLink& link, const Endpoint& endpoint)
    : console_(console), link_(link), server_(std::make_unique<Server>(endpoint, *this)) {
    link_.holdOpen(true);
    link_.setBetweenExchanges([this] { betweenExchanges(); });
}

Station::~Station() {
    ending_ = true;
    link_.setBetweenExchanges({});
    server_.reset();  // every session ends; a keyed transmitter unkeys at once
    if (unkeyDue_) link_.sendUrgently(receiveCommand);
}

bool Station::serveWhileWaiting(std::chrono::milliseconds wait, int inputFd) {
    if (free()) {
        unkeyIfDue();
        server_->retryWaiting(linesWhileIdle);
    }
    // The signal wake-up too: a signal landing just before the poll ends it.
    const std::array<int, 2> wakeFds{inputFd, console::signalWakeDescriptor()};
    const bool input = server_->serve(wait, wakeFds);
    if (free()) {
        unkeyIfDue();
        server_->retryWaiting(linesWhileIdle);
    }
    return input;
}

void Station::betweenExchanges() {
    if (busy_) return;
    unkeyIfDue();
    server_->retryWaiting(linesPerSlot);
}

void Station::unkeyIfDue() {
    if (!unkeyDue_ || !link_.isOpen()) return;
    unkeyDue_ = false;
    send(receiveCommand);
}

void Station::opened(ClientId id) { sessions_.try_emplace(id); }

std::optional<Answer> Station::handle(ClientId id, const Parsed& parsed) {
    return answer(parsed, sessions_[id], *this);
}

void Station::closed(ClientId id) { sessions_.erase(id); }

std::optional<std::string> Station::recentReply(std::string_view command) {
    const auto reading = link_.newestReply(command.substr(0, 2));
    if (!reading || unkeyDue_) return std::nullopt;  // a due RX; makes older status wrong
    if (lastWrite_ && reading->at <= *lastWrite_) return std::nullopt;
    if (console_.now() - reading->at > freshFor) return std::nullopt;
    return reading->reply;
}

bool Station::free() { return !busy_ && !ending_ && link_.isOpen() && !link_.inExchange(); }

std::string Station::exchange(std::string_view command) {
    const BusyScope scope(busy_);
    // What a refused set left ("?;") is dropped first; a client waits no
    // longer than the radio takes to end its reply.
    return link_.ask(command, replyWaitLimit);
}

void Station::send(std::string_view command) {
    const BusyScope scope(busy_);
    link_.sendLine(command);
    // A set has no reply; the short pause lets the radio take it before the next command.
    link_.pauseLoop(setPause);
    lastWrite_ = console_.now();
}

void Station::unkeyLater() noexcept {
    if (ending_) {
        link_.sendUrgently(receiveCommand);
    } else {
        unkeyDue_ = true;
    }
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

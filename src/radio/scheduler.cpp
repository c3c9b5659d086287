// SPDX-License-Identifier: GPL-3.0-or-later
// The Scheduler: the screens' exchanges with the clients' turns in their
// idle rests.
#include "radio/scheduler.h"

#include <algorithm>
#include <utility>

#include "radio/protocol.h"
#include "radio/read_back.h"

namespace radio {
namespace {

// Marks a span of the Scheduler's work; ends it on every way out.
class Flag {
public:
    explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
    ~Flag() { flag_ = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& flag_;
};

}  // namespace

Scheduler::Scheduler(console::Console& console, RadioLink& link, RadioState& state)
    : console_(console), link_(link), state_(state) {}

void Scheduler::openLink(const LineSettings& settings) {
    if (guest_ && link_.isOpen()) return;
    link_.openLink(settings);
    identity_.reset();
}

void Scheduler::closeLink() {
    if (guest_) return;
    link_.closeLink();
    identity_.reset();
}

std::string Scheduler::readPending() { return link_.readPending(); }

void Scheduler::sendLine(std::string_view text) {
    // No client speaks to a device before it has answered as the radio.
    const bool between = link_.pacing() == Pacing::reply;
    if (guest_ && identified() && (turnOwed_ || between) && guest_->wantsTurn()) turn();
    {
        // A reply-paced write waits for its confirmation: no turn inside it.
        const Flag exchanging(inExchange_);
        link_.sendLine(text);
    }
    state_.forget();
}

std::string Scheduler::exchange(std::string_view command, std::chrono::milliseconds pause,
                                const std::function<void()>& onSent) {
    if (guest_) return sharedExchange(command, pause, onSent);
    std::string reply = link_.exchange(command, pause, onSent);
    observe(command, reply);
    return reply;
}

std::string Scheduler::sharedExchange(std::string_view command, std::chrono::milliseconds pause,
                                      const std::function<void()>& onSent) {
    if (link_.pacing() == Pacing::reply) {
        // No idle rest to share: the turn goes between the exchanges.
        if (identified() && guest_->wantsTurn()) turn();
        const Flag exchanging(inExchange_);
        std::string reply = link_.exchange(command, pause, onSent);
        observe(command, reply);
        return reply;
    }
    if (turnOwed_ && identified() && guest_->wantsTurn()) turn();
    turnOwed_ = false;
    const Flag exchanging(inExchange_);
    const auto pauseEnd = console_.now() + pause;
    link_.startExchange(command);
    if (onSent) onSent();
    std::optional<std::string> answered;
    bool turned = false;
    for (auto left = pauseEnd - console_.now(); left > std::chrono::milliseconds::zero();
         left = pauseEnd - console_.now()) {
        console_.pause(std::min(pauseSlice, std::chrono::ceil<std::chrono::milliseconds>(left)));
        if (!identified() || pauseEnd - console_.now() < turnRoom || !guest_->wantsTurn()) continue;
        if (!answered) {
            if (!link_.replyEnded()) continue;
            // The reply is in: the rest of the pause is idle, the clients'.
            answered = link_.finishExchange(std::chrono::milliseconds::zero());
            observe(command, *answered);
        }
        // One command a turn, turns while the rest has room for one more;
        // the Guest takes its waiting clients in turn.
        turned = true;
        turn();
    }
    // A command that found no room waits at most until the next exchange
    // goes out, at the cost of that one turn's length to the cycle.
    if (!turned && guest_->wantsTurn()) turnOwed_ = true;
    // A reply taken in before the turn was fed to the model then: feeding it
    // again would undo what the turn's confirmed write changed.
    if (answered) return std::move(*answered);
    std::string reply = link_.finishExchange(link_.linkDelay());
    observe(command, reply);
    return reply;
}

bool Scheduler::offerTurn() {
    if (!guest_ || inExchange_ || inTurn_ || !identified() || !link_.isOpen() || !guest_->wantsTurn()) return false;
    turn();
    return true;
}

void Scheduler::turn() {
    const Flag turning(inTurn_);
    turnOwed_ = false;
    guest_->takeTurn();
}

std::string Scheduler::ask(std::string_view query) {
    std::string reply = link_.ask(query, guestReplyLimit);
    observe(query, reply);
    return reply;
}

void Scheduler::followPushes() {
    followingPushes_ = true;
    link_.onPush([this](std::string_view status) {
        lastPush_ = console_.now();
        state_.observe(command::status, status, *lastPush_);
    });
}

std::string Scheduler::writeAndConfirm(std::string_view write) {
    // A radio that pushes sends its status after the write, unless the
    // read-back asks for that status itself.
    if (readBackQuery(write) != command::status) lastWrite_ = console_.now();
    std::string reply = link_.writeAndConfirm(write, guestReplyLimit);
    observe(readBackQuery(write), reply, true);
    return reply;
}

void Scheduler::observe(std::string_view command, const std::string& reply, bool readBack) {
    if (command == command::identity) {
        const std::size_t at = reply.find("ID");
        if (at != std::string::npos && replyMatches(std::string_view(reply).substr(at), "ID")) {
            identity_ = radioModelOf(std::string_view(reply).substr(at));
        }
        return;
    }
    noteUnpushedChange(command, reply, readBack);
    // What a reply tells is as old as its query, however late it came.
    state_.observe(command, reply, link_.askedAt());
}

void Scheduler::noteUnpushedChange(std::string_view command, const std::string& reply, bool readBack) {
    // A read-back shows the write's own change, which the model learns after it.
    if (!followingPushes_) return;
    if (readBack || command != command::status) return;
    const auto before = state_.status(console_.now(), std::chrono::hours{1});
    const auto now = StatusView::decode(reply.substr(0, reply.find(';') + 1));
    if (before && now && before->reply != now->reply) lastUnpushedChange_ = console_.now();
}

}  // namespace radio

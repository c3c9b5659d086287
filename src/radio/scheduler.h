// SPDX-License-Identifier: GPL-3.0-or-later
// The Scheduler: the one owner of the radio's line when the control port
// shares it with the screens. Every exchange goes through it: the screens'
// own (in their fixed pauses), the clients' (in turns it hands out), and the
// closing commands.
//
// With no guest attached it passes each call straight to the RadioLink, so
// the bytes and their timing are exactly the link's. With a guest it holds
// the port open, sleeps each pause in short slices, and once the reply's ";"
// is in, gives the guest a turn there, and another, for as long as the rest
// of the pause has room for one client command; a guest kept waiting
// through a whole exchange gets its turn before the next one. Outside
// exchanges (the menu, a key wait) turns run whenever asked for. Under reply pacing an exchange has no idle
// rest: a waiting guest gets its turn before each of the screens' exchanges
// and writes, so it waits at most one. Every reply read feeds the RadioState.
// Failures are the RadioLink's (they end the program through the Console).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "radio/link.h"
#include "radio/radio_line.h"
#include "radio/radio_model.h"
#include "radio/radio_state.h"

namespace radio {

// The room a client command needs in the rest of a pause: a write and its
// "ID;" with the ID reply (about 25 characters at 4800 baud, 57 ms, and the
// radio's turnaround). Reads come from the model; a rare query of a turn
// (41 characters, 94 ms) may run past the pause by a little.
inline constexpr std::chrono::milliseconds turnRoom{80};
// How finely a shared pause is sliced to see the reply's end.
inline constexpr std::chrono::milliseconds pauseSlice{10};
// How long a client waits at most for the answer to its own query: as long
// as the live display waits for one (plus the link delay).
inline constexpr std::chrono::milliseconds guestReplyLimit = pollPause;

// What shares the line with the screens: clients whose commands wait.
class Guest {
public:
    virtual ~Guest() = default;
    // A command waits for the line.
    virtual bool wantsTurn() = 0;
    // Runs one command, through the Scheduler's turn operations.
    virtual void takeTurn() = 0;
};

class Scheduler final : public RadioLine {
public:
    Scheduler(console::Console&, RadioLink&, RadioState&);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // RadioLine, for the screens.
    void bindPort(std::string_view portName) override { link_.bindPort(portName); }
    // Nothing when the port is already open and a guest holds it.
    void openLink(const LineSettings& settings) override;
    std::string exchange(std::string_view command, std::chrono::milliseconds pause,
                         const std::function<void()>& onSent = {}) override;
    // The screens' writes: the model forgets until the next status.
    void sendLine(std::string_view text) override;
    std::string readPending() override;
    // Nothing while a guest holds the port open.
    void closeLink() override;

    // Attaching holds the port open from its next opening; nullptr detaches.
    // A shared line keeps account of replies that fall behind
    // (RadioLink::accountForLateReplies).
    void attach(Guest* guest) {
        guest_ = guest;
        link_.accountForLateReplies(guest != nullptr);
    }
    // Outside the screens' exchanges: one turn for the guest, when it wants
    // one and the radio is identified. False when none was given.
    bool offerTurn();
    // An ID reply has been read since the port was opened: clients may speak.
    bool identified() const { return identity_.has_value(); }
    // The model the ID reply named (none: no reply yet, or no model known).
    RadioModel identity() const { return identity_.value_or(RadioModel::none); }
    bool inTurn() const { return inTurn_; }
    bool lineOpen() const { return link_.isOpen(); }
    int inputDescriptor() const { return link_.inputDescriptor(); }
    console::Terminal::Clock::time_point lastHeardAt() const { return link_.lastHeardAt(); }
    // A "TX;" went out and no shown "RX;" since (RadioLink::possiblyKeyed).
    bool possiblyKeyed() const { return link_.possiblyKeyed(); }

    // For the guest, during its turn: a query answered as soon as its reply
    // has ended, fed to the model; a write and the radio's read-back of it
    // (the replies, see RadioLink::writeAndConfirm), the read-back fed to
    // the model.
    std::string ask(std::string_view query);
    std::string writeAndConfirm(std::string_view write);
    RadioState& state() { return state_; }
    console::Terminal::Clock::time_point now() { return console_.now(); }
    void note(std::string_view text) { link_.note(text); }
    // The statuses the radio sends on its own (AI1) go into the model as they
    // come, from now on (the service asks for them; the screens never do).
    void followPushes();
    // Between exchanges: the pushes come so far are taken in; nothing is sent.
    void takePushes() { link_.takePushes(); }
    // When the last push came, and when a guest's last write whose
    // read-back is no status went out (a push should follow it).
    std::optional<console::Terminal::Clock::time_point> lastPush() const { return lastPush_; }
    std::optional<console::Terminal::Clock::time_point> lastWrite() const { return lastWrite_; }
    // When a query last read a status that differed from the model's while
    // pushes are followed: a change the radio did not push.
    std::optional<console::Terminal::Clock::time_point> lastUnpushedChange() const { return lastUnpushedChange_; }
    // The last words of an ending program (RX;): never throws.
    void sendUrgently(std::string_view text) noexcept { link_.sendUrgently(text); }

private:
    void turn();
    // `readBack`: the reply proves a write (it shows the write's change).
    void observe(std::string_view command, const std::string& reply, bool readBack = false);
    // While pushes are followed: a status a query read that differs from the
    // model's, a change no push told.
    void noteUnpushedChange(std::string_view command, const std::string& reply, bool readBack);
    std::string sharedExchange(std::string_view command, std::chrono::milliseconds pause,
                               const std::function<void()>& onSent);

    console::Console& console_;
    RadioLink& link_;
    RadioState& state_;
    Guest* guest_ = nullptr;
    bool inExchange_ = false;
    bool inTurn_ = false;
    // An exchange ended while the guest waited without a turn.
    bool turnOwed_ = false;
    std::optional<RadioModel> identity_;
    std::optional<console::Terminal::Clock::time_point> lastPush_;
    std::optional<console::Terminal::Clock::time_point> lastWrite_;
    std::optional<console::Terminal::Clock::time_point> lastUnpushedChange_;
    bool followingPushes_ = false;
};

}  // namespace radio

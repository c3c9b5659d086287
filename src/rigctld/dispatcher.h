// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatcher: a validated request in, the protocol's answer out, with the
// radio commands it takes built only from the request's checked values.
//
// Reads come from the model of the radio's state while it is fresh, else
// from an exchange of their own; writes and own exchanges need the client's
// turn on the line, and without one the dispatcher answers nothing yet (the
// caller retries the line at the next turn). Every write is confirmed by the
// "ID;" after it ("?;" is a refusal, RPRT -9; silence RPRT -5) and, taken,
// is applied to the model at once. A client that keys the transmitter holds
// a KeyedTransmitter: the radio unkeys when the last such claim ends. A
// read-only session's writes and PTT requests get RPRT -19 at once: nothing
// of them reaches the radio, and such a session never keys it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "radio/radio_state.h"
#include "rigctld/capabilities.h"
#include "rigctld/request.h"

namespace rigctld {

// How the radio took a write, as the "ID;" that followed it tells.
enum class Confirmed { taken, refused, unanswered };

// What the dispatcher needs of the radio.
class RadioAccess {
public:
    virtual ~RadioAccess() = default;
    // The radio has identified: commands may reach it. Until then every
    // request that needs the radio gets an error.
    virtual bool ready() = 0;
    // The radio is a receiver (the R-5000): nothing may key it.
    virtual bool receiverOnly() = 0;
    // The model's newest status and VFO frequencies while fresh; nothing
    // when the model does not know (too old, or a write made it unsure).
    virtual std::optional<radio::StatusView> knownStatus() = 0;
    virtual std::optional<std::int64_t> knownVfo(radio::Selection) = 0;
    // The radio is or may be transmitting: a client holds the carrier, a
    // TX; went out with no receive shown since, or the status says so.
    virtual bool transmitting() = 0;
    // The mode digit of VFO A or B from a fresh status, if any.
    virtual std::optional<char> knownMode(radio::Selection) = 0;
    // True when this request may use the line now (its client's turn).
    virtual bool free() = 0;
    // A query: its reply up to the ';' ("" when none came), fed to the model.
    virtual std::string exchange(std::string_view command) = 0;
    // A write, confirmed by the "ID;" after it.
    virtual Confirmed write(std::string_view command) = 0;
    // The model a taken write is applied to.
    virtual radio::RadioState& model() = 0;
    // The clients' claims on the keyed transmitter: the radio goes back to
    // receive when the last claim ends (at the next turn, or at once when
    // the program is ending). unclaim never throws.
    // `unkeyWhenLast` false: the caller sends RX; itself.
    virtual void claim() = 0;
    virtual void unclaim(bool unkeyWhenLast) noexcept = 0;
    virtual int claims() const = 0;
};

// Holds one client's claim on the keyed transmitter; its end releases it.
class KeyedTransmitter {
public:
    explicit KeyedTransmitter(RadioAccess& radio) : radio_(&radio) { radio_->claim(); }
    ~KeyedTransmitter() {
        if (radio_) radio_->unclaim(true);
    }
    KeyedTransmitter(const KeyedTransmitter&) = delete;
    KeyedTransmitter& operator=(const KeyedTransmitter&) = delete;
    // The client unkeys itself: the claim ends without a later RX;.
    void giveBack() noexcept {
        if (radio_) radio_->unclaim(false);
        radio_ = nullptr;
    }

private:
    RadioAccess* radio_;
};

// What one client's connection carries between its lines.
struct Session {
    std::optional<KeyedTransmitter> keyed;
    std::optional<std::chrono::steady_clock::time_point> keyedSince;
    // Its key-down outlasted --tx-limit: the next request gets an error.
    bool keyTimedOut = false;
    // The link was lost while it held the carrier: its next PTT request gets
    // an error, and it must key again.
    bool keyLost = false;
    // Served reads only (--read-only).
    bool readOnly = false;
    // \set_vfo_opt: the client names a VFO in every request, and \chk_vfo
    // says so. Requests are taken in either form all the same.
    bool vfoMode = false;
    // \set_lock_mode 1: this client's mode settings change nothing.
    bool lockMode = false;
    // A RIT/XIT offset move goes on over turns: the offset it started this
    // turn's part from.
    std::optional<std::int64_t> offsetMoving;
    // V for a VFO not in use, from a client that names no VFO in its
    // requests: its reads are served for that VFO, and the radio is switched
    // only when the client changes something, falls silent or goes. A Hamlib
    // rigctld in front reads the other VFO by "V VFOA; f; V VFOB": that way
    // the radio never switches for it.
    std::optional<radio::Selection> chosen;
    std::optional<std::chrono::steady_clock::time_point> chosenAt;
};

// How long a client's chosen VFO waits for its next request before the
// radio is switched to it.
inline constexpr std::chrono::milliseconds choiceSettles{300};
// The switch a client's choice leaves due (its session going, or silent):
// the FN write; RPRT 0 or the error.
Confirmed switchTo(radio::Selection, RadioAccess&);

struct Answer {
    std::string text;
    bool close = false;  // the client asked to leave
};

// The answer to one line, or nothing while it waits for a free slot.
std::optional<Answer> answer(const Parsed&, Session&, RadioAccess&);

}  // namespace rigctld

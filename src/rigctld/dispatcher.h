// The dispatcher: a validated request in, the protocol's answer out, with the
// radio commands it takes built only from the request's checked values.
//
// Reads come from the newest status the screens read when it is fresh, else
// from an exchange of their own; writes and own exchanges need a free slot of
// the radio, and without one the dispatcher answers nothing yet (the caller
// retries the line at the next slot). A client that keys the transmitter
// holds a KeyedTransmitter: ending the session unkeys it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rigctld/request.h"

namespace rigctld {

// What the dispatcher needs of the radio.
class Radio {
public:
    virtual ~Radio() = default;
    // The newest reply to `command` (IF; or FB;) when it is recent and no
    // write has gone out since; nothing otherwise.
    virtual std::optional<std::string> recentReply(std::string_view command) = 0;
    // True when an exchange may run now, between the screens' exchanges.
    virtual bool free() = 0;
    // Sends the command and reads its reply up to the ';' ("" when none came).
    virtual std::string exchange(std::string_view command) = 0;
    // Sends a command that has no reply; later reads no longer use older replies.
    virtual void send(std::string_view command) = 0;
    // Puts the radio back on receive at the next slot, or at once when the
    // program is ending. Never throws.
    virtual void unkeyLater() noexcept = 0;
};

// Holds the transmitter keyed on behalf of one client; its end unkeys it.
class KeyedTransmitter {
public:
    explicit KeyedTransmitter(Radio& radio) : radio_(&radio) {}
    ~KeyedTransmitter() {
        if (radio_) radio_->unkeyLater();
    }
    KeyedTransmitter(const KeyedTransmitter&) = delete;
    KeyedTransmitter& operator=(const KeyedTransmitter&) = delete;
    // The client unkeyed it itself.
    void release() { radio_ = nullptr; }

private:
    Radio* radio_;
};

// What one client's connection carries between its lines.
struct Session {
    std::optional<KeyedTransmitter> keyed;
};

struct Answer {
    std::string text;
    bool close = false;  // the client asked to leave
};

// The answer to one line, or nothing while it waits for a free slot.
std::optional<Answer> answer(const Parsed&, Session&, Radio&);

// Hamlib's netrigctl state block: protocol 1, ranges, modes, steps,
// filters, then key=value lines and "done".
std::string dumpState();

}  // namespace rigctld

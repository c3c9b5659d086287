// A Radio for the dispatcher's tests: a status it answers IF; with, the
// commands it was sent, and whether a slot is free.
#pragma once

#include <string>
#include <vector>

#include "rigctld/dispatcher.h"

namespace rigctld_test {

// An IF reply of the radio's layout: frequency (11 digits), mode digit,
// selection ('0' A, '1' B, '2' memory), split and transmit flags.
inline std::string statusReply(const std::string& hertz11, char mode, char selection, bool split = false,
                               bool transmitting = false) {
    std::string reply = "IF" + hertz11 + "     " + "+0000" + "00" + "0" + "00";
    reply += transmitting ? '1' : '0';
    reply += mode;
    reply += selection;
    reply += '0';
    reply += split ? '1' : '0';
    return reply + "    ;";
}

class FakeRadio : public rigctld::Radio {
public:
    std::string status = statusReply("00007050000", '2', '0');
    std::string vfoB = "FB00014195000;";
    bool recent = false;   // answer reads from the newest status
    bool slotFree = true;
    bool silent = false;   // exchanges get no reply
    std::vector<std::string> sent;  // every command, exchanges included
    int unkeys = 0;

    std::optional<std::string> recentReply(std::string_view command) override {
        if (!recent) return std::nullopt;
        return command.starts_with("IF") ? status : vfoB;
    }
    bool free() override { return slotFree; }
    std::string exchange(std::string_view command) override {
        sent.emplace_back(command);
        if (silent) return {};
        return command.starts_with("IF") ? status : command.starts_with("FB") ? vfoB : "?;";
    }
    void send(std::string_view command) override { sent.emplace_back(command); }
    void unkeyLater() noexcept override { ++unkeys; }
};

}  // namespace rigctld_test

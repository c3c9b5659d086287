// SPDX-License-Identifier: GPL-3.0-or-later
// A RadioAccess for the dispatcher's tests: a status it answers IF; with, the
// commands it was sent, whether this is the client's turn, and how its
// writes are confirmed.
#pragma once

#include <string>
#include <vector>

#include "radio/radio_state.h"
#include "rigctld/dispatcher.h"
#include "support/replies.h"

namespace rigctld_test {

// An IF reply of the radio's layout: frequency (11 digits), mode digit,
// selection ('0' A, '1' B, '2' memory), split and transmit flags.
inline std::string statusReply(const std::string& hertz11, char mode, char selection, bool split = false,
                               bool transmitting = false) {
    support::StatusFields fields;
    fields.frequency = hertz11;
    fields.stepAndBlanks = "     ";
    fields.transmitting = transmitting ? '1' : '0';
    fields.mode = mode;
    fields.selection = selection;
    fields.split = split ? '1' : '0';
    fields.tail = "    ";
    return support::statusReply(fields);
}

class FakeRadio : public rigctld::RadioAccess {
public:
    std::string status = statusReply("00007050000", '2', '0');
    std::string vfoA = "FA00007050000;";
    std::string vfoB = "FB00014195000;";
    bool recent = false;   // the model knows status and VFOs
    bool slotFree = true;  // the client's turn
    bool silent = false;   // exchanges get no reply, writes no confirmation
    bool identified = true;
    bool receiver = false;          // an R-5000
    std::optional<char> otherMode;  // of the VFO not in use, when known
    rigctld::Confirmed writes = rigctld::Confirmed::taken;
    std::vector<std::string> sent;  // every command, exchanges included
    radio::RadioState state;
    int claimCount = 0;
    int unkeys = 0;  // claims that ended asking for a later RX;

    bool ready() override { return identified; }
    bool receiverOnly() override { return receiver; }
    std::optional<radio::StatusView> knownStatus() override {
        if (!recent) return std::nullopt;
        return radio::StatusView::decode(status);
    }
    std::optional<std::int64_t> knownVfo(radio::Selection which) override {
        if (!recent) return std::nullopt;
        return which == radio::Selection::vfoB ? radio::vfoHertz(vfoB, "FB") : radio::vfoHertz(vfoA, "FA");
    }
    bool free() override { return slotFree; }
    bool transmitting() override {
        const auto view = radio::StatusView::decode(status);
        return claimCount > 0 || (view && view->transmitting);
    }
    std::optional<char> knownMode(radio::Selection which) override {
        const auto view = radio::StatusView::decode(status);
        if (!recent || !view || view->selection != which) return otherMode;
        return view->modeDigit;
    }
    std::string exchange(std::string_view command) override {
        sent.emplace_back(command);
        if (silent) return {};
        if (command.starts_with("IF")) return status;
        if (command.starts_with("FB")) return vfoB;
        if (command.starts_with("FA")) return vfoA;
        return "?;";
    }
    rigctld::Confirmed write(std::string_view command) override {
        sent.emplace_back(command);
        return silent ? rigctld::Confirmed::unanswered : writes;
    }
    radio::RadioState& model() override { return state; }
    void claim() override { ++claimCount; }
    void unclaim(bool unkeyWhenLast) noexcept override {
        --claimCount;
        if (claimCount == 0 && unkeyWhenLast) ++unkeys;
    }
    int claims() const override { return claimCount; }
};

}  // namespace rigctld_test

// SPDX-License-Identifier: GPL-3.0-or-later
// The read-backs of the radio's writes, one row a command.
#include "radio/read_back.h"

#include <array>

#include "radio/protocol.h"

namespace radio {
namespace {

constexpr std::size_t letterCount = 2;
constexpr int frequencyDigits = 11;

// The write's value at `at` (1-based) against the reply's at `position`.
bool sameCharacter(std::string_view write, int at, std::string_view reply, int position) {
    const std::string written = piece(write, at);
    return !written.empty() && written == piece(reply, position);
}

bool sameFrequency(std::string_view write, std::string_view reply) {
    const Field digits{frequencyReply::frequencyField, frequencyReply::frequencyField + frequencyDigits - 1};
    const std::string written = piece(write, digits);
    return written.size() == static_cast<std::size_t>(frequencyDigits) && written == piece(reply, digits);
}

bool flagIs(std::string_view reply, int position, char value) {
    return piece(reply, position) == std::string(1, value);
}

struct Row {
    std::string_view letters;  // of the write
    std::string_view query;
    bool (*shows)(std::string_view write, std::string_view reply);
};

bool sameChannel(std::string_view write, std::string_view reply) {
    // "MC nn;": the channel's digits at 4-5, the status's at its channel field.
    const std::string written = piece(write, Field{4, 5});
    return written.size() == 2 && written == piece(reply, ifReply::channel);
}

constexpr std::array<Row, 11> rows{{
    {"FA", command::vfoA, sameFrequency},
    {"FB", command::vfoB, sameFrequency},
    // "MDn;", "SPn;", "FNn;": the digit at 3 is what the status shows.
    {"MD", command::status,
     [](std::string_view w, std::string_view r) { return sameCharacter(w, 3, r, ifReply::mode); }},
    {"SP", command::status,
     [](std::string_view w, std::string_view r) { return sameCharacter(w, 3, r, ifReply::split); }},
    {"FN", command::status,
     [](std::string_view w, std::string_view r) { return sameCharacter(w, 3, r, ifReply::selection); }},
    {"TX", command::status,
     [](std::string_view, std::string_view r) { return flagIs(r, ifReply::transmitting, flag::on); }},
    {"RX", command::status,
     [](std::string_view, std::string_view r) { return flagIs(r, ifReply::transmitting, flag::off); }},
    // "RTn;", "XTn;", "SCn;": the flag the status shows.
    {"RT", command::status,
     [](std::string_view w, std::string_view r) { return sameCharacter(w, 3, r, ifReply::rit); }},
    {"XT", command::status,
     [](std::string_view w, std::string_view r) { return sameCharacter(w, 3, r, ifReply::xit); }},
    {"SC", command::status,
     [](std::string_view w, std::string_view r) { return sameCharacter(w, 3, r, ifReply::scanning); }},
    {"MC", command::status, sameChannel},
}};

const Row* rowOf(std::string_view write) {
    for (const Row& row : rows) {
        if (write.substr(0, letterCount) == row.letters) return &row;
    }
    return nullptr;
}

}  // namespace

std::string_view readBackQuery(std::string_view write) {
    const Row* row = rowOf(write);
    return row ? row->query : command::identity;
}

Proof proofOf(std::string_view write, std::string_view replies) {
    const std::string_view query = readBackQuery(write);
    const std::string_view letters = query.substr(0, letterCount);
    // The first whole reply with the query's letters, and any refusal before it.
    std::size_t start = 0;
    for (std::size_t end = replies.find(';'); end != std::string_view::npos; end = replies.find(';', start)) {
        const std::string_view whole = replies.substr(start, end + 1 - start);
        start = end + 1;
        if (whole == refusal) return Proof::refused;
        const std::size_t at = whole.find(letters);
        if (at == std::string_view::npos) continue;
        const std::string_view reply = whole.substr(at);
        const Row* row = rowOf(write);
        if (!row) return Proof::shown;
        return row->shows(write, reply) ? Proof::shown : Proof::notShown;
    }
    return Proof::unanswered;
}

}  // namespace radio

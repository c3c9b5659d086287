// SPDX-License-Identifier: GPL-3.0-or-later
// A RadioAccess for the fuzz targets that aborts on any radio command but
// those the dispatcher builds from checked values, and answers every query.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "rigctld/dispatcher.h"
#include "rigctld/request.h"

namespace fuzzing {

// Aborting ends the process, which the fuzzer records as a crash together with the input. Unlike
// assert, it still works when NDEBUG is defined.
inline void require(bool condition) {
    if (!condition) std::abort();
}

// Empty text counts as all digits, so callers fix the length first.
inline bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The only texts the radio may be sent.
inline bool builtCommand(std::string_view command) {
    static const std::set<std::string_view> fixed{"IF;",  "FA;",  "FB;", "FN0;", "FN1;", "FN2;", "SP0;",
                                                  "SP1;", "TX;",  "RX;", "RT0;", "RT1;", "XT0;", "XT1;",
                                                  "LK0;", "LK1;", "RC;", "UP;",  "DN;",  "SC0;", "SC1;"};
    if (fixed.count(command) != 0) return true;
    // The offset's steps, one or more of a kind in a write.
    for (const std::string_view step : {std::string_view("RU;"), std::string_view("RD;")}) {
        // An empty command would pass the remainder test, so it is excluded first. All steps must
        // be of the same kind: "RU;RU;" is accepted, "RU;RD;" is not.
        if (!command.empty() && command.size() % step.size() == 0) {
            bool steps = true;
            for (std::size_t at = 0; at < command.size(); at += step.size()) {
                steps = steps && command.substr(at, step.size()) == step;
            }
            if (steps) return true;
        }
    }
    // "MC " and a channel of two digits.
    if (command.size() == 6 && command.starts_with("MC ") && allDigits(command.substr(3, 2)) && command[5] == ';') {
        return true;
    }
    if (command.size() == 4 && command.starts_with("MD") && command[2] >= '1' && command[2] <= '6' &&
        command[3] == ';') {
        return true;
    }
    // Two letters, three zeros, eight digits and a semicolon make 14 characters: "FA00014074000;"
    // gives 14074000 Hz.
    if (command.size() == 14 && (command.starts_with("FA000") || command.starts_with("FB000")) &&
        command.back() == ';' && allDigits(command.substr(5, 8))) {
        // stol cannot throw here, since the slice is known to be eight digits. The number must
        // then lie within the dispatcher's own limits and be a multiple of 10 Hz.
        const long hertz = std::stol(std::string(command.substr(5, 8)));
        return hertz >= rigctld::lowestHertz && hertz <= rigctld::highestHertz && hertz % 10 == 0;
    }
    return false;
}

// Stands in for a radio that is ready, free and able to transmit, and whose status, frequencies
// and mode are not known beforehand. Both ways of sending a command go through the same check.
class CheckingRadio : public rigctld::RadioAccess {
public:
    bool ready() override { return true; }
    bool receiverOnly() override { return false; }
    std::optional<radio::StatusView> knownStatus() override { return std::nullopt; }
    std::optional<std::int64_t> knownVfo(radio::Selection) override { return std::nullopt; }
    bool transmitting() override { return keyers > 0; }
    std::optional<char> knownMode(radio::Selection) override { return std::nullopt; }
    bool free() override { return true; }
    // Whatever is neither "FA;" nor "FB;" gets the status reply, after passing the check.
    std::string exchange(std::string_view command) override {
        require(builtCommand(command));
        if (command == "FA;") return "FA00007050000;";
        return command == "FB;" ? "FB00014195000;" : "IF00014074000     +000000000002000    ;";
    }
    rigctld::Confirmed write(std::string_view command) override {
        require(builtCommand(command));
        return rigctld::Confirmed::taken;
    }
    radio::RadioState& model() override { return state; }
    // Claims are counted, not flagged, so the radio counts as transmitting until each claim has
    // been matched by an unclaim.
    void claim() override { ++keyers; }
    void unclaim(bool) noexcept override { --keyers; }
    int claims() const override { return keyers; }

private:
    radio::RadioState state;
    int keyers = 0;
};

}  // namespace fuzzing

// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the key decoder, cut into chunks that arrive after
// arbitrary time steps, with takeKey called in between. Every key is one
// byte or 0 and a scan code; the unfinished start of a sequence stays short
// and is settled once the cut-off has passed.
//
// The input is a run of steps: a control byte (the chunk's length in its low
// four bits, the takeKey calls before it in the next three, and whether a
// time step follows in the top bit), the time step's byte if any
// (milliseconds, in steps of 2 around the 60 ms cut-off), then the chunk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace {

using console::KeyClock;
using console::KeyDecoder;

// Far longer than any sequence the decoder knows.
constexpr std::size_t pendingBound = 64;

void require(bool condition) {
    if (!condition) std::abort();
}

void requireKey(const std::string& key) { require(key.size() == 1 || (key.size() == 2 && key[0] == '\0')); }

void drain(KeyDecoder& decoder, KeyClock::time_point now, std::vector<std::string>& keys) {
    for (auto key = console::takeKey(decoder, now); key; key = console::takeKey(decoder, now)) {
        requireKey(*key);
        keys.push_back(*key);
    }
}

struct Step {
    std::string_view chunk;
    std::chrono::milliseconds wait{0};
    int takes = 0;
};

std::vector<Step> stepsOf(std::string_view input) {
    std::vector<Step> steps;
    while (!input.empty()) {
        const auto control = static_cast<unsigned char>(input.front());
        input.remove_prefix(1);
        Step step;
        step.takes = (control >> 4) & 0x7;
        if ((control & 0x80) != 0 && !input.empty()) {
            step.wait = std::chrono::milliseconds(2 * static_cast<unsigned char>(input.front()));
            input.remove_prefix(1);
        }
        const std::size_t length = std::min<std::size_t>(control & 0xF, input.size());
        step.chunk = input.substr(0, length);
        input.remove_prefix(length);
        steps.push_back(step);
    }
    return steps;
}

// The keys of the steps as they come, with their waits and takeKey calls.
void runWithTime(const std::vector<Step>& steps) {
    KeyDecoder decoder;
    auto now = KeyClock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> keys;
    for (const Step& step : steps) {
        now += step.wait;
        for (int take = 0; take < step.takes; ++take) {
            if (auto key = console::takeKey(decoder, now)) {
                requireKey(*key);
                keys.push_back(*key);
            }
        }
        console::feedBytes(decoder, step.chunk, now);
        require(decoder.pending.size() <= pendingBound);
        require(console::awaitingMore(decoder) == !decoder.pending.empty());
    }
    drain(decoder, now + console::escapeCutOff, keys);
    require(!console::awaitingMore(decoder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto steps = stepsOf(input);
    runWithTime(steps);
    return 0;
}

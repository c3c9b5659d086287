// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted test terminal: a keyboard queue, a clock, the last screen shown.
#include "support/fake_terminal.h"

#include <algorithm>
#include <stdexcept>

namespace support {

namespace {

using std::chrono::milliseconds;

// Far from the clock's zero, so no time computed by the code under test
// comes near the default time_point a struct starts with.
constexpr std::chrono::hours virtualEpoch{1000};
constexpr milliseconds virtualIdleLimit{120'000};
constexpr milliseconds realIdleLimit{30'000};
// How far into a wait a key typed by onRead arrives on the virtual clock.
constexpr milliseconds keystroke{1};

}  // namespace

FakeTerminal::FakeTerminal(ClockMode mode)
    : mode_(mode),
      virtualNow_(Clock::time_point{} + virtualEpoch),
      idleLimit_(mode == ClockMode::virtualTime ? virtualIdleLimit : realIdleLimit) {
    lastTyped_ = now();
}

void FakeTerminal::present(const console::Screen& screen) {
    presented_ = screen;
    ++presentCount_;
}

std::string FakeTerminal::readInput(milliseconds atMost) {
    bool typedBefore = false;
    {
        std::lock_guard lock(mutex_);
        typedBefore = !input_.empty();
    }
    if (onRead_) {
        onRead_(*this, presented_);
    }
    std::unique_lock lock(mutex_);
    if (mode_ == ClockMode::virtualTime) {
        if (!input_.empty()) {
            if (!typedBefore) {
                virtualNow_ += std::min(atMost, keystroke);
            }
        } else {
            virtualNow_ += atMost;
        }
    } else {
        typed_.wait_for(lock, atMost, [this] { return !input_.empty(); });
    }
    const Clock::time_point current = mode_ == ClockMode::virtualTime ? virtualNow_ : Clock::now();
    if (input_.empty() && current - lastTyped_ > idleLimit_) {
        throw std::runtime_error("FakeTerminal: the program is still waiting for keys, none left to type");
    }
    std::string bytes(input_.begin(), input_.end());
    input_.clear();
    return bytes;
}

FakeTerminal::Clock::time_point FakeTerminal::now() {
    if (mode_ == ClockMode::realTime) {
        return Clock::now();
    }
    std::lock_guard lock(mutex_);
    return virtualNow_;
}

void FakeTerminal::type(std::string bytes) {
    const Clock::time_point typedAt = now();
    {
        std::lock_guard lock(mutex_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        lastTyped_ = typedAt;
    }
    typed_.notify_all();
}

void FakeTerminal::onRead(std::function<void(FakeTerminal&, const console::Screen&)> callback) {
    onRead_ = std::move(callback);
}

void FakeTerminal::setIdleLimit(milliseconds limit) {
    std::lock_guard lock(mutex_);
    idleLimit_ = limit;
}

}  // namespace support

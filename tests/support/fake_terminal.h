// SPDX-License-Identifier: GPL-3.0-or-later
// A Terminal for tests: a scripted keyboard, a record of what was presented,
// and either a virtual clock (waits take no real time) or the real one (for
// end-to-end runs against a radio on a pseudo-terminal).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "console/terminal.h"

namespace support {

enum class ClockMode { virtualTime, realTime };

class FakeTerminal : public console::Terminal {
public:
    explicit FakeTerminal(ClockMode = ClockMode::virtualTime);

    void present(const console::Screen&) override;
    std::string readInput(std::chrono::milliseconds atMost) override;
    Clock::time_point now() override;

    // Bytes the "keyboard" delivers at the next read (they are there at once).
    // Safe to call from another thread.
    void type(std::string bytes);
    // Called at every readInput before input is handed out, with the screen
    // last presented: tests type in answer to what is shown. Bytes typed here
    // arrive one keystroke (1 ms) into the wait, or at its end if it is shorter.
    void onRead(std::function<void(FakeTerminal&, const console::Screen&)>);
    // With nothing left to type, readInput throws std::runtime_error once the
    // clock has run this long past the last byte typed (default 120 s virtual, 30 s real).
    void setIdleLimit(std::chrono::milliseconds);

    const console::Screen& presented() const { return presented_; }
    int presentCount() const { return presentCount_; }

private:
    mutable std::mutex mutex_;  // input_ and lastTyped_, for type() from other threads
    std::condition_variable typed_;
    ClockMode mode_;
    Clock::time_point virtualNow_;
    Clock::time_point lastTyped_;
    std::chrono::milliseconds idleLimit_;
    std::deque<char> input_;
    std::function<void(FakeTerminal&, const console::Screen&)> onRead_;
    console::Screen presented_;
    int presentCount_ = 0;
};

}  // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
// The platform edge of the Console: where the screen is shown and keys come from.
//
// The Console draws into its Screen model and hands it to a Terminal when it
// is about to wait; the Terminal only copies cells out and hands back raw
// input bytes. The ncurses backend (ncurses_terminal.h) is the real one; tests
// use a fake with a scripted keyboard and a clock of their own.
#pragma once

#include <chrono>
#include <string>

#include "console/screen.h"

namespace console {

class Terminal {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Terminal() = default;

    // Shows the model (only changed cells need reach the wire) with the
    // cursor at the model's cursor.
    virtual void present(const Screen&) = 0;
    // Waits up to `atMost` for input and returns the bytes that are there
    // (possibly none). Returns early on a signal. Throws std::system_error
    // when the terminal itself fails.
    virtual std::string readInput(std::chrono::milliseconds atMost) = 0;
    virtual Clock::time_point now() = 0;
};

}  // namespace console

// SPDX-License-Identifier: GPL-3.0-or-later
// A Terminal with no screen and nobody at the keyboard, for runs that report
// in plain lines on stdout instead of screens (the link check).
//
// Nothing is drawn. Every wait sleeps its whole length, cut short only by a
// termination signal, and ends with an Enter key, so that a key wait (the
// failure report's among them) ends on its own. Throws std::system_error
// when the wait itself fails.
#pragma once

#include "console/terminal.h"

namespace console {

class UnattendedTerminal : public Terminal {
public:
    void present(const Screen&) override {}
    std::string readInput(std::chrono::milliseconds atMost) override;
    Clock::time_point now() override { return Clock::now(); }
};

}  // namespace console

// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/unattended_terminal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "console/signals.h"

namespace console {

namespace {
constexpr char enterKey = '\r';
}  // namespace

std::string UnattendedTerminal::readInput(std::chrono::milliseconds atMost) {
    const auto timeout = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(atMost.count(), 0, std::numeric_limits<int>::max()));
    // Only the signal wake-up is watched: a signal that lands before the
    // poll begins still ends the wait at once.
    pollfd wake{signalWakeDescriptor(), POLLIN, 0};
    const int ready = ::poll(&wake, wake.fd >= 0 ? 1 : 0, timeout);
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll(signal wake-up)");
    }
    if (ready > 0) {
        drainSignalWake();
        return {};
    }
    return ready == 0 ? std::string(1, enterKey) : std::string{};
}

}  // namespace console

// SPDX-License-Identifier: GPL-3.0-or-later
// The line settings as text, and sums of receive errors.
#include "radio/serial_port.h"

namespace radio {

std::string settingsText(const LineSettings& settings) {
    return ":" + std::to_string(settings.baud) + "," + std::string(1, settings.parity) + "," +
           std::to_string(settings.dataBits) + "," + std::to_string(settings.stopBits);
}

LineErrors& LineErrors::operator+=(const LineErrors& more) {
    framing += more.framing;
    parity += more.parity;
    overrun += more.overrun;
    breaks += more.breaks;
    return *this;
}

}  // namespace radio

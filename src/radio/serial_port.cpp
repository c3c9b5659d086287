// The line settings as text.
#include "radio/serial_port.h"

namespace radio {

std::string settingsText(const LineSettings& settings) {
    return ":" + std::to_string(settings.baud) + "," + std::string(1, settings.parity) + "," +
           std::to_string(settings.dataBits) + "," + std::to_string(settings.stopBits);
}

}  // namespace radio

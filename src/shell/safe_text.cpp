#include "shell/safe_text.h"

#include <array>

namespace shell {

std::string safeText(std::string_view text) {
    constexpr std::array<char, 16> hexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string safe;
    safe.reserve(text.size());
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        if ((code >= 0x20 && code != 0x7f) || byte == '\n') {
            safe += byte;
        } else {
            safe += "\\x";
            safe += hexDigits[code >> 4];
            safe += hexDigits[code & 0x0f];
        }
    }
    return safe;
}

}  // namespace shell

// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes written as hexadecimal, the one form every report and the trace use:
// two capital digits ("1B"), and "\x1B" for a byte that must not be shown raw.
#pragma once

#include <string>

namespace console {

inline std::string hexPair(unsigned char byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

inline std::string escapedByte(unsigned char byte) { return "\\x" + hexPair(byte); }

}  // namespace console

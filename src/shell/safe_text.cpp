// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/safe_text.h"

#include "console/hex.h"

namespace shell {

// Walks the text one byte at a time, so a multi-byte UTF-8 character passes as separate bytes,
// each at or above 0x80.
std::string safeText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (const char byte : text) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast and be
        // escaped like control bytes.
        const auto code = static_cast<unsigned char>(byte);
        if ((code >= 0x20 && code != 0x7f) || byte == '\n') {
            safe += byte;
        } else {
            safe += console::escapedByte(code);
        }
    }
    return safe;
}

}  // namespace shell

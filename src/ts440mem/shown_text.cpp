// SPDX-License-Identifier: GPL-3.0-or-later
#include "ts440mem/shown_text.h"

#include <limits>

#include "console/hex.h"

namespace ts440mem {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` that
// is no control (0 for a byte to escape).
std::size_t printableSequence(std::string_view text) {
    // Through unsigned char, since a plain char may be signed and bytes from 0x80 up would then
    // compare as negative. The first byte is read unchecked: `text` must not be empty.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x20 || lead == 0x7F) return 0;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned int code = 0;
    // 0xC0 and 0xC1 could start only overlong forms, and 0x80-0xBF only continue a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
        // Example: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        code = (code << 6u) | (byte(i) & 0x3Fu);
    }
    // Indexed by length: E0 80 80 decodes to 0, below 0x800, so it is overlong.
    const unsigned int shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool overlong = code < shortest[length];
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1 = code >= 0x80 && code <= 0x9F;
    return overlong || surrogate || c1 || code > 0x10FFFF ? 0 : length;
}

std::string shown(std::string_view text, std::size_t limit) {
    std::string safe;
    std::size_t characters = 0;
    while (!text.empty()) {
        // Tested before the next character is taken, so a text of exactly `limit` characters gets
        // no "...".
        if (characters == limit) return safe + "...";
        const std::size_t length = printableSequence(text);
        if (length == 0) {
            safe += console::escapedByte(static_cast<unsigned char>(text.front()));
            // One byte only: the rest of a bad sequence is judged afresh, so C2 9B becomes two
            // escapes.
            text.remove_prefix(1);
        } else {
            safe.append(text.substr(0, length));
            text.remove_prefix(length);
        }
        ++characters;
    }
    return safe;
}

}  // namespace

std::string safeShown(std::string_view text) { return shown(text, std::numeric_limits<std::size_t>::max()); }

std::string shownValue(std::string_view text) { return shown(text, shownLimit); }

}  // namespace ts440mem

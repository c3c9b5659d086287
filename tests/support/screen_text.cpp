// SPDX-License-Identifier: GPL-3.0-or-later
// Screen rows through the glyph table, as the terminal would show them.
#include "support/screen_text.h"

#include "console/glyphs.h"

namespace support {

std::string rowUtf8(const console::Screen& screen, int row) { return console::toUtf8(console::rowText(screen, row)); }

std::string screenUtf8(const console::Screen& screen) {
    std::string text;
    for (int row = 1; row <= console::screenRows; ++row) {
        text += rowUtf8(screen, row);
        text += '\n';
    }
    return text;
}

}  // namespace support

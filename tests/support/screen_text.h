// SPDX-License-Identifier: GPL-3.0-or-later
// Screen rows as UTF-8 text, for readable assertions on what a screen shows.
#pragma once

#include <string>

#include "console/screen.h"

namespace support {

// Row 1..25 as its 80 glyphs in UTF-8, trailing blanks kept; "" for any other row.
std::string rowUtf8(const console::Screen&, int row);
// All 25 rows, each followed by "\n".
std::string screenUtf8(const console::Screen&);

}  // namespace support

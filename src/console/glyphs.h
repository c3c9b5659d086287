// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437 as Unicode: the one table of glyphs the terminal shows.
//
// Every one of the 256 bytes has a glyph, control codes 0-31 and 127 included
// (☺ ☻ ♥ ... ↑ ↓ → ← ∟ ↔ ▲ ▼ ⌂), so no byte of the radio or of a file can
// reach the terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace console {

// The Unicode code point shown for a CP437 byte.
char32_t glyphOf(unsigned char byte);
// The CP437 byte whose glyph is `codePoint`, or -1 when none is.
int cp437Of(char32_t codePoint);
// UTF-8 text of a row of CP437 bytes (for tests, captures and the backend).
std::string toUtf8(std::string_view cp437);

}  // namespace console

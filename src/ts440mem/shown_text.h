// SPDX-License-Identifier: GPL-3.0-or-later
// Text from the files ts440mem reads, made safe to echo on stderr: a name
// or a value may hold bytes that would drive the terminal, or be megabytes.
//
// Control bytes (C0, DEL), the C1 controls (U+0080-U+009F, which some
// terminals take as ESC sequences) and bytes that are no UTF-8 become \xHH;
// other UTF-8 stays as it is. A value is cut after about 80 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ts440mem {

// The most characters of a value echoed before "...".
inline constexpr std::size_t shownLimit = 80;

// The whole text, escaped (for file names).
std::string safeShown(std::string_view text);
// Escaped and cut at shownLimit characters (an escape counts as one),
// "..." marking the cut (for names and values out of a file).
std::string shownValue(std::string_view text);

}  // namespace ts440mem

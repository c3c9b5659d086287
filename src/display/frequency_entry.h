// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's kHz entry for F1 and the eight digits the F command carries.
//
// The entry is read as far as it looks like a number (blanks, tabs, line
// feeds and carriage returns skipped wherever they stand; sign, digits,
// point, an exponent after E or D), in single precision, as the kHz value
// and again as the Hz value. The digits are the last eight of the Hz value
// plus 1,000,000,000, so a negative entry wraps and nothing is given outside
// that range. Neither operation fails otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace display {

// True when the entry has at least one digit before the point or after it:
// an entry without ("", "abc", ".") is no frequency, not 0 Hz.
bool hasNumber(std::string_view entry);

// The eight digits of the F command for a kHz entry (an entry without digits
// counts as 0); nothing when the Hz value plus 1,000,000,000 falls outside
// the 8-digit range.
std::optional<std::string> frequencyDigits(std::string_view entry);

}  // namespace display

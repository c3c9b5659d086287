// SPDX-License-Identifier: GPL-3.0-or-later
// The typed kHz entry read as a number and turned into the eight digits of
// the F command.
#include "display/frequency_entry.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace display {
namespace {

constexpr std::string_view skippedBlanks{" \t\n\r", 4};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSign(char c) { return c == '+' || c == '-'; }
bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Exponent digits are read no further than this: only a mantissa of some
// hundred thousand digits could bring such a number back into range.
constexpr long exponentLimit = 100000;

// The pieces of a number as typed: sign, digits around the point, exponent.
struct NumberText {
    bool negative = false;
    std::string integerDigits;
    std::string fractionDigits;
    long exponent = 0;
};

std::string withoutBlanks(std::string_view entry) {
    std::string text;
    for (const char c : entry) {
        if (skippedBlanks.find(c) == std::string_view::npos) text += c;
    }
    return text;
}

// Reads as far as the text looks like a number and ignores the rest.
NumberText readNumberText(std::string_view entry) {
    const std::string text = withoutBlanks(entry);
    NumberText number;
    std::size_t at = 0;
    const auto current = [&](std::size_t index) { return index < text.size() ? text[index] : '\0'; };
    if (isSign(current(at))) number.negative = current(at++) == '-';
    while (isDigit(current(at))) number.integerDigits += current(at++);
    if (current(at) == '.') {
        ++at;
        while (isDigit(current(at))) number.fractionDigits += current(at++);
    }
    if (isExponentLetter(current(at))) {
        std::size_t next = at + 1;
        const bool negativeExponent = current(next) == '-';
        if (isSign(current(next))) ++next;
        long exponent = 0;
        bool anyDigit = false;
        for (; isDigit(current(next)); ++next) {
            anyDigit = true;
            if (exponent < exponentLimit) exponent = exponent * 10 + (current(next) - '0');
        }
        // An exponent letter without digits ends the number before it.
        if (anyDigit) number.exponent = negativeExponent ? -exponent : exponent;
    }
    return number;
}

// The decimal order of the number's leading digit (1 for 1..9.99, 0 for
// 0.1..0.99), used only to tell an overflow from an underflow.
long leadingOrder(const NumberText& number) {
    const std::string digits = number.integerDigits + number.fractionDigits;
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    return static_cast<long>(number.integerDigits.size()) - static_cast<long>(firstNonZero) + number.exponent;
}

// The typed number as a double; nothing when it is too large for one.
std::optional<double> numberValue(const NumberText& number) {
    const std::string digits = number.integerDigits + number.fractionDigits;
    if (digits.find_first_not_of('0') == std::string::npos) return 0.0;  // no digits, or only zeros
    const std::string text = (number.integerDigits.empty() ? "0" : number.integerDigits) + "." +
                             (number.fractionDigits.empty() ? "0" : number.fractionDigits) + "e" +
                             std::to_string(number.exponent);
    double value = 0.0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem == std::errc::result_out_of_range) {
        if (leadingOrder(number) > 0) return std::nullopt;
        value = 0.0;  // too small to matter
    }
    return number.negative ? -value : value;
}

// Rounds to single precision; nothing when a float cannot hold the value.
std::optional<float> toSingle(double value) {
    if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) return std::nullopt;
    return static_cast<float>(value);
}

constexpr double hertzPerKilohertz = 1000.0;
// Added so that every frequency of 0 to 99,999,999 Hz is written with all
// eight digits; the ninth and tenth digits are cut away again.
constexpr double digitsOffset = 1'000'000'000.0;
constexpr double lowestOffsetHertz = 10'000'000.0;  // the smallest 8-digit number
constexpr double highestOffsetHertz = static_cast<double>(std::numeric_limits<std::int32_t>::max());
constexpr std::size_t frequencyDigitCount = 8;

}  // namespace

bool hasNumber(std::string_view entry) {
    const NumberText number = readNumberText(entry);
    return !number.integerDigits.empty() || !number.fractionDigits.empty();
}

std::optional<std::string> frequencyDigits(std::string_view entry) {
    const std::optional<double> kilohertzTyped = numberValue(readNumberText(entry));
    const std::optional<float> kilohertz = kilohertzTyped ? toSingle(*kilohertzTyped) : std::nullopt;
    const std::optional<float> hertz =
        kilohertz ? toSingle(static_cast<double>(*kilohertz) * hertzPerKilohertz) : std::nullopt;
    if (!hertz) return std::nullopt;
    // The offset is even, so rounding before adding it gives the same whole
    // number as rounding the sum, without the sum's loss of fraction bits.
    // nearbyint rounds half to even in the default rounding mode.
    const double offsetHertz = std::nearbyint(static_cast<double>(*hertz)) + digitsOffset;
    if (!(offsetHertz >= lowestOffsetHertz && offsetHertz <= highestOffsetHertz)) return std::nullopt;
    // At least eight digits and never negative here, so the last eight
    // characters are all digits.
    const std::string decimal = std::to_string(static_cast<std::int32_t>(offsetHertz));
    return decimal.substr(decimal.size() - frequencyDigitCount);
}

}  // namespace display

// The live display's four commands and the kHz entry's conversion to the
// digits of the F command.
#include "display/commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "display/live_display.h"
#include "radio/protocol.h"

namespace display {
namespace {

// ---- Reading the typed kHz entry -------------------------------------------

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

// ---- F1 ----------------------------------------------------------------------

constexpr int frequencyTop = 23;
constexpr int frequencyBottom = 25;
constexpr int questionColumn = 25;
constexpr std::string_view frequencyQuestion = "Enter Frequency in KHZ. ";
constexpr std::string_view vfoQuestion = "VFO A or B ?";

// The radio knows VFOs A and B only, and refuses a lower-case letter
// without a word; the answer goes into the command, so nothing else may.
std::optional<std::string> vfoLetter(std::string_view answer) {
    if (answer == "A" || answer == "a") return "A";
    if (answer == "B" || answer == "b") return "B";
    return std::nullopt;
}

// An entry with no digit at all ("", "abc") is no frequency, not 0 Hz.
bool hasNumber(std::string_view entry) {
    const NumberText number = readNumberText(entry);
    return !number.integerDigits.empty() || !number.fractionDigits.empty();
}

// Nothing when Esc leaves the question.
std::optional<std::string> ask(console::Console& console, std::string_view question) {
    console.tabTo(questionColumn);
    console.printText(question);
    return console.inputLineOrEscape("", false);
}

// ---- F2 ----------------------------------------------------------------------

constexpr int modeMenuTop = 21;
constexpr int modeMenuBottom = 24;
constexpr int modeMenuColumn = 20;
constexpr std::string_view modeMenuGap = "       ";
// The menu's digits, two to a row.
constexpr std::array<std::array<char, 2>, 3> modeMenuDigits{{{'1', '2'}, {'3', '4'}, {'5', '6'}}};

std::string modeMenuEntry(char digit) {
    const std::string digitText(1, digit);
    return digitText + ". " + std::string(radio::modeText(digitText).value_or(""));
}

bool isMenuDigit(std::string_view key) {
    for (const auto& row : modeMenuDigits) {
        for (const char digit : row) {
            if (key.size() == 1 && key.front() == digit) return true;
        }
    }
    return false;
}

// ---- F3 and F4 ---------------------------------------------------------------

// A status character and the setting command it calls for.
struct Step {
    std::string_view status;
    std::string_view command;
};
constexpr std::array<Step, 2> splitSteps{{
    {"0", radio::command::splitOn},
    {"1", radio::command::splitOff},
}};
constexpr std::array<Step, 3> selectionSteps{{
    {"0", radio::command::selectVfoB},
    {"1", radio::command::selectMemory},
    {"2", radio::command::selectVfoA},
}};

template <std::size_t N>
void sendStep(radio::RadioLink& link, const std::array<Step, N>& steps, std::string_view status) {
    for (const Step& step : steps) {
        if (step.status == status) link.sendLine(step.command);
    }
}

}  // namespace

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

void changeFrequency(console::Console& console, radio::RadioLink& link) {
    console.viewPrint(frequencyTop, frequencyBottom);
    const std::optional<std::string> entry = ask(console, frequencyQuestion);
    const std::optional<std::string> vfo = entry ? ask(console, vfoQuestion) : std::nullopt;
    const std::optional<std::string> digits = entry && hasNumber(*entry) ? frequencyDigits(*entry) : std::nullopt;
    const std::optional<std::string> letter = vfo ? vfoLetter(*vfo) : std::nullopt;
    if (digits && letter) link.sendLine(radio::command::setFrequency(*letter, *digits));
    console.cls();
    console.viewPrintReset();
}

void changeMode(console::Console& console, radio::RadioLink& link) {
    console.viewPrint(modeMenuTop, modeMenuBottom);
    console.cls();
    for (const auto& [left, right] : modeMenuDigits) {
        console.tabTo(modeMenuColumn);
        console.printLine(modeMenuEntry(left) + std::string(modeMenuGap) + modeMenuEntry(right));
    }
    std::string key;
    while (!isMenuDigit(key) && key != console::keys::escape) key = console.inkey();  // inkey idles between empty polls
    if (isMenuDigit(key)) link.sendLine(radio::command::setMode(key));
    console.cls();
    console.viewPrintReset();
}

void toggleSplit(radio::RadioLink& link, std::string_view ifReply) {
    sendStep(link, splitSteps, radio::piece(ifReply, radio::ifReply::split));
}

void stepVfoMemory(radio::RadioLink& link, std::string_view ifReply) {
    sendStep(link, selectionSteps, radio::piece(ifReply, radio::ifReply::selection));
}

}  // namespace display

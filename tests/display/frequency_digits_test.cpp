// SPDX-License-Identifier: GPL-3.0-or-later
// The kHz entry's conversion to the eight digits of the F command, the test
// for an entry without digits, and the VFO/MEM cell texts.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "display/frequency_entry.h"
#include "display/live_display.h"

namespace {

struct DigitsCase {
    std::string entry;
    std::optional<std::string> digits;
};

std::ostream& operator<<(std::ostream& out, const DigitsCase& c) {
    return out << '"' << c.entry << "\" -> " << c.digits.value_or("(nothing)");
}

class FrequencyDigits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(FrequencyDigits, GivesTheEightDigitsOfTheFrequencyInHertz) {
    EXPECT_EQ(display::frequencyDigits(GetParam().entry), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FrequencyDigits,
    ::testing::Values(
        // Plain entries, leading zeros kept.
        DigitsCase{"7050", "07050000"}, DigitsCase{"14195.5", "14195500"}, DigitsCase{"14195", "14195000"},
        DigitsCase{"0", "00000000"}, DigitsCase{"+3500", "03500000"}, DigitsCase{".5", "00000500"},
        DigitsCase{"1.", "00001000"},
        // Single precision: the kHz value and the Hz value are each rounded to float.
        DigitsCase{"16777.217", "16777216"}, DigitsCase{"21074.001", "21074002"},
        DigitsCase{"99999.999", "00000000"},  // the float kHz value is 100000 exactly
        DigitsCase{"1147483", "47483008"},    // a multiple of 128 at this size
        // Only the last eight digits of the Hz value remain.
        DigitsCase{"150000", "50000000"},
        // Half a hertz goes to the even neighbour.
        DigitsCase{"0.0015", "00000002"}, DigitsCase{"0.0025", "00000002"}, DigitsCase{"0.0045", "00000004"},
        // Blanks, tabs, line feeds and carriage returns are skipped wherever they stand.
        DigitsCase{"14 195", "14195000"}, DigitsCase{" \t7 0\r5\n0 ", "07050000"}, DigitsCase{"- 5", "99995000"},
        DigitsCase{"1 e 3", "01000000"},
        // Reading stops at the first character that is not part of a number.
        DigitsCase{"14195abc", "14195000"}, DigitsCase{"7.050.5", "00007050"}, DigitsCase{"7050;FA", "07050000"},
        DigitsCase{"1e", "00001000"}, DigitsCase{"1e+", "00001000"}, DigitsCase{"--5", "00000000"},
        // No digits at all counts as 0.
        DigitsCase{"", "00000000"}, DigitsCase{"abc", "00000000"}, DigitsCase{".", "00000000"},
        DigitsCase{"e5", "00000000"}, DigitsCase{"-", "00000000"},
        // Negative entries: what is left of 1,000,000,000 minus the Hz value.
        DigitsCase{"-5", "99995000"}, DigitsCase{"-990000", "10000000"},
        // Exponents: E or D in either case, with an optional sign.
        DigitsCase{"1e3", "01000000"}, DigitsCase{"1E3", "01000000"}, DigitsCase{"1D3", "01000000"},
        DigitsCase{"1d3", "01000000"}, DigitsCase{"7.05e+3", "07050000"}, DigitsCase{"7050000e-3", "07050000"},
        DigitsCase{"1e-999", "00000000"},
        // Outside the 8-digit range of the offset value: nothing.
        DigitsCase{"-990001", std::nullopt}, DigitsCase{"1147483.647", std::nullopt},
        DigitsCase{"2000000", std::nullopt}, DigitsCase{"-1000000", std::nullopt},
        DigitsCase{"1e39", std::nullopt},   // beyond a float
        DigitsCase{"1e999", std::nullopt},  // beyond a double
        DigitsCase{"-1e999", std::nullopt}, DigitsCase{"1e99999999999999999999", std::nullopt}));

struct NumberCase {
    std::string entry;
    bool number;
};

void PrintTo(const NumberCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.entry) << (shown.number ? " is a number" : " is none");
}

class HasNumber : public ::testing::TestWithParam<NumberCase> {};

// F1 sends nothing for an entry without a digit, though its digits would be 0.
TEST_P(HasNumber, TellsAnEntryWithADigitFromOneWithout) {
    EXPECT_EQ(display::hasNumber(GetParam().entry), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Entries, HasNumber,
                         ::testing::Values(NumberCase{"7050", true}, NumberCase{"0", true}, NumberCase{".5", true},
                                           NumberCase{"1.", true}, NumberCase{" - 5", true},
                                           NumberCase{"14195abc", true}, NumberCase{"", false},
                                           NumberCase{"abc", false}, NumberCase{".", false}, NumberCase{"-", false},
                                           NumberCase{"e5", false}, NumberCase{" \t", false}));

struct SelectionCase {
    std::string selection;
    std::optional<std::string> text;
};

void PrintTo(const SelectionCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.selection) << " -> " << ::testing::PrintToString(shown.text);
}

class SelectionText : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionText, NamesTheVfoOrMemory) {
    const auto text = display::selectionText(GetParam().selection);
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Selections, SelectionText,
                         ::testing::Values(SelectionCase{"0", "  A   "}, SelectionCase{"1", "  B   "},
                                           SelectionCase{"2", "Memory"}, SelectionCase{"3", std::nullopt},
                                           SelectionCase{"", std::nullopt}, SelectionCase{" ", std::nullopt},
                                           SelectionCase{"00", std::nullopt}));

}  // namespace

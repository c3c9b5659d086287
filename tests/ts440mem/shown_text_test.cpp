// SPDX-License-Identifier: GPL-3.0-or-later
// Values echoed on stderr: what would drive a terminal is escaped, UTF-8
// text stays, and a long value is cut.
#include <gtest/gtest.h>

#include <string>

#include "ts440mem/shown_text.h"

namespace ts440mem {
namespace {

struct Shown {
    std::string text;
    std::string safe;
};

TEST(ShownText, EscapesControlsC1AndBrokenUtf8AndKeepsTheRest) {
    const Shown cases[] = {
        {"Club 2m", "Club 2m"},
        {"Z\xC3\xBCrich \xE2\x86\x91 \xF0\x9F\x93\xA1", "Z\xC3\xBCrich \xE2\x86\x91 \xF0\x9F\x93\xA1"},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        {"del\x7f", "del\\x7F"},
        {"\xC2\x9B"
         "1m",
         "\\xC2\\x9B1m"},            // U+009B, CSI
        {"\xC2\x85", "\\xC2\\x85"},  // U+0085, NEL
        {"\xC2\xA0", "\xC2\xA0"},    // U+00A0 is text
        {"\x9B"
         "1m",
         "\\x9B1m"},                          // a raw C1 byte
        {"\xC0\xAF", "\\xC0\\xAF"},           // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"\xE2\x86", "\\xE2\\x86"},           // cut short
    };
    for (const Shown& shown : cases) {
        EXPECT_EQ(safeShown(shown.text), shown.safe) << shown.text;
        EXPECT_EQ(shownValue(shown.text), shown.safe) << shown.text;
    }
}

TEST(ShownText, AValueIsCutAfterEightyCharactersAPathNever) {
    EXPECT_EQ(shownValue(std::string(80, 'x')), std::string(80, 'x'));
    EXPECT_EQ(shownValue(std::string(81, 'x')), std::string(80, 'x') + "...");
    EXPECT_EQ(shownValue(std::string(2'000'000, 'x')), std::string(80, 'x') + "...");
    // An escape or a UTF-8 character counts as one.
    EXPECT_EQ(shownValue(std::string(79, 'x') + "\x1b\x1b"), std::string(79, 'x') + "\\x1B...");
    EXPECT_EQ(shownValue(std::string(79, 'x') + "\xC3\xBC\xC3\xBC"), std::string(79, 'x') + "\xC3\xBC...");
    EXPECT_EQ(safeShown(std::string(5000, 'p')), std::string(5000, 'p'));
}

}  // namespace
}  // namespace ts440mem

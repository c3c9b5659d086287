// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "shell/safe_text.h"

namespace {

// Runs shell::safeText over raw strings paired with what should be shown: bytes such as ESC, BEL,
// NUL and DEL come back as \x with two uppercase hex digits, so ESC becomes \x1B, while a newline,
// UTF-8 text and an empty string pass unchanged.
TEST(SafeText, ControlBytesAreShownNotSent) {
    const std::pair<std::string, std::string> table[] = {
        {"cannot open COM1 (/dev/ttyUSB0): No such file or directory",
         "cannot open COM1 (/dev/ttyUSB0): No such file or directory"},
        {"/tmp/\x1b[2J/tty", "/tmp/\\x1B[2J/tty"},
        {"bell\a tab\t cr\r del\x7f", "bell\\x07 tab\\x09 cr\\x0D del\\x7F"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"line one\nline two", "line one\nline two"},
        {"Permission denied \u2014 is your user in the dialout group?",
         "Permission denied \u2014 is your user in the dialout group?"},
        {"", ""},
    };
    for (const auto& [text, shown] : table) EXPECT_EQ(shell::safeText(text), shown);
}

}  // namespace

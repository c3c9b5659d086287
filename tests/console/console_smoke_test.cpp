// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "console/console.h"
#include "support/fake_terminal.h"
#include "support/screen_text.h"

// The answer is trimmed but its echo is not: 23 characters from column 15 put the "?" in column 38
// and the 2 in column 41.
TEST(ConsoleSmoke, InputLineReturnsValue) {
    support::FakeTerminal terminal;
    console::Console con(terminal);
    con.locate(10, 15);
    con.printText("Which Com Port  1 or 2 ");
    terminal.type(" 2 \r");
    EXPECT_EQ(con.inputLine("", true), "2");
    EXPECT_EQ(console::cellsAt(con.screen(), 10, 38, 5), "?  2 ");
    EXPECT_EQ(support::rowUtf8(con.screen(), 10).substr(14, 10), "Which Com ");
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The screen model cell by cell: fit rule, pending column, line ends,
// viewport scrolling, tabTo, locate/viewPrint bounds, cls, control codes.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"

namespace {

using console::Screen;

// Drives a grid of 25 rows by 80 columns through its printing and cursor functions and checks
// cells, cursor and viewport after each step. Rows and columns count from 1, and column 81 is a
// cursor position without a cell: the state after writing column 80, before the wrap happens.
// Printing first checks whether the text fits the row, and a line end at the bottom of the
// viewport scrolls the viewport's rows alone. Row 25 lies outside the starting viewport of 1 to
// 24, so it has rules of its own.
const std::string blankRow(80, ' ');

// Every row filled with its own letter (row 1 'A' ... row 25 'Y'), so a
// scroll shows which rows moved and which stayed.
Screen letteredScreen() {
    Screen screen;
    for (int row = 1; row <= console::screenRows; ++row) {
        // Rows count from 1 but the array from 0, so row 25 is cells[24] and holds 'Y'.
        screen.cells[static_cast<std::size_t>(row - 1)].fill(static_cast<unsigned char>('A' + row - 1));
    }
    return screen;
}

// Takes the row where the text started, not where it is now: after a scroll by one, row 21 is
// compared with letterRow(22).
std::string letterRow(int originalRow) { return std::string(80, static_cast<char>('A' + originalRow - 1)); }

// The checks are non-fatal, so a wrong row does not hide a wrong column, and the caller's test
// goes on.
void expectCursor(const Screen& screen, int row, int column) {
    EXPECT_EQ(screen.row, row);
    EXPECT_EQ(screen.column, column);
}

TEST(Screen, StartsBlankWithCursorHomeAndViewportToRow24) {
    const Screen screen;
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(console::rowText(screen, row), blankRow) << "row " << row;
    }
    expectCursor(screen, 1, 1);
    EXPECT_EQ(screen.viewTop, 1);
    EXPECT_EQ(screen.viewBottom, 24);
}

TEST(Screen, FullRowLineThenOneCharacterLandsOnTheNextRowNotTwoDown) {
    Screen screen;
    const std::string full(80, 'x');
    console::printLine(screen, full);
    // The 80 characters leave the wrap pending, and the line end uses it up. Wrapping right at
    // column 80 and then ending the line would give row 3.
    expectCursor(screen, 2, 1);
    console::printText(screen, "Z");
    EXPECT_EQ(console::rowText(screen, 1), full);
    EXPECT_EQ(console::cellsAt(screen, 2, 1, 2), "Z ");
    EXPECT_EQ(console::rowText(screen, 3), blankRow);
    expectCursor(screen, 2, 2);
}

TEST(Screen, CharacterInColumn80LeavesThePendingColumn) {
    Screen screen;
    // A refused locate leaves the cursor where it was, which would make the later checks
    // meaningless, so the test stops here.
    ASSERT_TRUE(console::locate(screen, 3, 80));
    console::printText(screen, "Q");
    EXPECT_EQ(console::cellsAt(screen, 3, 80, 1), "Q");
    expectCursor(screen, 3, console::pendingColumn);
    // The next character resolves it with a line end first.
    console::writeByte(screen, 'R');
    EXPECT_EQ(console::cellsAt(screen, 4, 1, 1), "R");
    expectCursor(screen, 4, 2);
}

TEST(Screen, LineEndFromThePendingColumnMovesOneRow) {
    Screen screen;
    console::printText(screen, std::string(80, 'x'));
    expectCursor(screen, 1, 81);
    // The pending wrap and the line end count as one move: from row 1 to row 2, not to row 3.
    console::lineEnd(screen);
    expectCursor(screen, 2, 1);
}

// One print starting on row 5. Column 81 as the end means that the wrap is still pending, and the
// text position is not looked at when the text is empty.
struct FitCase {
    int startColumn;
    std::string text;
    int endRow;  // starting on row 5
    int endColumn;
    int textRow;  // where the text's first character went
    int textColumn;
};

void PrintTo(const FitCase& shown, std::ostream* out) {
    *out << "column " << shown.startColumn << " " << ::testing::PrintToString(shown.text);
}

class FitRule : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRule, MovesToTheNextRowOnlyWhenTheTextDoesNotFit) {
    const FitCase& c = GetParam();
    Screen screen;
    ASSERT_TRUE(console::locate(screen, 5, 1));
    // Starting from column 1, tabTo can reach any start column of the cases without a line end. It
    // writes spaces on the way, which do not disturb the check of the first character.
    console::tabTo(screen, c.startColumn);
    ASSERT_EQ(screen.column, c.startColumn);
    console::printText(screen, c.text);
    expectCursor(screen, c.endRow, c.endColumn);
    if (!c.text.empty()) {
        EXPECT_EQ(console::cellsAt(screen, c.textRow, c.textColumn, 1), c.text.substr(0, 1));
    }
}

// From column 71 ten characters take columns 71 to 80 and stay. From 72 the last would need column
// 81, so the whole text moves down and ends with the cursor in column 11. The 85 characters cannot
// fit on any row, so they start where they are in column 1: 80 on row 5, five on row 6, cursor in
// column 6.
INSTANTIATE_TEST_SUITE_P(Cases, FitRule,
                         ::testing::Values(FitCase{75, "0123456789", 6, 11, 6, 1},   // does not fit: next row first
                                           FitCase{71, "0123456789", 5, 81, 5, 71},  // fits exactly: pending column
                                           FitCase{72, "0123456789", 6, 11, 6, 1},   // one too many
                                           FitCase{1, std::string(85, 'w'), 6, 6, 5, 1},  // longer than a row wraps on
                                           FitCase{40, "", 5, 40, 5, 40},                 // empty text always fits
                                           FitCase{80, "", 5, 80, 5, 80}));

TEST(Screen, EmptyTextInThePendingColumnStartsNoRow) {
    Screen screen;
    console::printText(screen, std::string(80, 'x'));
    // A pending wrap is resolved by a character, and empty text has none.
    console::printText(screen, "");
    expectCursor(screen, 1, 81);
}

TEST(Screen, PrintLineOfEmptyTextIsABareLineEnd) {
    Screen screen;
    console::printText(screen, "ab");
    console::printLine(screen, "");
    // The cursor was in column 3, so this is a plain move to the next row that leaves "ab" in
    // place.
    expectCursor(screen, 2, 1);
    EXPECT_EQ(console::cellsAt(screen, 1, 1, 3), "ab ");
}

TEST(Screen, LongTextFromColumn1ContinuesOnFollowingRows) {
    Screen screen;
    std::string text;
    for (int i = 0; i < 170; ++i) {
        // The alphabet repeats every 26 characters and a row holds 80, so row 2 starts with 'c'
        // and row 3 with 'e'. A character lost or doubled at a wrap therefore shows.
        text += static_cast<char>('a' + i % 26);
    }
    console::printText(screen, text);
    EXPECT_EQ(console::rowText(screen, 1), text.substr(0, 80));
    EXPECT_EQ(console::rowText(screen, 2), text.substr(80, 80));
    EXPECT_EQ(console::cellsAt(screen, 3, 1, 10), text.substr(160, 10));
    expectCursor(screen, 3, 11);
}

// One tabTo call from row 5. A cursor column of 81 stands for the pending column, which the test
// reaches by writing into column 80.
struct TabCase {
    int cursorColumn;
    int target;
    int endRow;  // starting on row 5
    int endColumn;
};

void PrintTo(const TabCase& shown, std::ostream* out) {
    *out << "column " << shown.cursorColumn << " to " << shown.target;
}

class TabTo : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabTo, WritesSpacesUpToTheTargetColumn) {
    const TabCase& c = GetParam();
    Screen screen = letteredScreen();
    // locate refuses column 81, so the test goes to column 80 and lets one written character
    // create the pending state.
    ASSERT_TRUE(console::locate(screen, 5, c.cursorColumn == 81 ? 80 : c.cursorColumn));
    if (c.cursorColumn == 81) {
        console::writeByte(screen, 'e');
    }
    console::tabTo(screen, c.target);
    expectCursor(screen, c.endRow, c.endColumn);
    // The spaces overwrite what the cells showed; nothing past them changes.
    const int firstSpace = c.endRow == 5 ? std::min(c.cursorColumn, c.endColumn) : 1;
    // The cell under the final cursor is not written: ending in column 20 of a new row means 19
    // spaces, in columns 1 to 19.
    const int spaces = c.endColumn - firstSpace;
    EXPECT_EQ(console::cellsAt(screen, c.endRow, firstSpace, spaces), std::string(spaces, ' '));
    // From the end column to column 80 there are 81 - endColumn cells, and they must still hold
    // the row's letter.
    EXPECT_EQ(console::cellsAt(screen, c.endRow, c.endColumn, 81 - c.endColumn),
              std::string(81 - c.endColumn, static_cast<char>('A' + c.endRow - 1)));
    if (c.endRow == 5) {
        // The cells left of the starting cursor must be untouched too. For a cursor in column 1
        // both sides are empty strings.
        EXPECT_EQ(console::cellsAt(screen, 5, 1, c.cursorColumn - 1), std::string(c.cursorColumn - 1, 'E'));
    }
}

// Target 100 wraps to 99 mod 80 + 1 = 20, still ahead of column 10, so the row stays. Target -7
// counts as column 1, which is behind column 5 and so costs a line end. From the pending column,
// target 25 goes down one row, not two, and writes 24 spaces.
INSTANTIATE_TEST_SUITE_P(Cases, TabTo,
                         ::testing::Values(TabCase{20, 20, 5, 20},  // already there: nothing printed
                                           TabCase{35, 20, 6, 20},  // past it: line end, 19 spaces
                                           TabCase{1, 30, 5, 30}, TabCase{17, 18, 5, 18},
                                           TabCase{10, 100, 5, 20},                         // ((100-1) mod 80) + 1
                                           TabCase{10, 81, 6, 1},                           // 81 is column 1
                                           TabCase{1, 0, 5, 1},                             // n-1 negative counts as 0
                                           TabCase{5, -7, 6, 1}, TabCase{81, 25, 6, 25}));  // from the pending column

TEST(Screen, TabToSpacesIgnoreTheFitRule) {
    Screen screen;
    ASSERT_TRUE(console::locate(screen, 2, 5));
    console::tabTo(screen, 80);
    // The 75 spaces fill columns 5 to 79, so the cursor stands on column 80 with no wrap pending.
    expectCursor(screen, 2, 80);
    EXPECT_EQ(console::rowText(screen, 3), blankRow);
}

TEST(Screen, LineEndOnViewportBottomScrollsOnlyTheViewport) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, 21, 24));
    // locate has to follow viewPrint, because an accepted viewPrint moves the cursor to the top
    // row of the new viewport.
    ASSERT_TRUE(console::locate(screen, 24, 7));
    console::lineEnd(screen);
    expectCursor(screen, 24, 1);
    for (int row = 1; row <= 20; ++row) {
        EXPECT_EQ(console::rowText(screen, row), letterRow(row)) << "row " << row;
    }
    // Rows 22 to 24 move up by one, the old text of row 21 is lost and row 24 comes in blank.
    EXPECT_EQ(console::rowText(screen, 21), letterRow(22));
    EXPECT_EQ(console::rowText(screen, 22), letterRow(23));
    EXPECT_EQ(console::rowText(screen, 23), letterRow(24));
    EXPECT_EQ(console::rowText(screen, 24), blankRow);
    EXPECT_EQ(console::rowText(screen, 25), letterRow(25));
}

TEST(Screen, LineEndOnRow25OutsideTheViewportScrollsTheViewport) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::locate(screen, 25, 10));
    console::lineEnd(screen);
    // There is no row below 25 to go to, so the cursor ends on the viewport's bottom row, which
    // the scroll has just emptied. Row 25 keeps its text.
    expectCursor(screen, 24, 1);
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(console::rowText(screen, row), letterRow(row + 1)) << "row " << row;
    }
    EXPECT_EQ(console::rowText(screen, 24), blankRow);
    EXPECT_EQ(console::rowText(screen, 25), letterRow(25));
}

TEST(Screen, LineEndOnRow25BelowANarrowViewportScrollsThatViewport) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, 21, 22));
    ASSERT_TRUE(console::locate(screen, 25, 1));
    console::lineEnd(screen);
    // The cursor goes to the bottom of the current viewport, row 22, and not to row 24. The rows
    // between the viewport and row 25 do not move.
    expectCursor(screen, 22, 1);
    EXPECT_EQ(console::rowText(screen, 20), letterRow(20));
    EXPECT_EQ(console::rowText(screen, 21), letterRow(22));
    EXPECT_EQ(console::rowText(screen, 22), blankRow);
    EXPECT_EQ(console::rowText(screen, 23), letterRow(23));
    EXPECT_EQ(console::rowText(screen, 25), letterRow(25));
}

TEST(Screen, TextWrappingOffRow25ContinuesOnTheViewportBottom) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::locate(screen, 25, 75));
    console::printText(screen, "0123456789");
    // Columns 75 to 80 hold six characters and the text has ten, so a line end comes first: it
    // scrolls the viewport and the text starts on row 24. The eleventh cell is a space because
    // that row was blanked.
    EXPECT_EQ(console::cellsAt(screen, 24, 1, 11), "0123456789 ");
    EXPECT_EQ(console::rowText(screen, 23), letterRow(24));
    EXPECT_EQ(console::rowText(screen, 25), letterRow(25));
    expectCursor(screen, 24, 11);
}

TEST(Screen, AfterViewPrintResetALineEndOnRow25ScrollsTheWholeScreen) {
    Screen screen = letteredScreen();
    // The reset viewport includes row 25, unlike the one a new screen starts with, so row 25 now
    // scrolls with the others.
    console::viewPrintReset(screen);
    EXPECT_EQ(screen.viewTop, 1);
    EXPECT_EQ(screen.viewBottom, 25);
    expectCursor(screen, 1, 1);
    ASSERT_TRUE(console::locate(screen, 25, 1));
    console::printLine(screen, "last");
    expectCursor(screen, 25, 1);
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(console::rowText(screen, row), letterRow(row + 1)) << "row " << row;
    }
    // "last" was written over the first four letters of row 25 before the line end moved that row
    // up to 24.
    EXPECT_EQ(console::cellsAt(screen, 24, 1, 5), "lastY");
    EXPECT_EQ(console::rowText(screen, 25), blankRow);
}

// A viewport, a position asked for inside or outside it, and whether locate takes it.
struct LocateCase {
    int top;
    int bottom;
    int row;
    int column;
    bool accepted;
};

void PrintTo(const LocateCase& shown, std::ostream* out) {
    *out << "view " << shown.top << "-" << shown.bottom << " at " << shown.row << "," << shown.column;
}

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, AcceptsRowsOfTheViewportAndRow25AndColumns1To80) {
    const LocateCase& c = GetParam();
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, c.top, c.bottom));
    // Column 3 differs from the column 1 that viewPrint sets, so a refused call that still homed
    // the cursor would be noticed.
    ASSERT_TRUE(console::locate(screen, c.top, 3));
    const Screen before = screen;
    EXPECT_EQ(console::locate(screen, c.row, c.column), c.accepted);
    if (c.accepted) {
        expectCursor(screen, c.row, c.column);
    } else {
        expectCursor(screen, before.row, before.column);
    }
    // Accepted or not, locate changes neither the cells nor the viewport.
    EXPECT_EQ(screen.cells, before.cells);
    EXPECT_EQ(screen.viewTop, c.top);
    EXPECT_EQ(screen.viewBottom, c.bottom);
}

// With the viewport at 21 to 22, row 25 is accepted but row 23 is refused, although it is on the
// screen. Column 81 is refused too: the pending column is reached by writing, not by locate.
INSTANTIATE_TEST_SUITE_P(Cases, Locate,
                         ::testing::Values(LocateCase{21, 24, 25, 28, true}, LocateCase{1, 24, 25, 28, true},
                                           LocateCase{21, 22, 25, 1, true}, LocateCase{21, 22, 23, 1, false},
                                           LocateCase{21, 24, 20, 1, false}, LocateCase{21, 24, 24, 80, true},
                                           LocateCase{1, 24, 1, 81, false}, LocateCase{1, 24, 1, 0, false},
                                           LocateCase{1, 24, 0, 1, false}, LocateCase{1, 25, 26, 1, false},
                                           LocateCase{1, 24, 24, 1, true}));

// A viewport asked for and whether it is accepted. A refused one has to leave the starting
// viewport of 1 to 24.
struct ViewCase {
    int top;
    int bottom;
    bool accepted;
};

void PrintTo(const ViewCase& shown, std::ostream* out) { *out << "view " << shown.top << "-" << shown.bottom; }

class ViewPrint : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewPrint, NeedsOneToTwentyFiveInOrder) {
    const ViewCase& c = GetParam();
    Screen screen = letteredScreen();
    // Row 7, column 9 is not where any accepted case puts the cursor, so a moved cursor and a kept
    // one cannot be confused.
    ASSERT_TRUE(console::locate(screen, 7, 9));
    EXPECT_EQ(console::viewPrint(screen, c.top, c.bottom), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(screen.viewTop, c.top);
        EXPECT_EQ(screen.viewBottom, c.bottom);
        expectCursor(screen, c.top, 1);
    } else {
        EXPECT_EQ(screen.viewTop, 1);
        EXPECT_EQ(screen.viewBottom, 24);
        expectCursor(screen, 7, 9);
    }
    // Setting a viewport neither clears nor scrolls, even when row 7 lies inside it.
    EXPECT_EQ(console::rowText(screen, 7), letterRow(7));
}

// The top may equal the bottom, which gives a viewport of one row, and that row may be 25. The
// refused cases break one bound each: top below 1, bottom above 25, or top after bottom.
INSTANTIATE_TEST_SUITE_P(Cases, ViewPrint,
                         ::testing::Values(ViewCase{1, 25, true}, ViewCase{21, 24, true}, ViewCase{25, 25, true},
                                           ViewCase{3, 3, true}, ViewCase{0, 5, false}, ViewCase{5, 4, false},
                                           ViewCase{1, 26, false}, ViewCase{-1, 10, false}));

TEST(Screen, ClsWithNarrowViewportBlanksItsRowsAndRow25Only) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, 21, 24));
    ASSERT_TRUE(console::locate(screen, 23, 40));
    console::cls(screen);
    // The cursor goes to the top row of the viewport, not to row 1 of the screen.
    expectCursor(screen, 21, 1);
    for (int row = 1; row <= 20; ++row) {
        EXPECT_EQ(console::rowText(screen, row), letterRow(row)) << "row " << row;
    }
    for (int row = 21; row <= 25; ++row) {
        EXPECT_EQ(console::rowText(screen, row), blankRow) << "row " << row;
    }
}

TEST(Screen, ClsWithViewportAboveOtherRowsKeepsThem) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, 2, 3));
    console::cls(screen);
    EXPECT_EQ(console::rowText(screen, 1), letterRow(1));
    EXPECT_EQ(console::rowText(screen, 2), blankRow);
    EXPECT_EQ(console::rowText(screen, 3), blankRow);
    EXPECT_EQ(console::rowText(screen, 4), letterRow(4));
    // Rows 4 to 24 lie between the viewport and row 25 and are skipped, so the clearing covers two
    // separate areas.
    EXPECT_EQ(console::rowText(screen, 24), letterRow(24));
    EXPECT_EQ(console::rowText(screen, 25), blankRow);
    expectCursor(screen, 2, 1);
}

TEST(Screen, ClsWithStartUpViewportBlanksEverythingAndHomes) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::locate(screen, 25, 5));
    console::cls(screen);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(console::rowText(screen, row), blankRow) << "row " << row;
    }
    // Starting from row 25 makes no difference: the cursor still goes to the viewport's top row.
    expectCursor(screen, 1, 1);
}

// One control byte with the cursor before and after it. A start column of 81 means the pending
// column, and the name becomes the test's suffix.
struct ControlCase {
    std::string name;
    unsigned char byte;
    int startRow;
    int startColumn;
    int endRow;
    int endColumn;
};

void PrintTo(const ControlCase& shown, std::ostream* out) {
    *out << shown.name << " at " << shown.startRow << "," << shown.startColumn;
}

class ControlCode : public ::testing::TestWithParam<ControlCase> {};

// Viewport 3..20 so the clamps at its edges show.
TEST_P(ControlCode, MovesTheCursorWithoutDrawing) {
    const ControlCase& c = GetParam();
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, 3, 20));
    ASSERT_TRUE(console::locate(screen, c.startRow, c.startColumn == 81 ? 80 : c.startColumn));
    if (c.startColumn == 81) {
        // Writes the letter that the cell already holds, so the pending state comes about without
        // changing the picture.
        console::writeByte(screen, static_cast<unsigned char>('A' + c.startRow - 1));
    }
    // The copy is taken after the set-up, so a difference can only come from the control byte.
    const auto before = screen.cells;
    console::writeByte(screen, c.byte);
    expectCursor(screen, c.endRow, c.endColumn);
    EXPECT_EQ(screen.cells, before);
}

// Line feed and carriage return are both full line ends, from 5,5 to 6,1. Home goes to the
// viewport's top, row 3. Right stops at column 80 and does not enter the pending column, while
// left from 81 steps back to 80. Up and down stop at rows 3 and 20, and on row 25, outside the
// viewport, they do nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCode,
    ::testing::Values(ControlCase{"bell", 7, 5, 5, 5, 5}, ControlCase{"lineFeed", 10, 5, 5, 6, 1},
                      ControlCase{"carriageReturn", 13, 5, 5, 6, 1}, ControlCase{"home", 11, 9, 40, 3, 1},
                      ControlCase{"right", 28, 5, 5, 5, 6}, ControlCase{"rightAtEdge", 28, 5, 80, 5, 80},
                      ControlCase{"left", 29, 5, 5, 5, 4}, ControlCase{"leftAtEdge", 29, 5, 1, 5, 1},
                      ControlCase{"leftFromPending", 29, 5, 81, 5, 80}, ControlCase{"up", 30, 5, 5, 4, 5},
                      ControlCase{"upAtViewTop", 30, 3, 5, 3, 5}, ControlCase{"down", 31, 5, 5, 6, 5},
                      ControlCase{"downAtViewBottom", 31, 20, 5, 20, 5}, ControlCase{"downOnRow25", 31, 25, 5, 25, 5},
                      ControlCase{"upOnRow25", 30, 25, 5, 25, 5}),
    [](const auto& paramInfo) { return paramInfo.param.name; });

TEST(Screen, CarriageReturnOnViewportBottomScrolls) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::locate(screen, 24, 3));
    console::printText(screen, "x\r");
    expectCursor(screen, 24, 1);
    // The 'x' went into column 3 of row 24, among its X letters, and the scroll then carried that
    // row up to 23.
    EXPECT_EQ(console::cellsAt(screen, 23, 1, 4), "XXxX");
    EXPECT_EQ(console::rowText(screen, 24), blankRow);
}

TEST(Screen, FormFeedClearsLikeCls) {
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::viewPrint(screen, 21, 24));
    // viewPrint has put the cursor on row 21, so "ab" is written there first and the form feed has
    // to remove it again.
    console::printText(screen, "ab\x0c");
    expectCursor(screen, 21, 1);
    EXPECT_EQ(console::rowText(screen, 20), letterRow(20));
    EXPECT_EQ(console::rowText(screen, 21), blankRow);
    EXPECT_EQ(console::rowText(screen, 25), blankRow);
}

// One tab byte on row 2. End column 81 means that the spaces filled the row and the wrap is
// pending.
struct TabCodeCase {
    int startColumn;
    int endRow;  // starting on row 2
    int endColumn;
};

void PrintTo(const TabCodeCase& shown, std::ostream* out) { *out << "column " << shown.startColumn; }

class TabCode : public ::testing::TestWithParam<TabCodeCase> {};

TEST_P(TabCode, WritesSpacesToTheNextEighthColumn) {
    const TabCodeCase& c = GetParam();
    Screen screen = letteredScreen();
    ASSERT_TRUE(console::locate(screen, 2, c.startColumn == 81 ? 80 : c.startColumn));
    if (c.startColumn == 81) {
        // 'B' is the letter of row 2, so reaching the pending column leaves the row as it was.
        console::writeByte(screen, 'B');
    }
    console::writeByte(screen, '\t');
    expectCursor(screen, c.endRow, c.endColumn);
    // After a wrap the spaces start in column 1 of the new row, otherwise where the cursor stood.
    const int first = c.endRow == 2 ? c.startColumn : 1;
    const int length = (c.endColumn == 81 ? 81 : c.endColumn) - first;
    EXPECT_EQ(console::cellsAt(screen, c.endRow, first, length), std::string(length, ' '));
}

// The stops are columns 9, 17 and so on, eight apart, and a cursor already on a stop goes to the
// next one. From 73 the eight spaces end with column 80, leaving the wrap pending. From 81 the
// line end comes first, then eight spaces lead to column 9 of row 3.
INSTANTIATE_TEST_SUITE_P(Cases, TabCode,
                         ::testing::Values(TabCodeCase{1, 2, 9}, TabCodeCase{5, 2, 9}, TabCodeCase{8, 2, 9},
                                           TabCodeCase{9, 2, 17}, TabCodeCase{73, 2, 81}, TabCodeCase{80, 2, 81},
                                           TabCodeCase{81, 3, 9}));

TEST(Screen, OtherBytesAreStoredAsThemselves) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        // Ten bytes act: 7, the five from 9 to 13 and the four from 28 to 31. That leaves 246 to
        // be stored, among them 0, 8 and 27.
        const bool acts = byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
        if (!acts) {
            all += static_cast<char>(byte);
        }
    }
    ASSERT_EQ(all.size(), 246u);
    Screen screen;
    console::printText(screen, all);
    std::string shown;
    for (int row = 1; row <= 4; ++row) {
        shown += console::rowText(screen, row);
    }
    EXPECT_EQ(shown.substr(0, all.size()), all);
    // Three full rows take 240 characters and the last six go on row 4, so the cursor is in column
    // 7.
    expectCursor(screen, 4, 246 - 240 + 1);
}

TEST(Screen, BoxDrawingAndArrowBytesAreCellsNotControls) {
    Screen screen;
    // The arrow bytes 24, 25 and 27 lie just below the acting range of 28 to 31, so they test its
    // lower edge.
    console::printText(screen, "\xC9\xCD\xBB\x18\x19\x1b");
    EXPECT_EQ(console::cellsAt(screen, 1, 1, 6), "\xC9\xCD\xBB\x18\x19\x1b");
    expectCursor(screen, 1, 7);
}

TEST(Screen, PrintDataStoresEveryByteControlCodesIncluded) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    Screen screen;
    // Starting on row 3 makes an acted-on control byte visible: 11 would send the cursor to row 1.
    console::locate(screen, 3, 1);
    console::printData(screen, all);
    std::string shown;
    for (int row = 3; row <= 6; ++row) shown += console::rowText(screen, row);
    EXPECT_EQ(shown.substr(0, all.size()), all);
    // 256 bytes are three rows of 80 and 16 more, so the cursor ends on row 6 in column 17.
    expectCursor(screen, 6, 256 - 240 + 1);
    // The rows above were neither cleared nor written.
    EXPECT_EQ(console::rowText(screen, 1), blankRow);
    EXPECT_EQ(console::rowText(screen, 2), blankRow);
}

TEST(Screen, PrintDataKeepsTheFitRule) {
    Screen screen;
    console::locate(screen, 1, 75);
    console::printData(screen, "\x0c\r\n\x0b\x1c\x1d\x1e\x1f");  // eight bytes do not fit in six columns
    // The move to row 2 comes from the fit rule alone. The carriage return and line feed among the
    // bytes add no rows, and eight cells put the cursor in column 9.
    expectCursor(screen, 2, 9);
    EXPECT_EQ(console::cellsAt(screen, 2, 1, 8), "\x0c\r\n\x0b\x1c\x1d\x1e\x1f");
}

TEST(Screen, CellsAtIsCutAtColumn80AndEmptyOutsideTheScreen) {
    Screen screen;
    console::printText(screen, std::string(80, 'k'));
    // Columns 78 to 80 are the three left, so a request for ten is shortened instead of running on
    // into row 2.
    EXPECT_EQ(console::cellsAt(screen, 1, 78, 10), "kkk");
    // The cursor can rest in column 81, but there is no cell there to read.
    EXPECT_EQ(console::cellsAt(screen, 1, 81, 1), "");
    EXPECT_EQ(console::cellsAt(screen, 0, 1, 1), "");
    EXPECT_EQ(console::cellsAt(screen, 26, 1, 1), "");
    EXPECT_EQ(console::cellsAt(screen, 1, 1, 0), "");
    EXPECT_EQ(console::rowText(screen, 26), "");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The 25x80 character screen as plain data, and the operations that write it.
//
// Pure code: no terminal underneath. The Console facade (console.h) owns one
// Screen and the terminal backend only copies it out, so every layout rule
// (fit rule, pending column 81, viewport scrolling) is tested cell by cell here.
//
// Rows and columns count from 1. Cells hold single CP437 bytes; a blank is ' '.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace console {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;
// The column after a character written in column 80: resolved by the next
// character (which first ends the line) or by a line end.
inline constexpr int pendingColumn = screenColumns + 1;

struct Screen {
    std::array<std::array<unsigned char, screenColumns>, screenRows> cells{};
    int row = 1;
    int column = 1;   // 1..81
    int viewTop = 1;  // the text viewport; the start-up viewport is rows 1..24
    int viewBottom = 24;

    Screen();  // all blanks, cursor (1, 1), viewport 1..24
};

// Blanks the viewport's rows and row 25; cursor to (viewTop, 1).
void cls(Screen&);
// False (nothing changes) unless the row is inside the viewport or is 25 and
// the column is 1..80; the facade turns false into "Illegal function call".
bool locate(Screen&, int row, int column);
// Fit rule, then each byte through writeByte.
void printText(Screen&, std::string_view text);
// printText, then a line end.
void printLine(Screen&, std::string_view text);
// Bytes that came from outside the program (a radio reply, a file record):
// the fit rule, then every byte stored as its glyph, control codes included,
// so such bytes can never move the cursor or clear the screen.
void printData(Screen&, std::string_view bytes);
// Spaces up to column ((n-1) mod 80)+1, after a line end when already past it.
void tabTo(Screen&, int column);
// False (nothing changes) unless 1 <= top <= bottom <= 25; cursor to (top, 1).
bool viewPrint(Screen&, int top, int bottom);
// Viewport rows 1..25, cursor (1, 1).
void viewPrintReset(Screen&);
// Column 1 of the next row, scrolling the viewport when on its bottom row
// (or on row 25 while row 25 lies outside the viewport).
void lineEnd(Screen&);
// One byte: the control codes act (7 bell: nothing; 9 tab: spaces to the next
// column 1+8k; 10 and 13: line end; 11: cursor to (viewTop, 1); 12: cls;
// 28-31 right, left, up, down, clamped to the row and the viewport); every
// other byte is stored in the cell at the cursor (line end first at column 81).
void writeByte(Screen&, unsigned char byte);

// The 80 bytes of a row; "" for a row outside 1..25.
std::string rowText(const Screen&, int row);
// Bytes of a row from a column, `length` cells long (cut at column 80); ""
// outside the screen.
std::string cellsAt(const Screen&, int row, int column, int length);

}  // namespace console

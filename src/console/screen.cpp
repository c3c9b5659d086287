// SPDX-License-Identifier: GPL-3.0-or-later
// The character screen model: cursor, viewport and the writing rules.
#include "console/screen.h"

#include <algorithm>

namespace console {

namespace {

// Applies the layout rules that decide where each byte lands in a Screen's grid and where the
// cursor goes next. Whole texts pass fitOnRow first; printText then hands each byte to writeByte,
// where control codes act and other bytes reach storeByte, while printData goes to storeByte
// directly. Line ends and scrolling meet in lineEnd. The cursor column may rest at 81 between
// calls, so code that indexes a cell must resolve that first.
constexpr unsigned char blank = ' ';
constexpr int tabStopWidth = 8;

// The bytes that act instead of being drawn.
namespace control {
constexpr unsigned char bell = 7;
constexpr unsigned char tab = 9;
constexpr unsigned char lineFeed = 10;
constexpr unsigned char home = 11;
constexpr unsigned char formFeed = 12;
constexpr unsigned char carriageReturn = 13;
constexpr unsigned char right = 28;
constexpr unsigned char left = 29;
constexpr unsigned char up = 30;
constexpr unsigned char down = 31;
}  // namespace control

// Rows start at 1 and the array at 0, with no range check here, so callers must pass 1..25.
auto& cellRow(Screen& screen, int row) { return screen.cells[static_cast<std::size_t>(row - 1)]; }
const auto& cellRow(const Screen& screen, int row) { return screen.cells[static_cast<std::size_t>(row - 1)]; }

void blankRow(Screen& screen, int row) { cellRow(screen, row).fill(blank); }

bool insideViewport(const Screen& screen, int row) { return row >= screen.viewTop && row <= screen.viewBottom; }

// Rows top+1..bottom move up by one; the bottom row becomes blank.
void scrollViewport(Screen& screen) {
    // Going downwards reads each row before it is overwritten. In a one-row viewport the loop does
    // nothing and only the blanking remains.
    for (int row = screen.viewTop; row < screen.viewBottom; ++row) {
        cellRow(screen, row) = cellRow(screen, row + 1);
    }
    blankRow(screen, screen.viewBottom);
}

// Step 1 of writing: resolve a pending column, store, advance.
void storeByte(Screen& screen, unsigned char byte) {
    // Column 81 has no cell, so the line ends before the index is formed. Waiting until now lets a
    // text fill the bottom row to column 80 without scrolling.
    if (screen.column == pendingColumn) {
        lineEnd(screen);
    }
    cellRow(screen, screen.row)[static_cast<std::size_t>(screen.column - 1)] = byte;
    ++screen.column;
}

// At least one space, then on to the next column 1 + 8k.
void writeTab(Screen& screen) {
    // From column 1 this stores eight blanks and stops at 9; from column 80 it stores one and
    // leaves 81 pending.
    do {
        storeByte(screen, blank);
    } while ((screen.column - 1) % tabStopWidth != 0);
}

// The fit rule: a text that does not fit on the rest of the row starts on
// the next one, unless the row is still empty.
void fitOnRow(Screen& screen, std::size_t length) {
    // Columns 1..81 leave 80..0 cells, so the cast never sees a negative number. At column 71, ten
    // bytes stay and eleven move down.
    const auto restOfRow = static_cast<std::size_t>(pendingColumn - screen.column);
    if (screen.column != 1 && length > restOfRow) {
        lineEnd(screen);
    }
}

}  // namespace

Screen::Screen() {
    // The array starts as zero bytes, which are not blanks.
    for (auto& cellsOfRow : cells) {
        cellsOfRow.fill(blank);
    }
}

void cls(Screen& screen) {
    for (int row = screen.viewTop; row <= screen.viewBottom; ++row) {
        blankRow(screen, row);
    }
    blankRow(screen, screenRows);
    screen.row = screen.viewTop;
    screen.column = 1;
}

bool locate(Screen& screen, int row, int column) {
    const bool rowAllowed = insideViewport(screen, row) || row == screenRows;
    const bool columnAllowed = column >= 1 && column <= screenColumns;
    if (rowAllowed && columnAllowed) {
        screen.row = row;
        screen.column = column;
    }
    return rowAllowed && columnAllowed;
}

void printText(Screen& screen, std::string_view text) {
    fitOnRow(screen, text.size());
    for (char c : text) {
        writeByte(screen, static_cast<unsigned char>(c));
    }
}

void printData(Screen& screen, std::string_view bytes) {
    fitOnRow(screen, bytes.size());
    for (char c : bytes) {
        storeByte(screen, static_cast<unsigned char>(c));
    }
}

void printLine(Screen& screen, std::string_view text) {
    printText(screen, text);
    // An 80-byte line begun in column 1 ends at pending column 81, so this advances one row, not
    // two.
    lineEnd(screen);
}

void tabTo(Screen& screen, int column) {
    // Column 80 stays 80, 81 wraps to 1, 95 becomes 15, and zero or less becomes 1.
    const int target = std::max(column - 1, 0) % screenColumns + 1;
    if (screen.column > target) {
        lineEnd(screen);
    }
    while (screen.column < target) {
        storeByte(screen, blank);
    }
}

bool viewPrint(Screen& screen, int top, int bottom) {
    const bool allowed = 1 <= top && top <= bottom && bottom <= screenRows;
    if (allowed) {
        screen.viewTop = top;
        screen.viewBottom = bottom;
        screen.row = top;
        screen.column = 1;
    }
    return allowed;
}

void viewPrintReset(Screen& screen) { viewPrint(screen, 1, screenRows); }

void lineEnd(Screen& screen) {
    // Below the viewport can only be row 25 (locate allows nothing else), and
    // a line end there scrolls the viewport like one on its bottom row.
    if (screen.row >= screen.viewBottom) {
        scrollViewport(screen);
        // With viewport 1..24 and the cursor on row 25, row 24 is blanked and takes the cursor,
        // while row 25 keeps its text.
        screen.row = screen.viewBottom;
    } else {
        ++screen.row;
    }
    screen.column = 1;
}

void writeByte(Screen& screen, unsigned char byte) {
    switch (byte) {
    case control::bell: break;
    case control::tab: writeTab(screen); break;
    // Each code ends a line by itself, so a CR LF pair advances two rows.
    case control::lineFeed:
    case control::carriageReturn: lineEnd(screen); break;
    case control::home:
        screen.row = screen.viewTop;
        screen.column = 1;
        break;
    case control::formFeed: cls(screen); break;
    case control::right:
        // At column 81 this does nothing, so the pending line end survives.
        if (screen.column < screenColumns) {
            ++screen.column;
        }
        break;
    case control::left:
        // From 81 this returns to 80, and the next stored byte overwrites that cell.
        if (screen.column > 1) {
            --screen.column;
        }
        break;
    case control::up:
        // On row 25 outside the viewport the cursor stays put.
        if (insideViewport(screen, screen.row) && screen.row > screen.viewTop) {
            --screen.row;
        }
        break;
    case control::down:
        if (insideViewport(screen, screen.row) && screen.row < screen.viewBottom) {
            ++screen.row;
        }
        break;
    default: storeByte(screen, byte); break;
    }
}

std::string rowText(const Screen& screen, int row) {
    if (row < 1 || row > screenRows) {
        return {};
    }
    const auto& cells = cellRow(screen, row);
    return std::string(cells.begin(), cells.end());
}

std::string cellsAt(const Screen& screen, int row, int column, int length) {
    if (row < 1 || row > screenRows || column < 1 || column > screenColumns || length <= 0) {
        return {};
    }
    // Column 78 with length 10 gives three cells, 78 to 80.
    const int count = std::min(length, screenColumns - column + 1);
    const auto& cells = cellRow(screen, row);
    const auto first = cells.begin() + (column - 1);
    return std::string(first, first + count);
}

}  // namespace console

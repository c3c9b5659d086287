// SPDX-License-Identifier: GPL-3.0-or-later
// The live display screen and its polling cycle.
#include "display/live_display.h"

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "display/commands.h"
#include "radio/protocol.h"

namespace display {
namespace {

// The box glyphs as the screen's CP437 bytes.
namespace glyph {
constexpr char topLeft = '\xC9';       // ╔
constexpr char topRight = '\xBB';      // ╗
constexpr char bottomLeft = '\xC8';    // ╚
constexpr char bottomRight = '\xBC';   // ╝
constexpr char doubleBar = '\xCD';     // ═
constexpr char doubleSide = '\xBA';    // ║
constexpr char teeRight = '\xCC';      // ╠
constexpr char teeLeft = '\xB9';       // ╣
constexpr char teeDown = '\xD1';       // ╤
constexpr char teeUp = '\xCF';         // ╧
constexpr char singleSide = '\xB3';    // │
constexpr char singleBar = '\xC4';     // ─
constexpr char cross = '\xC5';         // ┼
constexpr char thinTeeRight = '\xC7';  // ╟
constexpr char thinTeeLeft = '\xB6';   // ╢
}  // namespace glyph

// The columns of the vertical lines of the two tables; the cells lie between.
using TableLines = std::array<int, 6>;
constexpr TableLines upperLines{4, 17, 26, 36, 44, 73};
constexpr TableLines lowerLines{4, 14, 21, 35, 49, 73};
constexpr std::size_t cellCount = upperLines.size() - 1;
using CellTexts = std::array<std::string_view, cellCount>;

constexpr CellTexts upperHeadings{" Frequency", "  Mode", "", "", ""};
constexpr CellTexts lowerHeadings{" VFO/MEM", " M-Ch", "   VFO A", "    VFO B", "       MEMORY"};
constexpr CellTexts emptyCells{};

// The glyphs of one box row: its two ends, what stands between cells, and
// what fills a cell after its text.
struct RowGlyphs {
    char left;
    char junction;
    char right;
    char fill;
};
constexpr RowGlyphs topEdge{glyph::topLeft, glyph::doubleBar, glyph::topRight, glyph::doubleBar};
constexpr RowGlyphs tableTop{glyph::teeRight, glyph::teeDown, glyph::teeLeft, glyph::doubleBar};
constexpr RowGlyphs cellRow{glyph::doubleSide, glyph::singleSide, glyph::doubleSide, ' '};
constexpr RowGlyphs thinRule{glyph::thinTeeRight, glyph::cross, glyph::thinTeeLeft, glyph::singleBar};
constexpr RowGlyphs tableBottom{glyph::teeRight, glyph::teeUp, glyph::teeLeft, glyph::doubleBar};
constexpr RowGlyphs bottomEdge{glyph::bottomLeft, glyph::teeUp, glyph::bottomRight, glyph::doubleBar};

// Every box row starts with these blanks; the box runs from the next column.
constexpr int boxLeftColumn = 4;
constexpr int boxRightColumn = 73;

std::string boxRow(const TableLines& lines, const RowGlyphs& glyphs, const CellTexts& texts) {
    std::string row(static_cast<std::size_t>(lines.front() - 1), ' ');
    for (std::size_t cell = 0; cell < cellCount; ++cell) {
        row += cell == 0 ? glyphs.left : glyphs.junction;
        const auto width = static_cast<std::size_t>(lines[cell + 1] - lines[cell] - 1);
        std::string text(texts[cell]);
        text.resize(width, glyphs.fill);
        row += text;
    }
    row += glyphs.right;
    return row;
}

// The title row: its texts at their columns inside the box.
struct TitleText {
    int column;
    std::string_view text;
};
constexpr std::array<TitleText, 3> titleTexts{{
    {8, "Kenwood TS-440S"}, {32, "Tarno"}, {50, " ts440ctl for Linux  "},  // the credit field, 21 characters
}};

std::string titleRow() {
    std::string row(static_cast<std::size_t>(boxRightColumn), ' ');
    row[boxLeftColumn - 1] = glyph::doubleSide;
    row[boxRightColumn - 1] = glyph::doubleSide;
    for (const TitleText& title : titleTexts) {
        row.replace(static_cast<std::size_t>(title.column - 1), title.text.size(), title.text);
    }
    return row;
}

// Rows 4 to 15, top to bottom.
std::vector<std::string> boxRows() {
    return {
        boxRow(upperLines, topEdge, emptyCells),     titleRow(),
        boxRow(upperLines, tableTop, emptyCells),    boxRow(upperLines, cellRow, upperHeadings),
        boxRow(upperLines, thinRule, emptyCells),    boxRow(upperLines, cellRow, emptyCells),
        boxRow(upperLines, tableBottom, emptyCells), boxRow(lowerLines, tableTop, emptyCells),
        boxRow(lowerLines, cellRow, lowerHeadings),  boxRow(lowerLines, thinRule, emptyCells),
        boxRow(lowerLines, cellRow, emptyCells),     boxRow(lowerLines, bottomEdge, emptyCells),
    };
}

constexpr int blankRowsAbove = 3;
constexpr int blankRowsBelow = 2;
constexpr std::string_view legend = " F1 - Change Frequency   F2 - Change Mode   F3 - Toggle Split   F4 - VFO/Memory";
constexpr int leaveHintColumn = 30;
constexpr std::string_view leaveHint = "Alt X for Main Menu";

void drawScreen(console::Console& console) {
    console.cls();
    console.blankLines(blankRowsAbove);
    for (const std::string& row : boxRows()) console.printLine(row);
    console.blankLines(blankRowsBelow);
    console.printLine(legend);
    console.blankLines(1);
    console.tabTo(leaveHintColumn);
    console.printLine(leaveHint);
}

// Where each value of the status table is printed.
struct Place {
    int row;
    int column;
};
constexpr Place frequencyPlace{9, 7};
constexpr Place modePlace{9, 20};
constexpr Place offsetPlace{9, 28};
constexpr Place selectionPlace{14, 7};
constexpr Place channelPlace{14, 17};
constexpr Place vfoAPlace{14, 24};
constexpr Place vfoBPlace{14, 38};
constexpr Place memoryPlace{14, 52};

// A status flag shown as one of two texts of the same width.
struct Indicator {
    int position;
    Place place;
    std::string_view on;
    std::string_view off;
};
constexpr Indicator ritIndicator{radio::ifReply::rit, {7, 28}, "RIT", "   "};
constexpr Indicator xitIndicator{radio::ifReply::xit, {7, 32}, "XIT", "   "};
constexpr Indicator splitIndicator{radio::ifReply::split, {7, 38}, "Split", "     "};
constexpr Indicator splitOnIndicator{radio::ifReply::split, {9, 40}, "ON", "  "};
constexpr Indicator transmitIndicator{radio::ifReply::transmitting, {9, 48}, "Transmitting", "  Receiving  "};

constexpr std::string_view memoryModeGap = "  ";

constexpr std::array<std::pair<radio::Selection, std::string_view>, 3> selectionTexts{{
    {radio::Selection::vfoA, "  A   "},
    {radio::Selection::vfoB, "  B   "},
    {radio::Selection::memory, "Memory"},
}};

// What one run of the screen remembers between cycles.
struct Replies {
    std::string ifReply;
    std::string vfoAReply;
    std::string vfoBReply;
    std::string memoryReply;
};
struct LiveState {
    Replies replies;
    std::string modeLabel;       // one label for both mode lookups of a cycle
    std::string selectionLabel;  // the VFO/MEM cell
    // The type-ahead: keys typed and not yet acted on, one per complete
    // cycle, in order, as the PC's keyboard buffer held them.
    std::deque<std::string> heldKeys;
};

// Cells carry reply bytes, which are shown, never acted on.
void show(console::Console& console, Place place, std::string_view text) {
    console.locate(place.row, place.column);
    console.printDataLine(text);
}

void show(console::Console& console, const Indicator& indicator, std::string_view ifReply) {
    const bool on = radio::piece(ifReply, indicator.position) == std::string(1, radio::flag::on);
    show(console, indicator.place, on ? indicator.on : indicator.off);
}

// A digit outside the mode table leaves the label as the last lookup set it.
void lookUpMode(std::string& modeLabel, std::string_view digit) {
    if (const auto label = radio::modeText(digit)) modeLabel = *label;
}

void updateScreen(console::Console& console, LiveState& state) {
    const Replies& replies = state.replies;
    const std::string_view ifReply = replies.ifReply;
    show(console, ritIndicator, ifReply);
    show(console, xitIndicator, ifReply);
    show(console, splitIndicator, ifReply);
    show(console, frequencyPlace, radio::formatFrequency(ifReply, radio::ifReply::frequencyField));
    lookUpMode(state.modeLabel, radio::piece(ifReply, radio::ifReply::mode));
    show(console, modePlace, state.modeLabel);
    show(console, offsetPlace,
         radio::piece(ifReply, radio::ifReply::offsetSign) + " " + radio::piece(ifReply, radio::ifReply::offsetUnit) +
             "." + radio::piece(ifReply, radio::ifReply::offsetFraction));
    show(console, splitOnIndicator, ifReply);
    show(console, transmitIndicator, ifReply);
    if (const auto selection = selectionText(radio::piece(ifReply, radio::ifReply::selection))) {
        state.selectionLabel = *selection;
    }
    show(console, selectionPlace, state.selectionLabel);
    show(console, channelPlace, radio::piece(ifReply, radio::ifReply::channel));
    show(console, vfoAPlace, radio::formatFrequency(replies.vfoAReply, radio::frequencyReply::frequencyField));
    show(console, vfoBPlace, radio::formatFrequency(replies.vfoBReply, radio::frequencyReply::frequencyField));
    lookUpMode(state.modeLabel, radio::piece(replies.memoryReply, radio::memoryReply::mode));
    show(console, memoryPlace,
         radio::memoryFrequencyText(replies.memoryReply) + std::string(memoryModeGap) + state.modeLabel);
}

// A reply must begin with the two letters of the command that asked for it.
constexpr std::size_t commandLetters = 2;

bool exchange(radio::RadioLine& link, std::string_view command, std::string& reply) {
    reply = link.exchange(command, radio::pollPause);
    return radio::replyMatches(reply, command.substr(0, commandLetters));
}

// The memory query for the status reply's channel digits; nothing unless
// both are digits, so that radio bytes never become part of a command.
std::optional<std::string> memoryQuery(std::string_view ifReply) {
    const std::string channel = radio::piece(ifReply, radio::ifReply::channel);
    if (!radio::isChannelDigits(channel)) return std::nullopt;
    return radio::command::memoryRead(channel);
}

// One polling cycle; false as soon as a reply fails its check (a status
// without a channel number counts as failed).
bool pollCycle(radio::RadioLine& link, Replies& replies) {
    if (!exchange(link, radio::command::status, replies.ifReply) ||
        !exchange(link, radio::command::vfoA, replies.vfoAReply) ||
        !exchange(link, radio::command::vfoB, replies.vfoBReply)) {
        return false;
    }
    const std::optional<std::string> query = memoryQuery(replies.ifReply);
    return query && exchange(link, *query, replies.memoryReply);
}

// As many keys as the PC's keyboard buffer holds; further keys are lost.
constexpr std::size_t typeAheadLimit = 15;

// Moves the keys typed since the last look into the type-ahead.
void collectTypeAhead(console::Console& console, std::deque<std::string>& heldKeys) {
    for (std::string key = console.inkey(); !key.empty(); key = console.inkey()) {
        if (heldKeys.size() < typeAheadLimit) heldKeys.push_back(std::move(key));
    }
}

// True when an Alt X waits in the type-ahead: leaving does not wait for the
// keys before it, which are dropped with it, so stray or held-down keys and
// a silent radio cannot keep the operator in.
bool altXWaiting(std::deque<std::string>& heldKeys) {
    for (const std::string& key : heldKeys) {
        if (key == console::keys::altX) {
            heldKeys.clear();
            return true;
        }
    }
    return false;
}

// The key of a complete cycle: the oldest one of the type-ahead, or "".
std::string nextKey(std::deque<std::string>& heldKeys) {
    if (heldKeys.empty()) return {};
    std::string key = std::move(heldKeys.front());
    heldKeys.pop_front();
    return key;
}

// Runs the command of a key. Keys without a meaning are dropped.
void actOnKey(console::Console& console, radio::RadioLine& link, std::string_view key, std::string_view ifReply) {
    if (key == console::keys::f1) {
        changeFrequency(console, link);
    } else if (key == console::keys::f2) {
        changeMode(console, link);
    } else if (key == console::keys::f3) {
        toggleSplit(link, ifReply);
    } else if (key == console::keys::f4) {
        stepVfoMemory(link, ifReply);
    }
}

}  // namespace

std::optional<std::string_view> selectionText(std::string_view selection) {
    const auto selected = radio::selectionOf(selection);
    for (const auto& [which, text] : selectionTexts) {
        if (selected == which) return text;
    }
    return std::nullopt;
}

void runLiveDisplay(console::Console& console, radio::RadioLine& link) {
    drawScreen(console);
    link.openLink(radio::twoStopBits);
    LiveState state;
    bool leaving = false;
    while (!leaving) {
        const bool complete = pollCycle(link, state.replies);
        if (complete) updateScreen(console, state);
        collectTypeAhead(console, state.heldKeys);
        leaving = altXWaiting(state.heldKeys);
        if (complete && !leaving) {
            actOnKey(console, link, nextKey(state.heldKeys), state.replies.ifReply);
        }
    }
    link.closeLink();
}

}  // namespace display

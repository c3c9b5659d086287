// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/memory_pages.h"

#include <array>
#include <string_view>

#include "memory/memory_file.h"
#include "radio/protocol.h"

namespace memory {
namespace {

// Draws the pages by following a table: one entry per page gives its channel range, its footer
// labels and its two neighbours, and the key loop only moves along those links. Each drawing goes
// from the table entry to the rows and ends with the same footer routine. The bank is read and not
// changed here, so a page can be drawn again at any time from the same replies. The enumerators'
// values are the indexes into the table, so the two orders must change together.
enum class Page { low, high, split };

constexpr char upArrow = '\x18';
constexpr char downArrow = '\x19';
constexpr char line = '\xC4';  // ─
// Nine characters of frequency, a gap of two and a three-letter mode make 14, so an empty cell is
// as wide as a full one.
constexpr int emptyBodyWidth = 14;
constexpr int emptyFrequencyWidth = 9;
constexpr std::string_view cellGap = "  ";
// Eight blanks bring a cell to 2 + 2 + 14 + 8 = 26 characters, the distance from one "CH" to the
// next in the header, which keeps the cells under their headings.
constexpr std::string_view cellTail = "        ";

constexpr std::string_view channelHeader = "CH  Frequency  Mode       CH  Frequency  Mode       CH  Frequency  Mode";
constexpr std::string_view splitTitle = "Split Frequency Memory Channels";
constexpr std::string_view splitHeader = "Recieve       Transmit";
constexpr std::string_view saveHint = "Alt S  Save All Memories to Disk";
constexpr std::string_view exitHint = "Alt X Exit to Main Menu";

constexpr int splitTitleColumn = 25;
constexpr int splitHeaderColumn = 28;
constexpr int splitRowColumn = 22;
constexpr int arrowsColumn = 18;
constexpr int hintColumn = 21;

struct PageInfo {
    int first;  // channels shown on a channel page
    int last;
    std::string_view upLabel;  // names the page Up shows
    std::string_view downLabel;
    Page up;
    Page down;
};

// Entries stand in the order of Page. Down runs low, high, split and back to low, and Up runs the
// other way round; each label has to name the page its link leads to, as nothing derives one from
// the other.
constexpr std::array<PageInfo, 3> pages{{
    {0, 44, " Split Memories    ", " Memories 45 to 89", Page::split, Page::high},
    {45, 89, " Memories 00 to 44    ", " Split Memories", Page::low, Page::split},
    {firstSplitChannel, lastChannel, " Memories  45 to 89   ", " Memories 00 to 44", Page::high, Page::low},
}};

const PageInfo& infoOf(Page page) { return pages[static_cast<std::size_t>(page)]; }

void printFooter(console::Console& console, const PageInfo& info) {
    console.tabTo(arrowsColumn);
    console.printText(std::string(1, upArrow));
    console.printText(info.upLabel);
    console.printText(std::string(1, downArrow));
    console.printLine(info.downLabel);
    console.tabTo(hintColumn);
    console.printLine(saveHint);
    console.tabTo(hintColumn);
    console.printLine(exitHint);
}

void drawChannelPage(console::Console& console, const MemoryBank& bank, const PageInfo& info) {
    console.cls();
    console.printLine();
    console.printLine(channelHeader);
    console.printLine();
    console.printLine();
    // Cells follow each other without a line break: 45 channels at three to a row make 15 rows by
    // wrapping alone.
    for (int channel = info.first; channel <= info.last; ++channel) {
        console.printData(memoryCell(bank, channel));  // reply bytes inside
    }
    console.printLine();
    console.printLine();
    printFooter(console, info);
}

void printSplitChannel(console::Console& console, const MemoryBank& bank, int channel) {
    std::string receive = radio::memoryFrequencyText(bank.rxReply[channel]);
    std::string transmit = radio::memoryFrequencyText(bank.txReply[channel]);
    std::string mode = bank.channelMode[channel];
    // Only the receive reply decides whether the channel is empty; the transmit frequency is then
    // replaced as well, whatever its own reply holds.
    if (radio::isEmptyChannel(bank.rxReply[channel])) {
        receive.assign(emptyFrequencyWidth, line);
        transmit.assign(emptyFrequencyWidth, line);
        mode = radio::noModeLabel;
    }
    // A blank, two digits and three blanks take six columns, so a row begun at 22 puts the receive
    // frequency at 28, under its heading.
    console.tabTo(splitRowColumn);
    console.printText(" " + std::to_string(channel));
    console.printText("   ");
    console.printData(receive);
    console.printText("    ");
    console.printData(transmit);
    console.printText("  ");
    console.printLine(mode);
}

void drawSplitPage(console::Console& console, const MemoryBank& bank, const PageInfo& info) {
    console.viewPrintReset();
    console.cls();
    console.printLine();
    console.tabTo(splitTitleColumn);
    console.printLine(splitTitle);
    console.printLine();
    console.tabTo(splitHeaderColumn);
    console.printLine(splitHeader);
    console.printLine();
    for (int channel = info.first; channel <= info.last; ++channel) {
        printSplitChannel(console, bank, channel);
    }
    console.printLine();
    console.printLine();
    printFooter(console, info);
}

void drawPage(console::Console& console, const MemoryBank& bank, Page page) {
    if (page == Page::split) {
        drawSplitPage(console, bank, infoOf(page));
    } else {
        drawChannelPage(console, bank, infoOf(page));
    }
}

}  // namespace

std::string memoryCell(const MemoryBank& bank, int channel) {
    std::string cell = radio::channelLabel(channel);
    cell += cellGap;
    if (radio::isEmptyChannel(bank.rxReply[channel])) {
        cell.append(emptyBodyWidth, line);
    } else {
        cell += radio::memoryFrequencyText(bank.rxReply[channel]);
        cell += cellGap;
        cell += bank.channelMode[channel];
    }
    cell += cellTail;
    return cell;
}

void showMemoryPages(console::Console& console, const MemoryBank& bank, FileStore& store) {
    Page page = Page::low;
    drawPage(console, bank, page);
    bool leaving = false;
    while (!leaving) {
        const std::string key = console.waitForKey();
        if (key == console::keys::up) {
            page = infoOf(page).up;
            drawPage(console, bank, page);
        } else if (key == console::keys::down) {
            page = infoOf(page).down;
            drawPage(console, bank, page);
        } else if (key == console::keys::altS) {
            saveMemoryFile(console, bank, store);
        } else if (key == console::keys::altX) {
            leaving = true;
        }
    }
}

}  // namespace memory

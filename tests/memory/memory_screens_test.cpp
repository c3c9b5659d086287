// SPDX-License-Identifier: GPL-3.0-or-later
// The read-out, the table pages and the loading, on the scripted terminal
// (virtual clock) and the fake serial line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/memory_bank.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "memory/memory_load_screen.h"
#include "memory/memory_pages.h"
#include "memory_rig.h"
#include "radio/protocol.h"

namespace memory {
namespace {

// Runs the read-out, the page viewer and the load against a Rig with scripted keys, a scripted
// radio and a fake store, then compares screen rows and sent commands with exact expected text.
// fullRadio and fullBank build their replies by the same rule from the channel number, so what a
// run reads can be checked against a bank made directly. Each test sets up the radio, files and
// keys first, because the call under test returns only after its last key or ends with ProgramEnd.
// Where screens are counted, rig.seen holds one per scripted key, taken before that key acts.
const std::string line(1, '\xC4');  // ─
// The count must not be negative: the cast would turn -1 into an enormous length.
std::string lines(int count) { return std::string(static_cast<std::size_t>(count), '\xC4'); }

// Mode digits 1..6 round the channels: 0 LSB, 1 USB, 2 CW, 3 FM, 4 AM, 5 FSK, 6 LSB ...
char modeOf(int channel) { return static_cast<char>('1' + channel % 6); }

// A radio whose every channel is full; split halves in USB.
std::string fullRadio(const std::string& command) {
    // The channel digits sit at positions 4 and 5, so "MR0007;" gives 7. A shorter command such as
    // "ID;" makes substr throw, so this radio suits the read-out but not the query that ends a
    // load.
    const int channel = std::stoi(command.substr(4, 2));
    if (command.rfind("MR00", 0) == 0) return receiveReply(channel, channelHertz(channel), modeOf(channel));
    if (command.rfind("MR10", 0) == 0) return transmitReply(channel, transmitHertz(channel), '2');
    return {};
}

// Follows the same rule as fullRadio, which lets a saved read-out be compared with this bank byte
// for byte. Change both together.
MemoryBank fullBank() {
    MemoryBank bank;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        bank.rxReply[channel] = receiveReply(channel, channelHertz(channel), modeOf(channel));
        // The label is stored apart from the reply. A test that replaces a reply afterwards keeps
        // the old label unless it sets this entry as well.
        bank.channelMode[channel] = radio::memoryModeLabel(bank.rxReply[channel]);
    }
    // Only the split channels get a transmit half; the entries below them keep their default
    // value.
    for (int channel = firstSplitChannel; channel <= lastChannel; ++channel) {
        bank.txReply[channel] = transmitReply(channel, transmitHertz(channel), '2');
    }
    return bank;
}

// Rows count from 1 here, while screen.cells counts from 0: row 21 is cells[20].
std::string row(const console::Screen& screen, int number) { return console::rowText(screen, number); }
const std::string blankRow(80, ' ');

// Both channel tables carry this heading and the split page does not, so it also tells that the
// read-out is over and a table is drawn.
bool showsHeader(const console::Screen& screen) { return showsText(screen, "CH  Frequency  Mode"); }

// ---- read-out ------------------------------------------------------------

TEST(MemoryReadOut, AsksEveryChannelThenTheSplitHalvesAndClosesBeforeThePages) {
    Rig rig;
    rig.radio = fullRadio;
    // Starts as true so that the test fails if the first page never appears.
    bool openAtFirstPage = true;
    rig.armed = [&](const console::Screen& screen) {
        // Looks at the port only before the first key is taken, which is the moment the first page
        // shows.
        if (showsHeader(screen) && rig.seen.empty()) openAtFirstPage = rig.line->open;
        return showsHeader(screen);
    };
    rig.typeKeys({typed::altX});
    rig.link.bindPort("COM2");
    runMemoryDisplay(rig.console, rig.link, rig.store);

    std::vector<std::string> expected;
    // One hundred receive queries come first, then ten transmit queries, so command 99 is the last
    // of the first pass.
    for (int channel = 0; channel <= 99; ++channel) expected.push_back("MR00" + radio::channelLabel(channel) + ";");
    for (int channel = 90; channel <= 99; ++channel) expected.push_back("MR10" + radio::channelLabel(channel) + ";");
    EXPECT_EQ(rig.commands, expected);
    EXPECT_EQ(rig.commands.front(), "MR0000;");
    EXPECT_EQ(rig.commands[99], "MR0099;");
    // An ASSERT, because the next lines index the first opening.
    ASSERT_EQ(rig.line->opens.size(), 1u);
    EXPECT_EQ(rig.line->opens[0].stopBits, 2);
    EXPECT_EQ(rig.line->opens[0].baud, 4800);
    EXPECT_EQ(rig.opener.portNames, std::vector<std::string>{"COM2"});
    EXPECT_FALSE(openAtFirstPage);
    EXPECT_FALSE(rig.line->open);
    // Reading and looking must not write the file; only Alt S does.
    EXPECT_EQ(rig.store.replaces, 0);
}

TEST(MemoryReadOut, KeysTypedDuringTheReadOutActOnTheFirstPage) {
    Rig rig;
    rig.radio = fullRadio;
    // Never arming the rig keeps it from typing, so the only keys are those put into the terminal
    // before the run starts.
    rig.armed = [](const console::Screen&) { return false; };
    rig.terminal.type(std::string(typed::down) + std::string(typed::altX));
    rig.link.bindPort("COM1");
    runMemoryDisplay(rig.console, rig.link, rig.store);
    // Down went to the 45-89 page, Alt X returned from it.
    EXPECT_EQ(row(rig.console.screen(), 5).substr(0, 2), "45");
}

TEST(MemoryReadOut, ProgressLinesAreWrittenOverEachOtherUnpadded) {
    Rig rig;
    // Channel 7 alone stays silent; the others answer as in a full radio.
    rig.radio = [](const std::string& command) { return command == "MR0007;" ? std::string() : fullRadio(command); };
    std::vector<std::string> row12;  // row 12 as each command went out
    // The row is taken as a command goes out, before that command's own line is written, so entry
    // n shows the line of command n-1.
    rig.onCommand = [&](const std::string&, const console::Screen& screen) { row12.push_back(row(screen, 12)); };
    rig.typeKeys({typed::altX});
    rig.link.bindPort("COM1");
    runMemoryDisplay(rig.console, rig.link, rig.store);
    // One entry for each of the 100 receive and 10 transmit queries. The last query has no
    // follower, so after() can reach index 108 at most.
    ASSERT_EQ(row12.size(), 110u);
    // The line of a channel is on the screen when the next command goes out.
    const auto after = [&](std::size_t index) { return row12[index + 1]; };

    const std::string channel5 = "Reading Memory  5  07.055.00 FSK";
    EXPECT_EQ(after(5), rowWith(20, channel5));
    // The channel number is not padded: channel 5 gives 32 characters from column 20, ending in
    // column 51, while channel 50 gives 33 and ends in column 52.
    EXPECT_EQ(after(5).find_last_not_of(' ') + 1, 51u);
    const std::string channel50 = "Reading Memory  50  07.100.00  CW";
    EXPECT_EQ(after(50), rowWith(20, channel50));
    EXPECT_EQ(after(50).find_last_not_of(' ') + 1, 52u);

    // No reply for channel 7: two points and "───", the rest of channel 6's line stays.
    const std::string channel6 = "Reading Memory  6  07.056.00 LSB";
    EXPECT_EQ(after(6), rowWith(20, channel6));
    // The new line has only 25 characters, so it ends in column 44 and ".00 LSB" from channel 6
    // stays visible from column 45 on.
    EXPECT_EQ(after(7), rowWith(20, "Reading Memory  7  .. " + lines(3), rowWith(20, channel6)));

    // The transmit pass starts two columns further left; channel 99's mode
    // label keeps its last two characters in columns 51-52.
    const std::string channel99 = "Reading Memory  99  07.149.00  FM";
    EXPECT_EQ(after(99), rowWith(20, channel99));
    const std::string transmit90 = "TX Reading Memory  90  14.209.00 ";
    // This line has 33 characters from column 18 and so ends in column 50, two short of the end of
    // channel 99's line.
    EXPECT_EQ(after(100), rowWith(18, transmit90, rowWith(20, channel99)));
    EXPECT_EQ(after(100).substr(50, 2), "FM");
}

TEST(MemoryReadOut, TheSavedFileHoldsWhatTheRadioSent) {
    Rig rig;
    rig.radio = fullRadio;
    rig.armed = showsHeader;
    rig.typeKeys({typed::altS, typed::altX});
    rig.link.bindPort("COM1");
    runMemoryDisplay(rig.console, rig.link, rig.store);
    // at() throws when nothing was saved, so a missing file fails the test too.
    EXPECT_EQ(rig.store.files.at(std::string(memoryFileName)), memoryFileContent(fullBank()));
}

// A reply and the label it must give. Labels are three characters wide, so two-letter modes carry
// a leading space and the columns stay aligned.
struct ModeCase {
    std::string reply;
    std::string label;
};

TEST(MemoryReadOut, CharacterEighteenGivesTheModeLabel) {
    // With 17 characters here, the digit added in a case becomes the eighteenth. The bare front
    // therefore tests a reply that stops just short of its mode.
    const std::string front = "MR0 0500007055000";  // 17 characters
    const std::vector<ModeCase> cases{
        {front + "1", "LSB"},    {front + "2", "USB"}, {front + "3", " CW"},    {front + "4", " FM"},
        {front + "5", " AM"},    {front + "6", "FSK"}, {front + "0", lines(3)}, {front + "7", lines(3)},
        {front + "A", lines(3)}, {front, lines(3)},    {"", lines(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(radio::memoryModeLabel(c.reply), c.label);
    }
}

// ---- pages ---------------------------------------------------------------

std::string footerArrows(std::string_view up, std::string_view down) {
    // Each arrow byte is a literal of its own, so no letter or digit of the text that follows can
    // be read as part of the hex escape.
    return "\x18" + std::string(up) + "\x19" + std::string(down);
}

// A cell is 26 characters wide and three fit in a row, so rows 5 to 19 hold 15 x 3 = 45 channels.
// Row 19 therefore starts with channel 42.
TEST(MemoryPages, TheFirstPageCellByCell) {
    Rig rig;
    rig.typeKeys({typed::altX});
    showMemoryPages(rig.console, fullBank(), rig.store);
    const console::Screen& screen = rig.console.screen();

    EXPECT_EQ(row(screen, 1), blankRow);
    EXPECT_EQ(row(screen, 2), rowWith(1, "CH  Frequency  Mode       CH  Frequency  Mode       CH  Frequency  Mode"));
    EXPECT_EQ(row(screen, 3), blankRow);
    EXPECT_EQ(row(screen, 4), blankRow);
    EXPECT_EQ(row(screen, 5),
              rowWith(1, "00  07.050.00  LSB        01  07.051.00  USB        02  07.052.00   CW        "));
    EXPECT_EQ(row(screen, 19),
              rowWith(1, "42  07.092.00  LSB        43  07.093.00  USB        44  07.094.00   CW        "));
    EXPECT_EQ(row(screen, 20), blankRow);
    EXPECT_EQ(row(screen, 21), rowWith(18, footerArrows(" Split Memories    ", " Memories 45 to 89")));
    EXPECT_EQ(row(screen, 22), rowWith(21, "Alt S  Save All Memories to Disk"));
    EXPECT_EQ(row(screen, 23), rowWith(21, "Alt X Exit to Main Menu"));
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen.column, 1);
    // The footer starts in column 18; the up arrow and 19 characters of text fill columns 18 to
    // 37, which puts the down arrow at index 37.
    EXPECT_EQ(screen.cells[20][37], 0x19);  // ↓ in column 38
}

TEST(MemoryPages, TheSecondPageShowsChannels45To89) {
    Rig rig;
    rig.typeKeys({typed::down, typed::altX});
    showMemoryPages(rig.console, fullBank(), rig.store);
    const console::Screen& screen = rig.console.screen();
    EXPECT_EQ(row(screen, 5),
              rowWith(1, "45  07.095.00   FM        46  07.096.00   AM        47  07.097.00  FSK        "));
    // The third cell starts after two cells of 26, at index 52, and holds the last channel of the
    // page, 45 + 44 = 89.
    EXPECT_EQ(row(screen, 19).substr(52, 26), "89  07.139.00  FSK        ");
    EXPECT_EQ(row(screen, 21), rowWith(18, footerArrows(" Memories 00 to 44    ", " Split Memories")));
    EXPECT_EQ(screen.cells[20][40], 0x19);  // ↓ in column 41
}

TEST(MemoryPages, EmptyAndShortRepliesMakeTheirOwnCells) {
    MemoryBank bank = fullBank();
    // The mode digit is valid here, yet a frequency of zero alone makes the channel count as
    // empty.
    bank.rxReply[3] = receiveReply(3, 0, '2');  // an empty channel
    bank.rxReply[7] = "";                       // no reply at all
    // The label has to be renewed with the reply, or the cell would still show the mode fullBank
    // gave channel 7.
    bank.channelMode[7] = radio::memoryModeLabel("");
    Rig rig;
    rig.typeKeys({typed::altX});
    showMemoryPages(rig.console, bank, rig.store);
    const console::Screen& screen = rig.console.screen();

    // The 14 line characters cover the frequency (9), the gap (2) and the mode (3), so an empty
    // cell keeps the full width of 26.
    EXPECT_EQ(memoryCell(bank, 3), "03  " + lines(14) + "        ");
    // Without a reply only the two points of the frequency remain, which leaves the cell 19
    // characters wide instead of 26.
    EXPECT_EQ(memoryCell(bank, 7), "07  ..  " + lines(3) + "        ");
    EXPECT_EQ(row(screen, 6).substr(0, 26), "03  " + lines(14) + "        ");
    // The short cell of channel 7 pulls channel 8 left; channel 9 no longer fits.
    EXPECT_EQ(row(screen, 7), rowWith(1, memoryCell(bank, 6) + memoryCell(bank, 7) + memoryCell(bank, 8)));
    // Row 7 holds 26 + 19 + 26 = 71 characters. Another cell would need 97 of the 80 columns, so
    // channel 9 starts the next row as usual.
    EXPECT_EQ(row(screen, 8).substr(0, 26), memoryCell(bank, 9));
}

TEST(MemoryPages, ControlBytesInRepliesShowAsGlyphsAndClearNothing) {
    MemoryBank bank = fullBank();
    // Form feed, CR, LF and cursor moves in the frequency fields.
    bank.rxReply[3] =
        "MR0 03000\x0c\r\n\x0b\x1e\x1f"
        "0020    ;";
    // The literal is split after the control bytes because a hex escape takes in every hex digit
    // that follows: "\x0c4195000" would be read as one number.
    bank.rxReply[95] =
        "MR0 95000\x0c\x0c"
        "4195000    ;";
    bank.txReply[95] =
        "MR1 95000\x1c\x1d"
        "4225000    ;";
    Rig rig;
    // Up from the first page goes straight to the split page, so two keys are enough to see both
    // layouts.
    rig.typeKeys({typed::up, typed::altX});
    showMemoryPages(rig.console, bank, rig.store);
    // One screen before each key: the first table page, then the split page.
    ASSERT_EQ(rig.seen.size(), 2u);
    const console::Screen& first = rig.seen[0];
    // The heading is written before the cells, so it would be gone if the form feed in channel 3
    // had cleared the screen.
    EXPECT_EQ(row(first, 2), rowWith(1, "CH  Frequency  Mode       CH  Frequency  Mode       CH  Frequency  Mode"));
    EXPECT_EQ(row(first, 6).substr(0, 26), memoryCell(bank, 3));
    // The frequency comes from characters 10 to 16 of the reply, cut 2, 3 and 2 with points
    // between. The control bytes fill their places like digits.
    EXPECT_EQ(memoryCell(bank, 3).substr(4, 9),
              "\x0c\r.\n\x0b\x1e.\x1f"
              "0");
    EXPECT_EQ(row(first, 5), rowWith(1, memoryCell(bank, 0) + memoryCell(bank, 1) + memoryCell(bank, 2)));
    EXPECT_EQ(row(first, 22), rowWith(21, "Alt S  Save All Memories to Disk"));
    const console::Screen& split = rig.console.screen();
    EXPECT_EQ(row(split, 2), rowWith(25, "Split Frequency Memory Channels"));
    // The row starts in column 22, index 21. The 30 characters are the number (6), the receive
    // side (9), a gap (4), the transmit side (9) and the gap before the mode.
    EXPECT_EQ(row(split, 11).substr(21, 30), " 95   \x0c\x0c.419.50    \x1c\x1d.422.50  ");
    EXPECT_EQ(row(split, 20), rowWith(21, "Alt X Exit to Main Menu"));
}

TEST(MemoryPages, TheSplitPage) {
    MemoryBank bank = fullBank();
    // The transmit half of channel 91 still holds a frequency, but an empty receive half decides
    // for the whole row, mode included.
    bank.rxReply[91] = receiveReply(91, 0, '3');   // empty: both sides lines
    bank.txReply[92] = transmitReply(92, 0, '2');  // transmit zeros shown as they are
    bank.txReply[93] = "";                         // no transmit reply: the points alone
    Rig rig;
    rig.typeKeys({typed::up, typed::altX});
    showMemoryPages(rig.console, bank, rig.store);
    const console::Screen& screen = rig.console.screen();

    EXPECT_EQ(row(screen, 1), blankRow);
    EXPECT_EQ(row(screen, 2), rowWith(25, "Split Frequency Memory Channels"));
    EXPECT_EQ(row(screen, 3), blankRow);
    EXPECT_EQ(row(screen, 4), rowWith(28, "Recieve       Transmit"));
    EXPECT_EQ(row(screen, 5), blankRow);
    EXPECT_EQ(row(screen, 6), rowWith(22, " 90   07.140.00    14.209.00  LSB"));
    EXPECT_EQ(row(screen, 7), rowWith(22, " 91   " + lines(9) + "    " + lines(9) + "  " + lines(3)));
    // Only a receive frequency of zero turns a row into lines. A transmit half of zero is printed
    // digit by digit.
    EXPECT_EQ(row(screen, 8), rowWith(22, " 92   07.142.00    00.000.00   CW"));
    EXPECT_EQ(row(screen, 9), rowWith(22, " 93   07.143.00    ..   FM"));
    // Channels 90 to 99 take rows 6 to 15, one each, so the row is the channel minus 84.
    EXPECT_EQ(row(screen, 15), rowWith(22, " 99   07.149.00    14.209.90   FM"));
    EXPECT_EQ(row(screen, 16), blankRow);
    EXPECT_EQ(row(screen, 17), blankRow);
    EXPECT_EQ(row(screen, 18), rowWith(18, footerArrows(" Memories  45 to 89   ", " Memories 00 to 44")));
    EXPECT_EQ(row(screen, 19), rowWith(21, "Alt S  Save All Memories to Disk"));
    EXPECT_EQ(row(screen, 20), rowWith(21, "Alt X Exit to Main Menu"));
    EXPECT_EQ(screen.viewTop, 1);
    EXPECT_EQ(screen.viewBottom, 25);
}

enum class Shown { low, high, split };

// The split page is tested first because its row 5 is blank and would otherwise fall through to
// high, the answer for anything not starting with "00".
Shown pageOf(const console::Screen& screen) {
    if (showsText(screen, "Split Frequency Memory Channels")) return Shown::split;
    return row(screen, 5).substr(0, 2) == "00" ? Shown::low : Shown::high;
}

std::vector<Shown> pagesSeen(const Rig& rig) {
    std::vector<Shown> shown;
    for (const auto& screen : rig.seen) shown.push_back(pageOf(screen));
    return shown;
}

// Three steps in either direction come back to the first page. The seventh screen is the one on
// which Alt X was typed.
TEST(MemoryPages, DownAndUpGoRoundTheRing) {
    Rig rig;
    rig.typeKeys({typed::down, typed::down, typed::down, typed::up, typed::up, typed::up, typed::altX});
    showMemoryPages(rig.console, fullBank(), rig.store);
    EXPECT_EQ(pagesSeen(rig), (std::vector<Shown>{Shown::low, Shown::high, Shown::split, Shown::low, Shown::split,
                                                  Shown::high, Shown::low}));
}

TEST(MemoryPages, OtherKeysAreDropped) {
    Rig rig;
    rig.typeKeys({typed::enter, typed::f1, "q", " ", typed::down, typed::altX});
    showMemoryPages(rig.console, fullBank(), rig.store);
    ASSERT_EQ(rig.seen.size(), 6u);
    // Screen i is the one after key i, so 1 to 4 follow the four ignored keys and screen 5 follows
    // Down.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(rig.seen[i].cells, rig.seen[0].cells) << "after key " << i;
    }
    EXPECT_EQ(pageOf(rig.seen[5]), Shown::high);
    EXPECT_EQ(rig.store.replaces, 0);
}

TEST(MemoryPages, AltSSavesAndLeavesThePageAsItWas) {
    const MemoryBank bank = fullBank();
    Rig rig;
    // Saving twice shows that the page goes on taking keys after a save and that the second save
    // also leaves it unchanged.
    rig.typeKeys({typed::up, typed::altS, typed::altS, typed::altX});
    showMemoryPages(rig.console, bank, rig.store);
    ASSERT_EQ(rig.seen.size(), 4u);
    EXPECT_EQ(pageOf(rig.seen[1]), Shown::split);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(rig.seen[i].cells, rig.seen[1].cells);
        // The cursor is compared as well, since a save that moved it would not show in the cells.
        EXPECT_EQ(rig.seen[i].row, rig.seen[1].row);
        EXPECT_EQ(rig.seen[i].column, rig.seen[1].column);
    }
    // Each Alt S writes the file again, even when nothing has changed since the last one.
    EXPECT_EQ(rig.store.replaces, 2);
    EXPECT_EQ(rig.store.files.at(std::string(memoryFileName)), memoryFileContent(bank));
}

TEST(MemoryPages, AFullDiskEndsTheProgramWithTheEarlierFileKept) {
    Rig rig;
    rig.store.files[std::string(memoryFileName)] = "earlier";
    rig.store.replaceProblem = FileProblem::diskFull;
    // No Alt X is needed: the failed save ends the program from inside the page loop.
    rig.typeKeys({typed::altS});
    EXPECT_THROW(showMemoryPages(rig.console, fullBank(), rig.store), console::ProgramEnd);
    EXPECT_TRUE(showsText(rig.console.screen(), "Disk full in module"));
    EXPECT_EQ(rig.store.files.at(std::string(memoryFileName)), "earlier");
}

// ---- loading -------------------------------------------------------------

std::string fileOf(const std::vector<std::string>& records) {
    std::string file;
    for (const auto& text : records) file += memoryRecord(text);
    return file;
}

// The order of the file, which is also that of the read-out: indexes 0 to 99 are the receive
// halves and 100 to 109 the transmit halves of 90 to 99. Record 100 thus belongs to channel 90.
std::vector<std::string> recordsOf(const MemoryBank& bank) {
    std::vector<std::string> records;
    for (int channel = 0; channel <= 99; ++channel) records.push_back(bank.rxReply[channel]);
    for (int channel = 90; channel <= 99; ++channel) records.push_back(bank.txReply[channel]);
    return records;
}

// Serves as the arming condition of the load tests: the key is held back until the closing prompt
// is on the screen.
bool loadDone(const console::Screen& screen) { return showsText(screen, "Press Any Key to Continue"); }

// The radio a load talks to: it takes every write and, asked after the last
// one, tells who it is.
std::string takingRadio(const std::string& command) { return command == "ID;" ? "ID004;" : ""; }

TEST(MemoryLoad, SendsEveryRecordAsAWriteWithOneStopBit) {
    Rig rig;
    rig.radio = takingRadio;
    const auto records = recordsOf(fullBank());
    rig.store.files[std::string(memoryFileName)] = fileOf(records);
    bool openAtTheEnd = true;
    rig.armed = [&](const console::Screen& screen) {
        if (loadDone(screen)) openAtTheEnd = rig.line->open;
        return loadDone(screen);
    };
    rig.typeKeys({"k"});
    rig.link.bindPort("COM1");
    runMemoryLoad(rig.console, rig.link, rig.store);

    std::vector<std::string> expected;
    // A write is the stored reply with its first two letters changed, so "MR0 00..." goes out as
    // "MW0 00..." and the rest stays the same.
    for (const auto& record : records) expected.push_back("MW" + record.substr(2));
    expected.push_back("ID;");  // after the last write: is the radio still there?
    EXPECT_EQ(rig.commands, expected);
    EXPECT_EQ(rig.commands.front(), "MW0 000000705000010    ;");
    ASSERT_EQ(rig.line->opens.size(), 1u);
    // The load opens the line with one stop bit, while the read-out uses two.
    EXPECT_EQ(rig.line->opens[0].stopBits, 1);
    EXPECT_FALSE(openAtTheEnd);

    ASSERT_EQ(rig.seen.size(), 1u);
    const console::Screen& done = rig.seen[0];
    // Goes through the whole screen, so text left over on any row besides 15, 18 and 19 fails the
    // test.
    for (int number = 1; number <= 25; ++number) {
        SCOPED_TRACE(number);
        if (number == 15) {
            EXPECT_EQ(row(done, 15), rowWith(15, "Transmit Memory Channel 99    14.209.90   USB"));
        } else if (number == 18) {
            EXPECT_EQ(row(done, 18), rowWith(15, "Memories are now loaded into the radio"));
        } else if (number == 19) {
            EXPECT_EQ(row(done, 19), rowWith(17, "Press Any Key to Continue"));
        } else {
            EXPECT_EQ(row(done, number), blankRow);
        }
    }
    // The key cleared the screen.
    for (int number = 1; number <= 25; ++number) EXPECT_EQ(row(rig.console.screen(), number), blankRow);
}

// Row 15 as each write went out: the progress line of the record before it.
struct LoadWatch {
    // The callback keeps a pointer to this object, so the watch must stay where it is, neither
    // copied nor moved, until the load is over.
    explicit LoadWatch(Rig& rig) {
        rig.onCommand = [this](const std::string&, const console::Screen& screen) { row15.push_back(row(screen, 15)); };
    }
    std::vector<std::string> row15;
};

TEST(MemoryLoad, TheModeLabelFollowsCharacterEighteen) {
    auto records = recordsOf(fullBank());
    records[0] = receiveReply(0, channelHertz(0), '7');  // first record, unknown digit: no label
    records[1] = receiveReply(1, channelHertz(1), '0');  // "0": lines
    records[2] = receiveReply(2, channelHertz(2), 'A');  // kept
    records[3] = receiveReply(3, channelHertz(3), '3');
    records[4] = "";                                           // empty record: kept label, points alone
    records[5] = "MR0 0500007";                                // short record: kept
    records[100] = transmitReply(90, transmitHertz(90), '9');  // kept from channel 99 ( FM)
    Rig rig;
    rig.radio = takingRadio;
    rig.store.files[std::string(memoryFileName)] = fileOf(records);
    LoadWatch watch(rig);
    rig.armed = loadDone;
    rig.typeKeys({"k"});
    rig.link.bindPort("COM1");
    runMemoryLoad(rig.console, rig.link, rig.store);
    // The identity query follows the last write, so even record 109 has a later entry showing its
    // line.
    ASSERT_EQ(watch.row15.size(), 111u);  // the writes and the identity query after them
    const auto after = [&](std::size_t index) { return watch.row15[index + 1]; };

    // An unknown digit keeps the label before it, and before the first record there is none, so
    // the label columns stay blank.
    EXPECT_EQ(after(0), rowWith(20, "Memory Channel 00    07.050.00   "));
    EXPECT_EQ(after(1), rowWith(20, "Memory Channel 01    07.051.00   " + lines(3)));
    // "A" is unknown, so the lines that "0" set for channel 1 are kept.
    EXPECT_EQ(after(2), rowWith(20, "Memory Channel 02    07.052.00   " + lines(3)));
    const std::string channel3 = "Memory Channel 03    07.053.00    CW";
    EXPECT_EQ(after(3), rowWith(20, channel3));
    // The line for an empty record has 27 characters against 36 for channel 3, so the last nine,
    // ".00    CW", stay from the line before.
    const std::string empty4 = rowWith(20, "Memory Channel     ..    CW", rowWith(20, channel3));
    EXPECT_EQ(after(4), empty4);
    // Eleven characters reach just the first two digits of the frequency, which leaves "07" and
    // the two points.
    EXPECT_EQ(after(5), rowWith(20, "Memory Channel 05    07..    CW", empty4));
    EXPECT_EQ(after(6), rowWith(20, "Memory Channel 06    07.056.00   LSB"));
    EXPECT_EQ(after(100), rowWith(15, "Transmit Memory Channel 90    14.209.00    FM"));
    // An empty record is still sent, as the bare command and its end mark, so the later records
    // keep their positions.
    EXPECT_EQ(rig.commands[4], "MW;");
}

TEST(MemoryLoad, ControlBytesInARecordShowAsGlyphsOnTheProgressLine) {
    auto records = recordsOf(fullBank());
    records[4] =
        "MR0 0\x0c"
        "000\r\n\x0b\x1f"
        "50001    ;";
    Rig rig;
    rig.store.files[std::string(memoryFileName)] = fileOf(records);
    LoadWatch watch(rig);
    rig.armed = loadDone;
    rig.typeKeys({"k"});
    rig.link.bindPort("COM1");
    runMemoryLoad(rig.console, rig.link, rig.store);
    ASSERT_EQ(watch.row15.size(), 111u);  // the writes and the identity query after them
    // Characters 5 and 6 of the record are the channel number as shown, so the form feed stands in
    // the place of its second digit.
    EXPECT_EQ(watch.row15[5],
              rowWith(20, "Memory Channel 0\x0c    " + radio::memoryFrequencyText(records[4]) + "   LSB"));
    EXPECT_EQ(radio::memoryFrequencyText(records[4]),
              "\r\n.\x0b\x1f"
              "5.00");
    // A line feed or form feed that was acted on would have moved text to a neighbouring row or to
    // the top of the screen.
    for (int number : {1, 14, 16, 25}) EXPECT_EQ(row(rig.seen.front(), number), blankRow) << number;
    // The five control bytes are dropped without filling, so the command is five characters
    // shorter than the record.
    EXPECT_EQ(rig.commands[4], "MW0 000050001    ;");  // control bytes never go out
}

// How one file loads: the commands and the last progress line.
std::vector<std::string> commandsOfLoading(const std::string& file) {
    // A new rig for each file keeps commands and screens of one load out of the next.
    Rig rig;
    rig.store.files[std::string(memoryFileName)] = file;
    rig.armed = loadDone;
    rig.typeKeys({"k"});
    rig.link.bindPort("COM1");
    runMemoryLoad(rig.console, rig.link, rig.store);
    return rig.commands;
}

TEST(MemoryLoad, LineFeedOnlyAndByteOrderMarkFilesLoadLikeTheSavedFile) {
    const std::string saved = fileOf(recordsOf(fullBank()));
    std::string lineFeedOnly;
    for (const char byte : saved) {
        if (byte != '\r') lineFeedOnly += byte;
    }
    const std::vector<std::string> expected = commandsOfLoading(saved);
    // Checks the reference itself; otherwise four loads that all sent nothing would count as
    // equal.
    ASSERT_EQ(expected.size(), 111u);  // the writes and the identity query after them
    EXPECT_EQ(expected[1], "MW0 010000705100020    ;");
    EXPECT_EQ(commandsOfLoading(lineFeedOnly), expected);
    EXPECT_EQ(commandsOfLoading("\xEF\xBB\xBF" + saved), expected);
    EXPECT_EQ(commandsOfLoading("\xEF\xBB\xBF" + lineFeedOnly), expected);
}

TEST(MemoryLoad, AMissingFileEndsTheProgramWithTheMenuStillShownAndNothingSent) {
    Rig rig;
    rig.console.locate(10, 20);
    rig.console.printText("Alt L  Load Memories");
    rig.link.bindPort("COM1");
    EXPECT_THROW(runMemoryLoad(rig.console, rig.link, rig.store), console::ProgramEnd);
    EXPECT_TRUE(showsText(rig.console.screen(), "File not found in module"));
    // The menu text is still there, so the load must not clear the screen before it has the file.
    EXPECT_EQ(row(rig.console.screen(), 10), rowWith(20, "Alt L  Load Memories"));
    EXPECT_EQ(rig.line->opens.size(), 1u);  // the link was opened first
    EXPECT_EQ(rig.line->wire, "");
}

TEST(MemoryLoad, TheLinkIsOpenedBeforeTheFile) {
    Rig rig;
    // The file is present, so the failure can come only from the port.
    rig.store.files[std::string(memoryFileName)] = fileOf(recordsOf(fullBank()));
    rig.opener.failure = radio::OpenFailure{radio::OpenProblem::missing, "/dev/null-port", "No such file"};
    rig.link.bindPort("COM1");
    EXPECT_THROW(runMemoryLoad(rig.console, rig.link, rig.store), console::ProgramEnd);
    EXPECT_TRUE(showsText(rig.console.screen(), "Device unavailable"));
    // No read was tried, which proves the order: port first, file second.
    EXPECT_EQ(rig.store.reads, 0);
}

TEST(MemoryLoad, AFileOfHundredRecordsSendsThemAndEndsAtTheHundredAndFirst) {
    auto records = recordsOf(fullBank());
    records.resize(100);
    Rig rig;
    rig.store.files[std::string(memoryFileName)] = fileOf(records);
    rig.link.bindPort("COM1");
    EXPECT_THROW(runMemoryLoad(rig.console, rig.link, rig.store), console::ProgramEnd);
    EXPECT_TRUE(showsText(rig.console.screen(), "Input past end of file in module"));
    // Records go out as they are read, so the hundred before the gap have already reached the
    // radio when the load fails.
    EXPECT_EQ(rig.commands.size(), 100u);
    EXPECT_EQ(rig.commands.back(), "MW" + records.back().substr(2));
}

// A file cut after this many records, and the exact diagnostic the load must give.
struct CutFile {
    std::size_t records;
    std::string said;
};

// The report cannot say it; the line after the screen names the file, the
// missing record and what the radio has been sent.
TEST(MemoryLoad, AFileThatEndsEarlySaysWhereAndWhatWasWritten) {
    // The counts cover each form of the wording: nothing written, one record, a range of channels,
    // all channels without a transmit half, one half and several. With 104 records, four halves
    // went out, 90 to 93.
    const std::vector<CutFile> cuts{
        {0, "RXM440.MEM: the file ends before record 1 of 110; 0 records were written to the radio"},
        {1, "RXM440.MEM: the file ends before record 2 of 110; 1 record was written to the radio (channel 00)"},
        {56,
         "RXM440.MEM: the file ends before record 57 of 110; 56 records were written to the radio (channels 00-55)"},
        {101,
         "RXM440.MEM: the file ends before record 102 of 110; 101 records were written to the radio (channels "
         "00-99, transmit half 90)"},
        {100,
         "RXM440.MEM: the file ends before record 101 of 110; 100 records were written to the radio (channels "
         "00-99)"},
        {104,
         "RXM440.MEM: the file ends before record 105 of 110; 104 records were written to the radio (channels "
         "00-99, transmit halves 90-93)"},
    };
    for (const CutFile& cut : cuts) {
        auto records = recordsOf(fullBank());
        records.resize(cut.records);
        Rig rig;
        rig.store.files[std::string(memoryFileName)] = fileOf(records);
        rig.link.bindPort("COM1");
        try {
            runMemoryLoad(rig.console, rig.link, rig.store);
            // The checks sit in the handler, so a load that ended normally would pass without this
            // line.
            ADD_FAILURE() << "no failure";
        } catch (const console::ProgramEnd& end) {
            EXPECT_EQ(end.failure, "Input past end of file");
            EXPECT_EQ(end.diagnostic, cut.said);
        }
        EXPECT_EQ(rig.commands.size(), cut.records);
    }
}

TEST(MemoryLoad, ARecordCannotSmuggleInAnotherCommand) {
    auto records = recordsOf(fullBank());
    records[0] = "MR0 00;TX1;TX1;TX1;TX1;TX1;";
    records[1] = "MR0 01\rTX;\rTX;";
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. It counts 12 characters, the semicolon included.
    records[2] = std::string("MR0 02\0\x1b[2J;", 12);
    Rig rig;
    rig.radio = takingRadio;
    rig.store.files[std::string(memoryFileName)] = fileOf(records);
    rig.armed = loadDone;
    rig.typeKeys({"k"});
    rig.link.bindPort("COM1");
    runMemoryLoad(rig.console, rig.link, rig.store);
    ASSERT_EQ(rig.commands.size(), 111u);
    // The record is cut at its first semicolon, so one record makes one command.
    EXPECT_EQ(rig.commands[0], "MW0 00;");
    // The carriage return is dropped first and the text then ends at the first semicolon, which
    // joins "01" and "TX" in one command.
    EXPECT_EQ(rig.commands[1], "MW0 01TX;");
    EXPECT_EQ(rig.commands[2], "MW0 02[2J;");
    EXPECT_EQ(rig.commands[3], "MW" + records[3].substr(2));
}

TEST(MemoryLoad, AKeyTypedDuringTheLoadingEndsTheFinalWait) {
    Rig rig;
    rig.radio = takingRadio;
    rig.store.files[std::string(memoryFileName)] = fileOf(recordsOf(fullBank()));
    rig.armed = [](const console::Screen&) { return false; };
    // The key is typed before the load starts and must wait through all the writes; losing it
    // would leave the final prompt without an answer.
    rig.terminal.type("k");
    rig.link.bindPort("COM1");
    runMemoryLoad(rig.console, rig.link, rig.store);
    EXPECT_EQ(rig.commands.size(), 111u);
    EXPECT_EQ(row(rig.console.screen(), 18), blankRow);  // cleared after the key
}

}  // namespace
}  // namespace memory

// SPDX-License-Identifier: GPL-3.0-or-later
// The live display through the real Console and RadioLink, over a scripted
// serial port whose radio answers from the wire, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "display/live_display.h"
#include "radio/link.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/replies.h"
#include "support/screen_text.h"

namespace {

using support::rowUtf8;

// How a terminal sends the keys of the screen.
const std::string f1Key = "\x1bOP";
const std::string f2Key = "\x1bOQ";
const std::string f3Key = "\x1bOR";
const std::string f4Key = "\x1bOS";
// Alt with a letter arrives as Esc followed by that letter. The two bytes make one key here, while
// a lone \x1b is the Esc key in the last tests.
const std::string altXKey = "\x1bx";

// A radio on the fake line. It answers the four queries from its fields and
// takes the setting commands; every command it received is kept (without
// ";" and the line end).
struct ScriptedRadio {
    // Eleven digits in hertz. The display leaves out the first three and the last, so 00014195000
    // shows as 14.195.00.
    std::string frequency = "00014195000";
    std::string offset = "-1230";  // sign and four digits
    char rit = '0';
    char xit = '0';
    // Comes back from the display inside the memory query: "07" turns into MR0007, the form that
    // fullCycle expects.
    std::string channel = "07";
    char transmitting = '0';
    char mode = '2';
    char selection = '0';
    char split = '0';
    std::string vfoA = "00003500000";
    std::string vfoB = "00021074000";
    std::string memoryFrequency = "00007040000";
    char memoryMode = '1';

    std::optional<std::string> statusReply;          // answered to "IF;" instead of the status
    // Counts down once per query that would have had a reply. The query is still recorded in
    // commands, so a test can see that it was asked.
    int unansweredQueries = 0;                       // the next queries get no answer at all
    int answersLeft = -1;                            // then silence; -1: no limit
    // The index counts from 0 over all commands received, settings included. In a run without
    // settings, 5 is the FA query of the second cycle.
    std::map<std::size_t, std::string> replyAt;      // by command index: answered instead
    std::function<void(ScriptedRadio&)> afterCycle;  // runs after each answer to an MR query

    std::vector<std::string> commands;
    // Holds the bytes of an unfinished command until its carriage return arrives, so a command may
    // be spread over several writes.
    std::string partial;

    // Built anew from the fields for each query, which is how a setting taken by obey() shows up
    // in the next cycle.
    std::string status() const {
        return support::statusReply(
            {frequency, "00000", offset, rit, xit, channel, transmitting, mode, selection, split, "00"});
    }

    std::string answer(const std::string& command) {
        if (command == "IF") return statusReply.value_or(status());
        if (command == "FA") return "FA" + vfoA + ";";
        if (command == "FB") return "FB" + vfoB + ";";
        // The reply repeats the query in front of the data, so MR0007 is answered with MR0007,
        // eleven frequency digits, the mode and a closing "0;".
        if (command.starts_with("MR")) return command + memoryFrequency + memoryMode + "0;";
        // Empty stands for "no reply". Setting commands end up here, and take() then leaves the
        // silence counters alone.
        return {};
    }

    // Tells a setting from a query by its length: FA alone asks for VFO A, while FA with eleven
    // digits, 13 characters in all, sets it. Anything of another length changes nothing.
    void obey(const std::string& command) {
        const std::string name = command.substr(0, 2);
        // Only a command of exactly three characters carries a one-character value, such as SP1.
        // For others this is '\0', and the tests below skip them.
        const char value = command.size() == 3 ? command[2] : '\0';
        if (name == "FN" && value) selection = value;
        if (name == "SP" && value) split = value;
        if (name == "MD" && value) mode = value;
        if (name == "FA" && command.size() == 13) vfoA = command.substr(2);
        if (name == "FB" && command.size() == 13) vfoB = command.substr(2);
    }

    // Splits the written bytes at carriage returns and handles each command in a fixed order: find
    // a replacement reply, record, obey, answer. Because obey comes before answer, a reply already
    // reflects the command it belongs to.
    void take(support::FakeLine& line, const std::string& bytes) {
        for (const char byte : bytes) {
            if (byte != '\r') {
                partial += byte;
                continue;
            }
            std::string command = partial;
            partial.clear();
            if (command.ends_with(";")) command.pop_back();
            // Looked up before the command is recorded, while the size is still this command's own
            // index. After the push_back it would be one too high.
            const auto replaced = replyAt.find(commands.size());
            commands.push_back(command);
            obey(command);
            const std::string reply = replaced != replyAt.end() ? replaced->second : answer(command);
            // A command without a reply, such as SP1, uses up neither unansweredQueries nor
            // answersLeft.
            if (reply.empty()) continue;
            if (unansweredQueries > 0) {
                --unansweredQueries;
                continue;
            }
            if (answersLeft == 0) continue;
            // With 4, four replies bring the count to 0 and the radio falls silent. The starting
            // value of -1 matches neither condition, so it is never counted down.
            if (answersLeft > 0) --answersLeft;
            line.incoming += reply;
            // The reply is queued before the hook runs, so fields changed by the hook first show
            // in the following cycle.
            if (command.starts_with("MR") && afterCycle) afterCycle(*this);
        }
    }
};

// What one complete cycle asks for with channel 07. A test that changes the channel cannot compare
// against this list.
const std::vector<std::string> fullCycle{"IF", "FA", "FB", "MR0007"};

std::vector<std::string> cycles(int count) {
    std::vector<std::string> commands;
    for (int i = 0; i < count; ++i) commands.insert(commands.end(), fullCycle.begin(), fullCycle.end());
    return commands;
}

// Joins expected command lists, as in cycles(1) + {"SP1"} + cycles(1). The first list is taken by
// value, so neither operand is changed.
std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Connects the real Console and RadioLink to the scripted radio: bytes written to the line go to
// radio.take(), and its replies are appended to line->incoming for the link to read. The
// declaration order of the members matters, since the console is built on the terminal, the opener
// on the line, and the link on the console and the opener.
class LiveDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        line->onWrite = [this](support::FakeLine& l, const std::string& bytes) { radio.take(l, bytes); };
    }

    // Runs the screen with these bytes already typed.
    void run(const std::string& typed = {}) {
        // The keys are waiting before the display starts. The call below lasts until the screen is
        // left, so a test has to get Alt X typed, either here or from an onRead callback.
        terminal.type(typed);
        link.bindPort("COM1");
        display::runLiveDisplay(console, link);
    }

    // Types Alt X once `count` complete cycles have been asked for: typed
    // with the other keys, it would leave at the next cycle and drop them.
    void leaveAfterCycles(long count) {
        // The callback runs again at later reads, so the flag lives in the lambda itself, which is
        // why it is mutable. Without it, Alt X would be typed at each read once the count is
        // reached.
        terminal.onRead([this, count, typed = false](support::FakeTerminal& t, const console::Screen&) mutable {
            // The memory query closes a cycle, so counting MR commands counts the cycles that got
            // that far. Cycles broken off earlier are left out.
            const auto memoryReads = std::count_if(radio.commands.begin(), radio.commands.end(),
                                                   [](const std::string& c) { return c.starts_with("MR"); });
            if (!typed && memoryReads >= count) {
                t.type(altXKey);
                typed = true;
            }
        });
    }

    // What the screen shows from a column on, `length` cells.
    std::string at(int row, int column, int length) const {
        return console::cellsAt(console.screen(), row, column, length);
    }

    // Both ends are included, and each row must be blank over all 80 columns.
    bool rowsBlank(int first, int last) const {
        for (int row = first; row <= last; ++row) {
            if (console::rowText(console.screen(), row) != std::string(80, ' ')) return false;
        }
        return true;
    }

    // Checks the closing from both sides, the link's own state and the line underneath. Exactly
    // one release means that the port was given back and not given back twice.
    void expectLeftWithLinkClosed() const {
        EXPECT_FALSE(link.isOpen());
        EXPECT_FALSE(line->open);
        EXPECT_EQ(line->releases, 1);
    }

    support::FakeTerminal terminal;  // virtual clock: the pauses take no time
    console::Console console{terminal};
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    radio::RadioLink link{console, opener};
    ScriptedRadio radio;
};

// The screen as drawn, rows 1 to 25.
const std::vector<std::string> drawnScreen{
    "",
    "",
    "",
    "   ╔════════════════════════════════════════════════════════════════════╗",
    "",  // the title row, checked on its own
    "   ╠════════════╤════════╤═════════╤═══════╤════════════════════════════╣",
    "   ║ Frequency  │  Mode  │         │       │                            ║",
    "   ╟────────────┼────────┼─────────┼───────┼────────────────────────────╢",
    "   ║            │        │         │       │                            ║",
    "   ╠════════════╧════════╧═════════╧═══════╧════════════════════════════╣",
    "   ╠═════════╤══════╤═════════════╤═════════════╤═══════════════════════╣",
    "   ║ VFO/MEM │ M-Ch │   VFO A     │    VFO B    │       MEMORY          ║",
    "   ╟─────────┼──────┼─────────────┼─────────────┼───────────────────────╢",
    "   ║         │      │             │             │                       ║",
    "   ╚═════════╧══════╧═════════════╧═════════════╧═══════════════════════╝",
    "",
    "",
    " F1 - Change Frequency   F2 - Change Mode   F3 - Toggle Split   F4 - VFO/Memory",
    "",
    "                             Alt X for Main Menu",
    "",
    "",
    "",
    "",
    "",
};

// A row of the drawing as the 80 glyphs of the screen row.
std::string fullRow(const std::string& text) {
    // Counts glyphs, not bytes: UTF-8 continuation bytes have 10 as their top bits and are
    // skipped. "   ║" has six bytes but four glyphs and gets 76 blanks. The text must not exceed
    // 80 glyphs, as the unsigned subtraction would wrap around.
    std::size_t glyphs = 0;
    for (const char c : text) glyphs += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return text + std::string(80 - glyphs, ' ');
}

TEST_F(LiveDisplay, DrawsTheBoxLegendAndHintOnce) {
    radio.answersLeft = 0;  // silent: nothing but the drawing reaches the screen
    run(altXKey);
    const console::Screen& screen = console.screen();
    for (int row = 1; row <= 25; ++row) {
        if (row == 5) continue;
        EXPECT_EQ(rowUtf8(screen, row), fullRow(drawnScreen[static_cast<std::size_t>(row - 1)])) << "row " << row;
    }
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, BoxRowsAreCodePage437Bytes) {
    radio.answersLeft = 0;
    run(altXKey);
    // The runs of 12, 8, 9, 7 and 28 dashes with their blanks, borders and crossings make 73
    // cells. That puts the crossings in columns 17, 26, 36 and 44 and the right border in column
    // 73.
    const std::string ruleRow = "   \xC7" + std::string(12, '\xC4') + "\xC5" + std::string(8, '\xC4') + "\xC5" +
                                std::string(9, '\xC4') + "\xC5" + std::string(7, '\xC4') + "\xC5" +
                                std::string(28, '\xC4') + "\xB6";
    EXPECT_EQ(at(8, 1, 73), ruleRow);
    EXPECT_EQ(at(4, 1, 5), "   \xC9\xCD");
    EXPECT_EQ(at(4, 73, 1), "\xBB");
    EXPECT_EQ(at(6, 1, 4), "   \xCC");
    EXPECT_EQ(at(6, 17, 1), "\xD1");
    EXPECT_EQ(at(6, 73, 1), "\xB9");
    EXPECT_EQ(at(7, 4, 1), "\xBA");
    EXPECT_EQ(at(7, 17, 1), "\xB3");
    EXPECT_EQ(at(10, 17, 1), "\xCF");
    EXPECT_EQ(at(15, 4, 1), "\xC8");
    EXPECT_EQ(at(15, 73, 1), "\xBC");
}

TEST_F(LiveDisplay, TitleRowHasTheNameVersionAndCreditInTheirColumns) {
    radio.answersLeft = 0;
    run(altXKey);
    const std::string blank(80, ' ');
    // The pieces follow one another without a gap from column 1 to column 80, so a text that is
    // shifted or too long by one cell fails at least one check.
    EXPECT_EQ(at(5, 1, 3), "   ");
    EXPECT_EQ(at(5, 4, 1), "\xBA");
    EXPECT_EQ(at(5, 5, 3), "   ");
    EXPECT_EQ(at(5, 8, 15), "Kenwood TS-440S");
    EXPECT_EQ(at(5, 23, 9), std::string(9, ' '));
    EXPECT_EQ(at(5, 32, 5), "Tarno");
    EXPECT_EQ(at(5, 37, 13), std::string(13, ' '));
    EXPECT_EQ(at(5, 50, 21), " ts440ctl for Linux  ");
    EXPECT_EQ(at(5, 71, 2), "  ");
    EXPECT_EQ(at(5, 73, 1), "\xBA");
    EXPECT_EQ(at(5, 74, 7), std::string(7, ' '));
}

TEST_F(LiveDisplay, OpensTheLinkWithTwoStopBitsOnThePortGiven) {
    radio.answersLeft = 0;
    run(altXKey);
    ASSERT_EQ(opener.portNames, std::vector<std::string>{"COM1"});
    // An assertion that stops the test, because the next checks index the first element.
    ASSERT_EQ(line->opens.size(), 1u);
    EXPECT_EQ(line->opens[0].baud, 4800);
    EXPECT_EQ(line->opens[0].stopBits, 2);
    EXPECT_EQ(line->drains, 1);  // closed by closeLink, the queue drained
}

TEST_F(LiveDisplay, OneCycleOnTheWire) {
    run(altXKey);
    // Alt X is typed before the start, yet the whole cycle still runs: with a radio that answers,
    // the key is acted on after the memory reply. Each command ends in a semicolon and a carriage
    // return.
    EXPECT_EQ(line->wire, "IF;\rFA;\rFB;\rMR0007;\r");
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, ShowsEveryValueOfOneCycleInItsPlace) {
    run(altXKey);
    EXPECT_EQ(at(9, 7, 9), "14.195.00");
    EXPECT_EQ(at(9, 20, 3), "USB");
    // The offset -1230 is laid out as sign, blank, first digit, point and two more digits; the
    // last digit is left out.
    EXPECT_EQ(at(9, 28, 6), "- 1.23");
    EXPECT_EQ(at(9, 40, 2), "  ");
    EXPECT_EQ(at(9, 48, 13), "  Receiving  ");
    EXPECT_EQ(at(7, 28, 3), "   ");
    EXPECT_EQ(at(7, 32, 3), "   ");
    EXPECT_EQ(at(7, 38, 5), "     ");
    EXPECT_EQ(at(14, 7, 6), "  A   ");
    EXPECT_EQ(at(14, 17, 2), "07");
    EXPECT_EQ(at(14, 24, 9), "03.500.00");
    EXPECT_EQ(at(14, 38, 9), "21.074.00");
    // Nine cells of frequency, two blanks and a mode label of three cells. Memory mode 1 gives
    // LSB, independent of the USB of the status.
    EXPECT_EQ(at(14, 52, 14), "07.040.00  LSB");
    // Nothing else moved: the value rows keep their lines.
    const console::Screen& screen = console.screen();
    EXPECT_EQ(rowUtf8(screen, 9), fullRow("   ║  14.195.00 │  USB   │ - 1.23  │       │     Receiving              ║"));
    EXPECT_EQ(rowUtf8(screen, 14),
              fullRow("   ║    A    │  07  │  03.500.00  │  21.074.00  │  07.040.00  LSB       ║"));
    EXPECT_EQ(rowUtf8(screen, 7), fullRow(drawnScreen[6]));
}

// One radio state and the cells it must produce. The name also becomes part of the test's name, so
// it has to consist of letters and digits.
struct StatusCase {
    std::string name;
    std::function<void(ScriptedRadio&)> set;
    std::vector<std::pair<std::pair<int, int>, std::string>> shown;  // (row, column), text
};

// Lets a failure print the case by name; GoogleTest would otherwise show such a struct as raw
// bytes.
void PrintTo(const StatusCase& shown, std::ostream* out) { *out << shown.name; }

class LiveDisplayStatus : public LiveDisplay, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LiveDisplayStatus, ShowsTheRadiosState) {
    GetParam().set(radio);
    run(altXKey);
    for (const auto& [place, text] : GetParam().shown) {
        // The length of the expected text decides how many cells are read, so its blanks count
        // too: "RIT    " also proves that the XIT cells are empty.
        EXPECT_EQ(at(place.first, place.second, static_cast<int>(text.size())), text)
            << "row " << place.first << ", column " << place.second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, LiveDisplayStatus,
    ::testing::Values(
        StatusCase{"RitAndXit", [](ScriptedRadio& r) { r.rit = r.xit = '1'; }, {{{7, 28}, "RIT XIT"}}},
        StatusCase{"RitOnly", [](ScriptedRadio& r) { r.rit = '1'; }, {{{7, 28}, "RIT    "}}},
        StatusCase{"XitOnly", [](ScriptedRadio& r) { r.xit = '1'; }, {{{7, 28}, "    XIT"}}},
        StatusCase{"Split", [](ScriptedRadio& r) { r.split = '1'; }, {{{7, 38}, "Split"}, {{9, 40}, "ON"}}},
        StatusCase{"Transmitting", [](ScriptedRadio& r) { r.transmitting = '1'; }, {{{9, 48}, "Transmitting "}}},
        StatusCase{"VfoB", [](ScriptedRadio& r) { r.selection = '1'; }, {{{14, 7}, "  B   "}}},
        StatusCase{"Memory", [](ScriptedRadio& r) { r.selection = '2'; }, {{{14, 7}, "Memory"}}},
        StatusCase{"SelectionOutsideTheTable", [](ScriptedRadio& r) { r.selection = '5'; }, {{{14, 7}, "      "}}},
        StatusCase{"PositiveOffset", [](ScriptedRadio& r) { r.offset = "+9990"; }, {{{9, 28}, "+ 9.99"}}},
        StatusCase{"CwAndAm",
                   [](ScriptedRadio& r) {
                       // Labels fill three cells and are aligned to the right, so CW and AM come
                       // with a blank in front.
                       r.mode = '3';
                       r.memoryMode = '5';
                   },
                   {{{9, 20}, " CW"}, {{14, 52}, "07.040.00   AM"}}},
        StatusCase{"ModesOutsideTheTable",
                   [](ScriptedRadio& r) {
                       // Neither digit has a label and no earlier lookup has left one, so both
                       // places stay blank.
                       r.mode = '0';
                       r.memoryMode = '9';
                   },
                   {{{9, 20}, "   "}, {{14, 52}, "07.040.00     "}}},
        StatusCase{"MemoryModeOutsideTheTableShowsTheStatusMode",
                   [](ScriptedRadio& r) {
                       // The memory lookup finds nothing for 0 and leaves the label that the
                       // status lookup has just set, so FSK for mode 6 appears twice.
                       r.mode = '6';
                       r.memoryMode = '0';
                   },
                   {{{9, 20}, "FSK"}, {{14, 52}, "07.040.00  FSK"}}},
        // (The channel digits cannot carry them: they go into the MR query,
        // so anything but digits there fails the cycle.)
        StatusCase{"RadioBytesGoThroughTheGlyphTable",
                   [](ScriptedRadio& r) { r.offset = "+9\x1b[0"; },
                   {{{9, 28}, "+ 9.\x1b["}}}),
    [](const ::testing::TestParamInfo<StatusCase>& tested) { return tested.param.name; });

TEST_F(LiveDisplay, OneModeLabelServesBothLookups) {
    // The second cycle's status mode lies outside the table: it shows what
    // the memory lookup of the first cycle left.
    radio.afterCycle = [](ScriptedRadio& r) {
        // The first cycle has been answered with modes 2 and 1 by then, and its memory lookup
        // leaves LSB. In the second cycle 9 finds no label and LSB shows again, after which memory
        // mode 4 gives FM.
        r.mode = '9';
        r.memoryMode = '4';
    };
    leaveAfterCycles(2);
    run("z");
    EXPECT_EQ(at(9, 20, 3), "LSB");
    EXPECT_EQ(at(14, 52, 14), "07.040.00   FM");
}

// The memory query carries the status reply's channel: only two digits go
// into a command. Anything else there fails the cycle with no MR sent.
struct ChannelCase {
    std::string name;
    std::string statusReply;
};
void PrintTo(const ChannelCase& shown, std::ostream* out) { *out << shown.name; }

class StatusWithoutChannel : public LiveDisplay, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(StatusWithoutChannel, FailsTheCycleWithoutAMemoryQuery) {
    radio.statusReply = GetParam().statusReply;
    terminal.onRead([this, typed = false](support::FakeTerminal& t, const console::Screen&) mutable {
        // Six commands are two failed cycles of three queries each, so the display is seen to
        // start over before Alt X is typed.
        if (!typed && radio.commands.size() >= 6) {
            t.type(altXKey);
            typed = true;
        }
    });
    run();
    ASSERT_GE(radio.commands.size(), 6u);
    for (std::size_t i = 0; i < radio.commands.size(); ++i) {
        // The position within a cycle is the index modulo 3, so an extra or missing query anywhere
        // shifts the rest and fails.
        EXPECT_EQ(radio.commands[i], std::vector<std::string>({"IF", "FA", "FB"})[i % 3]) << i;
    }
    EXPECT_EQ(line->wire.find("MR"), std::string::npos);
    EXPECT_EQ(at(9, 7, 9), std::string(9, ' '));  // no cycle completed
    expectLeftWithLinkClosed();
}

// Counted from 0, the channel stands at offsets 26 and 27 of the status reply. The first reply
// ends before them with 13 characters and the second has 27 and so just one channel digit; the
// others are long enough but carry something else there.
INSTANTIATE_TEST_SUITE_P(Replies, StatusWithoutChannel,
                         ::testing::Values(ChannelCase{"CutBeforeTheChannel", "IF00014195000"},
                                           ChannelCase{"OneDigitOnly", "IF00014195000     +00000000"},
                                           ChannelCase{"CommandEndAndALetter", "IF00014195000     +0000000;X0200000;"},
                                           ChannelCase{"Blanks", "IF00014195000     +0000000  0200000;"},
                                           ChannelCase{"ControlBytes",
                                                       "IF00014195000     +0000000\x07\x08"
                                                       "0200000;"}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(LiveDisplay, CutRepliesLeaveTheTailOfTheLongerValue) {
    // First cycle whole; the second cycle's VFO A reply is cut short.
    radio.replyAt[5] = "FA00007";
    leaveAfterCycles(2);
    run("z");
    EXPECT_EQ(at(14, 24, 9), "07..00.00");
}

TEST_F(LiveDisplay, SilentRadioKeepsTheLastValuesAndAltXStillLeaves) {
    radio.answersLeft = 4;  // one whole cycle, then nothing
    terminal.onRead([this, typed = false](support::FakeTerminal& t, const console::Screen&) mutable {
        int statusQueries = 0;
        for (const std::string& command : radio.commands) statusQueries += command == "IF";
        // The first status query belongs to the answered cycle, so four of them mean that three
        // have met silence.
        if (!typed && statusQueries >= 4) {
            t.type(altXKey);
            typed = true;
        }
    });
    run();
    EXPECT_EQ(at(9, 7, 9), "14.195.00");
    EXPECT_EQ(at(14, 24, 9), "03.500.00");
    EXPECT_EQ(at(14, 52, 14), "07.040.00  LSB");
    // After the silence began only the status was asked for, again and again.
    ASSERT_GE(radio.commands.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(radio.commands.begin(), radio.commands.begin() + 4), fullCycle);
    // A query that gets no answer ends the cycle, so FA, FB and MR are not asked again until a
    // status reply comes.
    for (std::size_t i = 4; i < radio.commands.size(); ++i) EXPECT_EQ(radio.commands[i], "IF") << i;
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, WrongAnswerRestartsTheCycleWithoutUpdatingTheScreen) {
    // The radio does answer, but not with an IF reply, so each cycle ends at its first query.
    radio.statusReply = "?;";
    terminal.onRead([this, typed = false](support::FakeTerminal& t, const console::Screen&) mutable {
        if (!typed && radio.commands.size() >= 3) {
            t.type(altXKey);
            typed = true;
        }
    });
    run();
    for (const std::string& command : radio.commands) EXPECT_EQ(command, "IF");
    EXPECT_TRUE(console::cellsAt(console.screen(), 9, 7, 9) == std::string(9, ' '));
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, ReplyOfTheWrongCommandEndsTheCycle) {
    // The first answer to "FB;" is another VFO A reply: the cycle ends there
    // and starts again. The key taken meanwhile waits for a whole cycle.
    radio.replyAt[2] = "FA00003500000;";
    leaveAfterCycles(2);
    run("z");
    // The broken cycle sends three queries and no MR, so leaveAfterCycles does not count it. Two
    // whole cycles follow, one for the stray key and one for Alt X.
    EXPECT_EQ(radio.commands, std::vector<std::string>({"IF", "FA", "FB"}) + cycles(2));
    EXPECT_EQ(at(14, 38, 9), "21.074.00");
}

TEST_F(LiveDisplay, KeysAreTakenOnePerCompleteCycleInOrder) {
    leaveAfterCycles(4);
    run("a" + std::string("\t") + f3Key);
    // "a" and Tab are dropped after the first two cycles, F3 acts after the third.
    EXPECT_EQ(radio.commands, cycles(3) + std::vector<std::string>{"SP1"} + cycles(1));
}

TEST_F(LiveDisplay, KeyTakenWhileTheRadioIsSilentWaitsForACompleteCycle) {
    // Two status queries go unanswered, which makes the two single IF commands at the head of the
    // expected list.
    radio.unansweredQueries = 2;
    terminal.onRead([this, typed = false](support::FakeTerminal& t, const console::Screen&) mutable {
        // Alt X waits until FN1 has been sent. Typed earlier, it would leave the screen ahead of
        // the held F4, and the step would not happen.
        const bool stepped = std::find(radio.commands.begin(), radio.commands.end(), "FN1") != radio.commands.end();
        if (!typed && stepped) {
            t.type(altXKey);
            typed = true;
        }
    });
    run(f4Key);
    // F4 is taken after the first failed check and acts after the first
    // complete cycle, not before.
    EXPECT_EQ(radio.commands,
              std::vector<std::string>({"IF", "IF"}) + cycles(1) + std::vector<std::string>{"FN1"} + cycles(1));
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, AltXBehindAHeldKeyStillLeavesASilentRadio) {
    radio.answersLeft = 0;
    run(f4Key + altXKey);
    // F4 is held for a complete cycle that never comes; the Alt X behind it
    // leaves at the first failed check.
    EXPECT_EQ(radio.commands, std::vector<std::string>({"IF"}));
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, SilentFromTheStartLeavesOnAltX) {
    radio.answersLeft = 0;
    run(altXKey);
    // A single query is enough: the failed check already looks for Alt X, so leaving does not
    // depend on a reply.
    EXPECT_EQ(line->wire, "IF;\r");
    EXPECT_TRUE(rowsBlank(21, 25));
    expectLeftWithLinkClosed();
}

// ---- F1 -------------------------------------------------------------------

// Types the two answers when their questions show, then Alt X; keeps the
// screen seen at the second question.
void answerFrequencyQuestions(support::FakeTerminal& terminal, const std::string& entry, const std::string& vfo,
                              console::Screen& atVfoQuestion) {
    // The answers are copied into the callback, but the screen is written through a reference, so
    // the caller's object must live until the display has returned.
    terminal.onRead([=, &atVfoQuestion, step = 0](support::FakeTerminal& t, const console::Screen& screen) mutable {
        // The question starts in column 25, after 24 blanks. Blanks are single bytes, so the byte
        // offset of substr equals the column offset here.
        if (step == 0 && rowUtf8(screen, 23).substr(24).starts_with("Enter Frequency in KHZ. ? ")) {
            t.type(entry + "\r");
            step = 1;
        } else if (step == 1 && rowUtf8(screen, 24).substr(24).starts_with("VFO A or B ?? ")) {
            atVfoQuestion = screen;
            // Alt X goes in together with the answer. The question ends at the carriage return,
            // and the key is left for the cycle that follows the command.
            t.type(vfo + "\r" + altXKey);
            step = 2;
        }
    });
}

TEST_F(LiveDisplay, ChangeFrequencyAsksBelowTheBoxAndSetsTheVfo) {
    console::Screen asked;
    answerFrequencyQuestions(terminal, "7050", "A", asked);
    run(f1Key);
    // The first question and its answer remain visible while the second one is asked on the row
    // below.
    EXPECT_EQ(rowUtf8(asked, 23), fullRow(std::string(24, ' ') + "Enter Frequency in KHZ. ? 7050"));
    EXPECT_EQ(rowUtf8(asked, 24), fullRow(std::string(24, ' ') + "VFO A or B ?? "));
    EXPECT_EQ(rowUtf8(asked, 18), fullRow(drawnScreen[17]));
    // 7050 kHz is 7,050,000 Hz, or 07050000 in eight digits. Three zeros in front make the eleven
    // digits of the command.
    EXPECT_EQ(radio.commands, cycles(1) + std::vector<std::string>{"FA00007050000"} + cycles(1));
    EXPECT_NE(line->wire.find("MR0007;\rFA00007050000;\rIF;\r"), std::string::npos);
    // The next complete cycle shows the new frequency.
    EXPECT_EQ(at(14, 24, 9), "07.050.00");
    EXPECT_TRUE(rowsBlank(21, 25));
}

TEST_F(LiveDisplay, ChangeFrequencyGivesTheWholeScreenBackAsTheViewport) {
    console::Screen asked;
    answerFrequencyQuestions(terminal, "7050", "A", asked);
    run(f1Key);
    EXPECT_EQ(console.screen().viewTop, 1);
    EXPECT_EQ(console.screen().viewBottom, 25);
    const std::string boxTop = console::rowText(console.screen(), 4);
    // Printing on the last row makes the line end scroll the viewport, which shows how far it
    // reaches. If it were still limited to the rows of the questions, the box would stay where it
    // is.
    console.locate(25, 1);
    console.printLine("x");
    // Row 25 belonged to the viewport, so all 25 rows scrolled up by one.
    EXPECT_EQ(console::rowText(console.screen(), 3), boxTop);
    // The text was printed on row 25 and moved up with everything else.
    EXPECT_EQ(at(24, 1, 2), "x ");
    EXPECT_TRUE(rowsBlank(25, 25));
}

struct FrequencyCase {
    std::string entry;
    std::string vfo;
    // The one command expected between the two cycles; nullopt means that the answers must send
    // nothing.
    std::optional<std::string> sent;
};

std::ostream& operator<<(std::ostream& out, const FrequencyCase& c) {
    return out << '"' << c.entry << "\", \"" << c.vfo << "\" -> " << c.sent.value_or("(nothing)");
}

class ChangeFrequency : public LiveDisplay, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(ChangeFrequency, SendsTheFrequencyCommandOnlyForOneLetter) {
    console::Screen asked;
    answerFrequencyQuestions(terminal, GetParam().entry, GetParam().vfo, asked);
    run(f1Key);
    std::vector<std::string> expected = cycles(1);
    // Without a command the expected list is simply two cycles in a row, so anything else that was
    // sent, complete or not in its meaning, makes the lists differ.
    if (GetParam().sent) expected.push_back(*GetParam().sent);
    EXPECT_EQ(radio.commands, expected + cycles(1));
    EXPECT_TRUE(rowsBlank(21, 25));
    EXPECT_EQ(console.screen().viewBottom, 25);
}

// For 21074.001 the nearest float is about 21074.00195. Times 1000 that is about 21074001.95, and
// floats of this size are 2 apart, so 21074002 is sent. An entry of 0 has a digit and is sent,
// while an empty one is not.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChangeFrequency,
    ::testing::Values(FrequencyCase{"7050", "A", "FA00007050000"}, FrequencyCase{"14195.5", "B", "FB00014195500"},
                      FrequencyCase{"14 195", "B", "FB00014195000"}, FrequencyCase{"7050", "a", "FA00007050000"},
                      FrequencyCase{"7050", "b", "FB00007050000"}, FrequencyCase{"0", "A", "FA00000000000"},
                      FrequencyCase{"0.0", "B", "FB00000000000"}, FrequencyCase{"21074.001", "A", "FA00021074002"},
                      // Not A or B: nothing goes to the radio.
                      FrequencyCase{"7050", "c", std::nullopt}, FrequencyCase{"7050", "Z", std::nullopt},
                      FrequencyCase{"7050", "A;TX", std::nullopt}, FrequencyCase{"7050", "", std::nullopt},
                      FrequencyCase{"7050", "AB", std::nullopt}, FrequencyCase{"7050", "1", std::nullopt},
                      FrequencyCase{"7050", ";", std::nullopt}, FrequencyCase{"7050", "\"A;\"", std::nullopt},
                      // No number, or no eight digits for the entry: nothing either.
                      FrequencyCase{"", "A", std::nullopt}, FrequencyCase{"abc", "B", std::nullopt},
                      FrequencyCase{"e5", "A", std::nullopt}, FrequencyCase{"2000000", "A", std::nullopt},
                      FrequencyCase{"-990001", "B", std::nullopt}));

// ---- F2 -------------------------------------------------------------------

// Types `keys` once the mode menu shows; keeps the screen seen then.
void answerModeMenu(support::FakeTerminal& terminal, const std::string& keys, console::Screen& menu) {
    // The menu is captured before any key is typed, so the saved screen shows it untouched. The
    // caller's screen object is held by reference and must outlive the run.
    terminal.onRead([=, &menu, shown = false](support::FakeTerminal& t, const console::Screen& screen) mutable {
        if (!shown && rowUtf8(screen, 21).substr(19).starts_with("1. LSB")) {
            menu = screen;
            t.type(keys);
            shown = true;
        }
    });
}

TEST_F(LiveDisplay, ChangeModeDropsSevenAndEightThenSendsThree) {
    console::Screen menu;
    // The menu takes the first valid digit and ends, so 7 and 8 are passed over, 3 is sent and Alt
    // X is left for the live screen.
    answerModeMenu(terminal, "783" + altXKey, menu);
    run(f2Key);
    EXPECT_EQ(rowUtf8(menu, 21), fullRow(std::string(19, ' ') + "1. LSB       2. USB"));
    EXPECT_EQ(rowUtf8(menu, 22), fullRow(std::string(19, ' ') + "3.  CW       4.  FM"));
    EXPECT_EQ(rowUtf8(menu, 23), fullRow(std::string(19, ' ') + "5.  AM       6. FSK"));
    EXPECT_EQ(rowUtf8(menu, 24), fullRow(""));
    EXPECT_EQ(rowUtf8(menu, 20), fullRow(drawnScreen[19]));
    EXPECT_EQ(radio.commands, cycles(1) + std::vector<std::string>{"MD3"} + cycles(1));
    EXPECT_NE(line->wire.find("MR0007;\rMD3;\rIF;\r"), std::string::npos);
    EXPECT_EQ(at(9, 20, 3), " CW");  // the next complete cycle shows the new mode
    EXPECT_TRUE(rowsBlank(21, 25));
    EXPECT_EQ(console.screen().viewTop, 1);
    EXPECT_EQ(console.screen().viewBottom, 25);
}

TEST_F(LiveDisplay, ChangeModeTakesNoKeyButTheSixDigits) {
    console::Screen menu;
    // Digits above 6, "0", a letter, a control byte, an extended key and even
    // Alt X are all dropped; only the "6" makes a command.
    answerModeMenu(terminal, "90a\x01" + f1Key + altXKey + "6" + altXKey, menu);
    // Two Alt X are typed: the menu swallows the first, and the second leaves the screen after the
    // command.
    run(f2Key);
    EXPECT_EQ(radio.commands, cycles(1) + std::vector<std::string>{"MD6"} + cycles(1));
}

TEST_F(LiveDisplay, ChangeModeWaitsIdlyForAKey) {
    int reads = 0;
    std::optional<console::Terminal::Clock::time_point> shownAt;
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        if (!rowUtf8(screen, 21).substr(19).starts_with("1. LSB")) return;
        // Starts the count at the first read with the menu up, so the cycle before it does not add
        // to the two seconds.
        if (!shownAt) shownAt = t.now();
        ++reads;
        // The waiting normally ends by the virtual clock. The limit on reads ends it as well if
        // the keyboard is polled without time passing, and the check on the count then fails.
        if (reads == 100000 || t.now() - *shownAt >= std::chrono::seconds(2)) {
            t.type("2" + altXKey);
            shownAt = t.now() - std::chrono::hours(1);  // type only once
        }
    });
    run(f2Key);
    // Two seconds of waiting: each empty look at the keyboard idles a while.
    EXPECT_LT(reads, 1000);
    EXPECT_EQ(radio.commands, cycles(1) + std::vector<std::string>{"MD2"} + cycles(1));
}

// ---- F3 and F4 --------------------------------------------------------------

TEST_F(LiveDisplay, ToggleSplitFollowsTheLastStatus) {
    // One cycle comes before each F3, and a third shows the result of the second before Alt X is
    // taken.
    leaveAfterCycles(3);
    run(f3Key + f3Key);
    // Split off: "SP1;"; after a cycle that shows it on: "SP0;".
    EXPECT_EQ(radio.commands,
              cycles(1) + std::vector<std::string>{"SP1"} + cycles(1) + std::vector<std::string>{"SP0"} + cycles(1));
    // Split is off again because the radio carried out SP0 and the third status reply says so.
    EXPECT_EQ(at(7, 38, 5), "     ");
    EXPECT_TRUE(rowsBlank(21, 25));
}

TEST_F(LiveDisplay, SplitIndicatorsAppearOneCycleAfterF3) {
    leaveAfterCycles(2);
    run(f3Key);
    // F3 acts after the first cycle, whose status still said off. The indicators come from the
    // second status reply, not from the key.
    EXPECT_EQ(at(7, 38, 5), "Split");
    EXPECT_EQ(at(9, 40, 2), "ON");
}

TEST_F(LiveDisplay, StepVfoMemoryGoesAToBToMemoryAndBack) {
    // The VFO/MEM cell each time the keyboard is read.
    std::vector<std::string> shown;
    terminal.onRead([&, typed = false](support::FakeTerminal& t, const console::Screen& screen) mutable {
        const std::string cell = console::cellsAt(screen, 14, 7, 6);
        // Keeps a cell text only when it differs from the last one, so many reads with the same
        // display leave one entry. The first entry is the empty cell from before the first cycle.
        if (shown.empty() || shown.back() != cell) shown.push_back(cell);
        // Alt X once the fourth cycle is under way, so it waits behind no F4.
        const auto memoryReads = std::count_if(radio.commands.begin(), radio.commands.end(),
                                               [](const std::string& c) { return c.starts_with("MR"); });
        if (!typed && memoryReads >= 4) {
            t.type(altXKey);
            typed = true;
        }
    });
    // Each F4 steps on from the status shown last: 0 sends FN1, 1 sends FN2 and 2 wraps round to
    // FN0.
    run(f4Key + f4Key + f4Key);
    EXPECT_EQ(radio.commands, cycles(1) + std::vector<std::string>{"FN1"} + cycles(1) +
                                  std::vector<std::string>{"FN2"} + cycles(1) + std::vector<std::string>{"FN0"} +
                                  cycles(1));
    EXPECT_EQ(shown, (std::vector<std::string>{"      ", "  A   ", "  B   ", "Memory", "  A   "}));
}

// A key and a radio state from which the display cannot tell what the next setting would be.
struct NoStepCase {
    std::string name;
    std::string key;
    std::function<void(ScriptedRadio&)> set;
};

void PrintTo(const NoStepCase& shown, std::ostream* out) { *out << shown.name; }

class CommandWithoutStep : public LiveDisplay, public ::testing::WithParamInterface<NoStepCase> {};

TEST_P(CommandWithoutStep, SendsNothingForAStatusOutsideItsTable) {
    GetParam().set(radio);
    leaveAfterCycles(2);
    run(GetParam().key);
    // Compares the raw bytes, so even a lone semicolon or carriage return between the two cycles
    // would fail.
    EXPECT_EQ(line->wire, "IF;\rFA;\rFB;\rMR0007;\rIF;\rFA;\rFB;\rMR0007;\r");
}

// Counted from 0, the selection is at offset 30 of the status reply and the split at offset 32.
// Cutting to 30 or 32 characters therefore removes just the wanted field and what follows it,
// while the channel stays and the cycle can complete.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CommandWithoutStep,
    ::testing::Values(
        NoStepCase{"SplitUnknown", f3Key, [](ScriptedRadio& r) { r.split = '7'; }},
        NoStepCase{"SelectionUnknown", f4Key, [](ScriptedRadio& r) { r.selection = '3'; }},
        NoStepCase{"SplitMissing", f3Key, [](ScriptedRadio& r) { r.statusReply = r.status().substr(0, 32); }},
        NoStepCase{"SelectionMissing", f4Key, [](ScriptedRadio& r) { r.statusReply = r.status().substr(0, 30); }}),
    [](const ::testing::TestParamInfo<NoStepCase>& tested) { return tested.param.name; });

// ---- Reply bytes are data ----------------------------------------------------

// Every row the screen draws, checked against the drawing, the title row aside.
void expectDrawingIntact(const console::Screen& screen, const std::vector<int>& valueRows) {
    // Stops at row 20, since the rows below belong to the questions and the menu. Rows that hold
    // values are named by the caller and skipped.
    for (int row = 1; row <= 20; ++row) {
        if (row == 5 || std::find(valueRows.begin(), valueRows.end(), row) != valueRows.end()) continue;
        EXPECT_EQ(rowUtf8(screen, row), fullRow(drawnScreen[static_cast<std::size_t>(row - 1)])) << "row " << row;
    }
}

TEST_F(LiveDisplay, ControlBytesInAStatusReplyShowAsGlyphsAndMoveNothing) {
    // Form feed, CR, LF, home and a cursor move inside the offset field.
    radio.offset = "\x0c\r\n\x0b\x1c";
    run(altXKey);
    expectDrawingIntact(console.screen(), {9, 14});
    // The bytes take the same places as ordinary digits: the first, a blank, the second, a point,
    // the third and the fourth. The fifth, \x1c, is not shown, so six cells remain of the seven
    // written here.
    EXPECT_EQ(at(9, 28, 6), std::string("\x0c \r.\n\x0b\x1c", 7).substr(0, 6));
    // Six bytes are three blanks and the three bytes of the border glyph, so the row still begins
    // where it did.
    EXPECT_EQ(rowUtf8(console.screen(), 9).substr(0, 6), "   ║");
    EXPECT_EQ(at(9, 7, 9), "14.195.00");
}

TEST_F(LiveDisplay, AFormFeedInTheMemoryReplyLeavesTheScreenStanding) {
    // The literal is in two parts because a hex escape takes in all hex digits that follow:
    // written as one, \x0c would swallow the 40000 behind it.
    radio.memoryFrequency =
        "0000\x0c\x0c"
        "40000";
    run(altXKey);
    expectDrawingIntact(console.screen(), {9, 14});
    // Of the eleven characters the fourth to the tenth are shown, grouped by two, three and two,
    // so one form feed falls on each side of the first point.
    EXPECT_EQ(at(14, 52, 9),
              "0\x0c.\x0c"
              "40.00");
}

// ---- The type-ahead ----------------------------------------------------------

TEST_F(LiveDisplay, AltXBehindStrayKeysLeavesAtTheNextCycle) {
    // These are twelve keys, few enough for all of them to be held. Alt X is found behind the
    // others, although they are otherwise taken one per cycle.
    run(std::string(10, 'z') + f3Key + altXKey);
    // Neither the stray keys nor F3 before Alt X are acted on.
    EXPECT_EQ(radio.commands, cycles(1));
    expectLeftWithLinkClosed();
}

TEST_F(LiveDisplay, TypeAheadHoldsFifteenKeysAndDropsFurtherOnes) {
    // F3 comes after the stray keys: behind 14 it is the fifteenth key and still fits, behind 15
    // it is the sixteenth and is dropped.
    struct Case {
        int strayKeys;
        bool splitSent;
    };
    for (const Case c : {Case{14, true}, Case{15, false}, Case{40, false}}) {
        SCOPED_TRACE(c.strayKeys);
        // A new radio starts with an empty command list; an SP1 from the case before would
        // otherwise be found again.
        radio = ScriptedRadio{};
        line->onWrite = [this](support::FakeLine& l, const std::string& bytes) { radio.take(l, bytes); };
        // Each held key uses up a cycle, so behind 14 stray keys F3 acts after the fifteenth.
        // Three cycles more than the stray keys leave time for that, and for room in the
        // type-ahead when Alt X is typed.
        leaveAfterCycles(c.strayKeys + 3);
        run(std::string(static_cast<std::size_t>(c.strayKeys), 'z') + f3Key);
        const bool sent = std::find(radio.commands.begin(), radio.commands.end(), "SP1") != radio.commands.end();
        EXPECT_EQ(sent, c.splitSent);
    }
}

// ---- Esc leaves the questions and the menu --------------------------------------

// Types each step's bytes once its condition holds, one step after the other.
struct TypingStep {
    // Asked only when all earlier steps have been typed, so it may describe a state that also held
    // before them.
    std::function<bool(const console::Screen&)> when;
    std::string bytes;
};

void typeInSteps(support::FakeTerminal& terminal, std::vector<TypingStep> steps) {
    terminal.onRead([steps = std::move(steps), next = std::size_t{0}](support::FakeTerminal& t,
                                                                      const console::Screen& screen) mutable {
        // At most one step is typed per read, so the next condition is tested against a later
        // screen. Once the steps are used up, the callback does nothing.
        if (next < steps.size() && steps[next].when(screen)) t.type(steps[next++].bytes);
    });
}

// Finds the text anywhere in the row, whatever its column.
bool shows(const console::Screen& screen, int row, const std::string& text) {
    return rowUtf8(screen, row).find(text) != std::string::npos;
}

TEST_F(LiveDisplay, EscLeavesEitherFrequencyQuestionWithoutSending) {
    const auto atFrequency = [](const console::Screen& s) { return shows(s, 23, "Enter Frequency in KHZ. ? "); };
    const auto atVfo = [](const console::Screen& s) { return shows(s, 24, "VFO A or B ?? "); };
    // This also holds before the question is first drawn. It works only as a last step, when the
    // question has been seen and Esc has been typed.
    const auto boxAgain = [](const console::Screen& s) { return !shows(s, 23, "Enter Frequency"); };
    for (const bool atSecond : {false, true}) {
        SCOPED_TRACE(atSecond ? "at the VFO question" : "at the frequency question");
        radio = ScriptedRadio{};
        line->onWrite = [this](support::FakeLine& l, const std::string& bytes) { radio.take(l, bytes); };
        std::vector<TypingStep> steps;
        if (atSecond) steps.push_back({atFrequency, "7050\r"});
        // Esc is typed alone, and Alt X waits for the next step: bytes directly behind an Esc can
        // be read together with it as one key, as in the sequences for F1 to F4.
        steps.push_back({atSecond ? atVfo : atFrequency, "\x1b"});
        steps.push_back({boxAgain, altXKey});
        typeInSteps(terminal, steps);
        run(f1Key);
        // One cycle before F1 and one after Esc, with no setting between them, even when a valid
        // frequency had already been entered.
        EXPECT_EQ(radio.commands, cycles(2));
        EXPECT_TRUE(rowsBlank(21, 25));
        EXPECT_EQ(console.screen().viewBottom, 25);
    }
}

TEST_F(LiveDisplay, EscLeavesTheModeMenuWithoutSending) {
    // The first condition waits for the menu and the second for its disappearance, so Alt X
    // reaches the live screen and not the menu, which would drop it.
    typeInSteps(terminal, {{[](const console::Screen& s) { return shows(s, 21, "1. LSB"); }, "\x1b"},
                           {[](const console::Screen& s) { return !shows(s, 21, "1. LSB"); }, altXKey}});
    run(f2Key);
    EXPECT_EQ(radio.commands, cycles(2));
    EXPECT_TRUE(rowsBlank(21, 25));
    EXPECT_EQ(console.screen().viewTop, 1);
}

}  // namespace

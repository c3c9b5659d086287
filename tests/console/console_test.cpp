// SPDX-License-Identifier: GPL-3.0-or-later
// The Console facade through the FakeTerminal's virtual clock: the line
// editor, inkey's idling, the key wait, pause's type-ahead and break, the
// failure report and the termination signal flag.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/signals.h"
#include "support/fake_terminal.h"
#include "support/screen_text.h"

namespace {

using namespace std::chrono_literals;
using console::ProgramEnd;
using console::Screen;
using support::FakeTerminal;

// Tests look for this text on screen to tell that the failure report is up and waits for its key.
constexpr std::string_view hitAnyKey = "Hit any key to return to system";
// 23 characters, so from column 15 it ends in column 37 and, after the "? ", the answer starts in
// column 40.
const std::string portQuestion = "Which Com Port  1 or 2 ";

// Searches row by row, so a text that wraps onto the next row is not found.
bool shows(const Screen& screen, std::string_view text) {
    for (int row = 1; row <= console::screenRows; ++row) {
        if (console::rowText(screen, row).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A row is read back with all its 80 columns, so an expected row needs its trailing blanks;
// padded("") stands for an empty row.
std::string padded(std::string text) {
    text.resize(80, ' ');
    return text;
}

class ConsoleTest : public ::testing::Test {
protected:
    // The pending signal is kept outside the fixture and would outlive it: left set, it would end
    // the next test's first wait.
    void TearDown() override { console::setPendingTerminationSignalForTest(0); }

    std::string row(int number) const { return console::rowText(con.screen(), number); }
    std::string cells(int rowNumber, int column, int length) const {
        return console::cellsAt(con.screen(), rowNumber, column, length);
    }
    void expectCursor(int rowNumber, int column) const {
        EXPECT_EQ(con.screen().row, rowNumber);
        EXPECT_EQ(con.screen().column, column);
    }

    // The port question's layout: "? " lands in columns 38-39.
    void askAtRow10() {
        con.locate(10, 15);
        con.printText(portQuestion);
    }

    // Answers the failure report's key wait with `key` once it is on screen.
    void answerReportWith(std::string key) {
        // The hook types the key again at each read that finds the report on screen. One key would
        // not do, because the report throws away what is typed in its first moment. `key` is
        // captured by value since the hook runs after this function has returned.
        terminal.onRead([key](FakeTerminal& t, const Screen& shown) {
            if (shows(shown, hitAnyKey)) {
                t.type(key);
            }
        });
    }

    // Runs `action`, which must end the program, and returns how it ended.
    ProgramEnd endOf(const std::function<void()>& action) {
        // Only ProgramEnd is caught. Another exception, such as the one from the fake keyboard's
        // idle limit, passes through and fails the test by itself.
        try {
            action();
        } catch (const ProgramEnd& end) {
            return end;
        }
        // ADD_FAILURE and not FAIL, which returns without a value and so cannot be used in a
        // function that returns one.
        ADD_FAILURE() << "the program did not end";
        return {};
    }

    // Must stay above `con`: members are built in this order and destroyed in reverse, so the
    // terminal is there before the console that is given it and goes after it.
    FakeTerminal terminal;
    console::Console con{terminal};
};

// --- inputLine -------------------------------------------------------------

TEST_F(ConsoleTest, InputLineEchoesAfterTheQuestionAndKeepsTheCursorOnTheLine) {
    askAtRow10();
    terminal.type(" 2 \r");
    EXPECT_EQ(con.inputLine("", true), "2");
    EXPECT_EQ(row(10), padded(std::string(14, ' ') + portQuestion + "?  2 "));
    // The answer starts in column 40 and is three characters long with its blanks, which leaves
    // the cursor in column 43.
    expectCursor(10, 43);
    EXPECT_EQ(row(11), padded(""));
}

TEST_F(ConsoleTest, InputLineWithoutKeepEndsTheLine) {
    con.locate(23, 1);
    con.printText("Frequency");
    terminal.type("7050\r");
    EXPECT_EQ(con.inputLine("", false), "7050");
    EXPECT_EQ(cells(23, 1, 16), "Frequency? 7050 ");
    // With false the line is ended after Enter, so the cursor goes to the start of row 24 instead
    // of staying behind the answer in column 16.
    expectCursor(24, 1);
}

TEST_F(ConsoleTest, EscAbandonsAnEscapableLineAndEnterEndsIt) {
    struct Case {
        std::string typed;
        std::optional<std::string> value;
    };
    // No value marks an abandoned line, so it differs from an empty answer, and what was typed
    // before Esc is dropped. Nothing follows the escape byte here, so it has to count as the Esc
    // key and not as the start of an arrow key's sequence.
    for (const Case& c : {Case{"70\x1b", std::nullopt}, Case{"\x1b", std::nullopt}, Case{"7050\r", "7050"}}) {
        SCOPED_TRACE(c.typed);
        terminal.type(c.typed);
        EXPECT_EQ(con.inputLineOrEscape("", false), c.value);
    }
}

TEST_F(ConsoleTest, PrintDataShowsControlBytesWherePrintTextActsOnThem) {
    con.locate(5, 1);
    con.printText("kept");
    con.locate(10, 1);
    // A form feed that acted would clear the screen, so the word on row 5 tells the two ways of
    // printing apart. CR and LF fill cells too; the cursor reaches row 11 by the line end that
    // printDataLine adds.
    con.printDataLine("\x0c\r\n");
    EXPECT_EQ(cells(5, 1, 4), "kept");
    EXPECT_EQ(cells(10, 1, 3), "\x0c\r\n");
    expectCursor(11, 1);
    con.printText("\x0c");  // the program's own text keeps its controls
    EXPECT_EQ(row(5), padded(""));
}

TEST_F(ConsoleTest, InputLinePrintsThePromptBeforeTheQuestionMark) {
    terminal.type("x\r");
    EXPECT_EQ(con.inputLine("Name", true), "x");
    EXPECT_EQ(cells(1, 1, 8), "Name? x ");
}

TEST_F(ConsoleTest, InputLineShowsTheQuestionBeforeWaiting) {
    askAtRow10();
    std::optional<std::string> shownAtFirstRead;
    terminal.onRead([&](FakeTerminal& t, const Screen& shown) {
        // Types at the first read only, and keeps what was on screen then: 25 cells, the
        // question's 23 and the "? ".
        if (!shownAtFirstRead) {
            shownAtFirstRead = console::cellsAt(shown, 10, 15, 25);
            t.type("1\r");
        }
    });
    EXPECT_EQ(con.inputLine("", true), "1");
    EXPECT_EQ(shownAtFirstRead, portQuestion + "? ");
}

TEST_F(ConsoleTest, BackspaceRemovesTheLastCharacterAndBlanksItsCell) {
    askAtRow10();
    terminal.type("123\b\b");
    terminal.type("\r");
    EXPECT_EQ(con.inputLine("", true), "1");
    EXPECT_EQ(cells(10, 38, 6), "? 1   ");
    // The remaining 1 is in column 40; two characters were taken back, so the cursor is right
    // behind it.
    expectCursor(10, 41);
}

TEST_F(ConsoleTest, BackspaceOnAnEmptyLineLeavesTheQuestionAlone) {
    askAtRow10();
    // The literal is split because a hex escape takes as many hex digits as follow: "\x7f5" would
    // be read as one escape.
    terminal.type(
        "\b\b\x7f"
        "5\r");
    EXPECT_EQ(con.inputLine("", true), "5");
    // Starts at column 36 to take in the last two cells of the question, "2 ", which a backspace
    // going too far would blank.
    EXPECT_EQ(cells(10, 36, 6), "2 ? 5 ");
}

TEST_F(ConsoleTest, BackspaceThenRetypeReplacesTheCharacter) {
    askAtRow10();
    terminal.type("12\b3\r");
    EXPECT_EQ(con.inputLine("", true), "13");
    EXPECT_EQ(cells(10, 40, 3), "13 ");
}

TEST_F(ConsoleTest, ExtendedAndControlKeysAreIgnoredWhileTyping) {
    askAtRow10();
    // Up arrow, F1, Tab, Ctrl-A and Delete between the two digits. Each sequence has to be
    // swallowed whole, or its tail, such as "[A", would end up in the answer.
    terminal.type("4\x1b[A\x1bOP\t\x01\x1b[3~5\r");
    EXPECT_EQ(con.inputLine("", true), "45");
    EXPECT_EQ(cells(10, 38, 5), "? 45 ");
}

TEST_F(ConsoleTest, TypedCharacterWithACodePage437GlyphIsItsByte) {
    // Two UTF-8 bytes are typed, but the answer and the screen hold one byte per character: é is
    // 0x82 in code page 437. The literals are split because "a" is a hex digit and would join the
    // escape before it.
    terminal.type(
        "\xC3\xA9"
        "a\r");  // é
    EXPECT_EQ(con.inputLine("", true),
              "\x82"
              "a");
    EXPECT_EQ(cells(1, 3, 2),
              "\x82"
              "a");
}

TEST_F(ConsoleTest, LineIsLimitedToWhatFitsOnTheRow) {
    askAtRow10();
    terminal.type(std::string(50, 'x') + "\r");
    // Columns 40 to 80 hold 41 characters. The other nine are dropped, not wrapped onto row 11,
    // and Enter still ends the line.
    EXPECT_EQ(con.inputLine("", true), std::string(41, 'x'));
    EXPECT_EQ(cells(10, 40, 41), std::string(41, 'x'));
    expectCursor(10, console::pendingColumn);
    EXPECT_EQ(row(11), padded(""));
}

TEST_F(ConsoleTest, BackspaceFromAFullRowFreesTheLastCell) {
    askAtRow10();
    // The backspace frees column 80 for the y; the z finds the row full again and is dropped.
    terminal.type(std::string(41, 'x') + "\b" + "yz\r");
    EXPECT_EQ(con.inputLine("", true), std::string(40, 'x') + "y");
    EXPECT_EQ(cells(10, 79, 2), "xy");
}

TEST_F(ConsoleTest, QuestionEndingInThePendingColumnGivesTheAnswerTheNextRow) {
    // The "? " fills columns 79 and 80, so the cursor is pending past the row's end. The answer
    // then has all of row 6: 80 of the 85 characters fit.
    con.locate(5, 79);
    terminal.type(std::string(85, 'a') + "\r");
    EXPECT_EQ(con.inputLine("", true), std::string(80, 'a'));
    EXPECT_EQ(cells(5, 79, 2), "? ");
    EXPECT_EQ(row(6), std::string(80, 'a'));
    expectCursor(6, console::pendingColumn);
}

TEST_F(ConsoleTest, CommaAsksAgainAfterRedoFromStart) {
    askAtRow10();
    // A comma outside quotes makes the line more than one value, so it is refused and the 7 is
    // read as a new answer. The cursor was kept on row 10, so one line end brings the message to
    // row 11.
    terminal.type("1,2\r7\r");
    EXPECT_EQ(con.inputLine("", true), "7");
    EXPECT_EQ(cells(10, 38, 6), "? 1,2 ");
    EXPECT_EQ(row(11), padded("Redo from start"));
    EXPECT_EQ(row(12), padded("? 7"));  // the question text is not repeated
    expectCursor(12, 4);
}

TEST_F(ConsoleTest, RedoFromStartWithoutKeepFollowsTheEndedLine) {
    con.locate(20, 1);
    con.printText("Frequency");
    // Text behind the closing quote spoils the value. The refused line has already been ended
    // here, so the line end before the message leaves row 21 blank, unlike with the cursor kept,
    // where the message comes directly below.
    terminal.type("\"1\"2\r3\r");
    EXPECT_EQ(con.inputLine("", false), "3");
    EXPECT_EQ(row(20), padded("Frequency? \"1\"2"));
    EXPECT_EQ(row(21), padded(""));
    EXPECT_EQ(row(22), padded("Redo from start"));
    EXPECT_EQ(row(23), padded("? 3"));
    expectCursor(24, 1);
}

TEST_F(ConsoleTest, LineEndAfterAnAnswerOnTheViewportBottomScrolls) {
    // Row 24 is the bottom of the viewport, so the line end after the answer scrolls: the answer
    // moves up to row 23 and the cursor stays on row 24, now blank.
    con.viewPrint(21, 24);
    con.locate(24, 1);
    con.printText("Which VFO A or B ");
    terminal.type("a\r");
    EXPECT_EQ(con.inputLine("", false), "a");
    EXPECT_EQ(row(23), padded("Which VFO A or B ? a"));
    EXPECT_EQ(row(24), padded(""));
    expectCursor(24, 1);
}

TEST_F(ConsoleTest, CtrlCWhileTypingIsABreak) {
    askAtRow10();
    terminal.type("12\x03");
    answerReportWith("k");
    const ProgramEnd end = endOf([&] { con.inputLine("", true); });
    EXPECT_EQ(end.exitStatus, console::breakExitStatus);
    EXPECT_EQ(end.diagnostic, "");
    // The mark follows the typed characters without a blank. A break prints no address row, so the
    // key prompt comes directly on row 11.
    EXPECT_EQ(cells(10, 38, 12), "? 12*Break* ");
    EXPECT_EQ(row(11), padded(std::string(hitAnyKey)));  // the key is not echoed
    expectCursor(12, 1);
    EXPECT_EQ(terminal.presented().row, 12);  // drawn after the last line end
}

struct ValueCase {
    std::string line;
    std::optional<std::string> value;  // nothing: "Redo from start"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValueCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.line) << " -> " << ::testing::PrintToString(shown.value);
}

class InputValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(InputValue, IsTakenFromTheTypedLine) {
    EXPECT_EQ(console::inputValue(GetParam().line), GetParam().value) << "line [" << GetParam().line << "]";
}

// The cases fix these rules: blanks and tabs around the value go, inner blanks stay; a leading
// quote and its partner are removed and protect blanks and commas between them; a missing closing
// quote is accepted; behind a closing quote only blanks may follow; a quote further in is an
// ordinary character. The value stays text, so "01" keeps its zero.
INSTANTIATE_TEST_SUITE_P(Cases, InputValue,
                         ::testing::Values(ValueCase{" 1 ", "1"}, ValueCase{"1,2", std::nullopt}, ValueCase{"", ""},
                                           ValueCase{"\"2\"", "2"}, ValueCase{"   ", ""}, ValueCase{"\t 7", "7"},
                                           ValueCase{"7 8  ", "7 8"}, ValueCase{"1,", std::nullopt},
                                           ValueCase{",", std::nullopt}, ValueCase{"  \"a, b \"  ", "a, b "},
                                           ValueCase{"\"2\"x", std::nullopt}, ValueCase{"\"2\",", std::nullopt},
                                           ValueCase{"\"\"", ""}, ValueCase{"\"abc", "abc"},
                                           ValueCase{"a\"b\"", "a\"b\""}, ValueCase{"01", "01"},
                                           ValueCase{"1a", "1a"}));

// --- inkey -----------------------------------------------------------------

TEST_F(ConsoleTest, InkeyWithNothingWaitingReturnsEmptyAtOnce) {
    con.printText("menu");
    // The clock is virtual and moves when the console waits, so equal readings show that this poll
    // did not sleep.
    const auto before = terminal.now();
    EXPECT_EQ(con.inkey(), "");
    EXPECT_EQ(terminal.now(), before);
}

TEST_F(ConsoleTest, EmptyInkeysInARowIdleBetweenPolls) {
    // The first empty poll returns at once; those after it in a row wait, each for at most
    // inkeyIdle. That keeps a polling loop from spinning while a single look at the keyboard costs
    // no time.
    const auto first = terminal.now();
    EXPECT_EQ(con.inkey(), "");
    EXPECT_EQ(terminal.now(), first);
    EXPECT_EQ(con.inkey(), "");
    const auto second = terminal.now();
    EXPECT_GT(second, first);
    EXPECT_LE(second - first, console::inkeyIdle);
    con.now();  // looking at the clock keeps the streak
    EXPECT_EQ(con.inkey(), "");
    EXPECT_GT(terminal.now(), second);
    EXPECT_LE(terminal.now() - second, console::inkeyIdle);
}

TEST_F(ConsoleTest, OtherWorkEndsTheIdleStreak) {
    EXPECT_EQ(con.inkey(), "");
    EXPECT_EQ(con.inkey(), "");
    // Printing resets the streak. The two polls before it matter: without them the next poll would
    // be free of waiting anyway.
    con.printText("x");
    const auto before = terminal.now();
    EXPECT_EQ(con.inkey(), "");
    EXPECT_EQ(terminal.now(), before);
}

TEST_F(ConsoleTest, InkeyGivesKeysInOrderAsKeyStrings) {
    // Escape with a d right behind it is Alt-D, while escape with "[B" is the down arrow. The
    // literal is split there because d is a hex digit.
    terminal.type(
        "a\x1b[B\x1b"
        "d\r");
    EXPECT_EQ(con.inkey(), "a");
    EXPECT_EQ(con.inkey(), console::keys::down);
    EXPECT_EQ(con.inkey(), console::keys::altD);
    EXPECT_EQ(con.inkey(), "\r");
    EXPECT_EQ(con.inkey(), "");
}

TEST_F(ConsoleTest, InkeyDrawsTheScreen) {
    con.locate(3, 5);
    con.printText("Kenwood");
    // inkey draws once even when no key is waiting, so a loop that prints and polls keeps the
    // terminal up to date. The seven letters from column 5 leave the cursor in column 12.
    const int before = terminal.presentCount();
    con.inkey();
    EXPECT_EQ(terminal.presentCount(), before + 1);
    EXPECT_EQ(console::cellsAt(terminal.presented(), 3, 5, 7), "Kenwood");
    EXPECT_EQ(terminal.presented().column, 12);
}

TEST_F(ConsoleTest, OutputAloneDrawsNothing) {
    con.printLine("one");
    con.printText("two");
    con.tabTo(20);
    // Printing changes the console's own screen only; drawing is left to the calls that read keys
    // or pass time.
    EXPECT_EQ(terminal.presentCount(), 0);
}

TEST_F(ConsoleTest, LoneEscapeArrivesOnceTheCutOffHasPassed) {
    terminal.type("\x1b");
    const auto start = terminal.now();
    std::string key;
    int polls = 0;
    // While the escape may still begin a longer sequence, inkey returns "". The limit of 100 keeps
    // a fault from hanging the test, and fewer than 20 polls shows that these empty polls idle
    // too.
    while (key.empty() && polls < 100) {
        key = con.inkey();
        ++polls;
    }
    EXPECT_EQ(key, "\x1b");
    EXPECT_GE(terminal.now() - start, console::escapeCutOff);
    EXPECT_LT(polls, 20);
}

// --- waitForKey --------------------------------------------------------------

TEST_F(ConsoleTest, WaitForKeyDrawsThenSleepsUntilAKeyComes) {
    con.printText("Any Key to Continue");
    const auto start = terminal.now();
    int reads = 0;
    // The key comes after three virtual seconds. At most ten reads in that time means sleeps of
    // about 300 ms on average, and the single draw shows that waking up does not draw again.
    terminal.onRead([&](FakeTerminal& t, const Screen&) {
        ++reads;
        if (t.now() - start >= 3s) t.type("x");
    });
    EXPECT_EQ(con.waitForKey(), "x");
    EXPECT_GE(terminal.now() - start, 3s);
    EXPECT_LE(reads, 10);  // long sleeps, not a poll every few milliseconds
    EXPECT_EQ(terminal.presentCount(), 1);
    EXPECT_EQ(console::cellsAt(terminal.presented(), 1, 1, 19), "Any Key to Continue");
}

TEST_F(ConsoleTest, WaitForKeyTakesTypeAheadFirstWithoutWaiting) {
    // Both keys are there before the first call, which returns one; the other must be kept for the
    // second call, and neither call may let time pass.
    terminal.type("a\x1b[B");
    const auto start = terminal.now();
    EXPECT_EQ(con.waitForKey(), "a");
    EXPECT_EQ(con.waitForKey(), console::keys::down);
    EXPECT_EQ(terminal.now(), start);
}

TEST_F(ConsoleTest, WaitForKeyReturnsCtrlCAsAKeyNotABreak) {
    terminal.type("\x03");
    // Here Ctrl-C is left to the caller, while inputLine and pause turn it into a break. A break
    // would throw ProgramEnd and fail the test.
    EXPECT_EQ(con.waitForKey(), console::keys::ctrlC);
    EXPECT_FALSE(shows(con.screen(), "*Break*"));
}

TEST_F(ConsoleTest, WaitForKeyGivesALoneEscapeOnceTheCutOffHasPassed) {
    terminal.type("\x1b");
    const auto start = terminal.now();
    EXPECT_EQ(con.waitForKey(), console::keys::escape);
    EXPECT_GE(terminal.now() - start, console::escapeCutOff);
    // The upper bound shows that the wait wakes for the cut-off and does not sleep on as it does
    // with no input at all.
    EXPECT_LT(terminal.now() - start, 2 * console::escapeCutOff);
}

TEST_F(ConsoleTest, WaitForKeyEndsTheIdleStreak) {
    EXPECT_EQ(con.inkey(), "");
    EXPECT_EQ(con.inkey(), "");
    // Taking a key this way counts as other work, so the next empty inkey is again the first of
    // its streak and does not wait.
    terminal.type("k");
    EXPECT_EQ(con.waitForKey(), "k");
    const auto before = terminal.now();
    EXPECT_EQ(con.inkey(), "");
    EXPECT_EQ(terminal.now(), before);
}

// --- pause -----------------------------------------------------------------

TEST_F(ConsoleTest, PauseDrawsThenWaitsTheWholeDuration) {
    con.printText("Reading channel 05");
    const auto start = terminal.now();
    con.pause(150ms);
    EXPECT_EQ(terminal.now() - start, 150ms);
    EXPECT_EQ(terminal.presentCount(), 1);
    EXPECT_EQ(console::cellsAt(terminal.presented(), 1, 1, 18), "Reading channel 05");
}

TEST_F(ConsoleTest, KeysTypedDuringAPauseWaitForInkey) {
    terminal.type("a");
    int reads = 0;
    // "a" is there before the pause, and the up arrow is typed at the second read, while it runs.
    // Both are queued in order for inkey, and neither shortens the 100 ms.
    terminal.onRead([&](FakeTerminal& t, const Screen&) {
        if (++reads == 2) {
            t.type("\x1b[A");
        }
    });
    const auto start = terminal.now();
    con.pause(100ms);
    EXPECT_EQ(terminal.now() - start, 100ms);
    terminal.onRead({});
    EXPECT_EQ(con.inkey(), "a");
    EXPECT_EQ(con.inkey(), console::keys::up);
    EXPECT_EQ(con.inkey(), "");
}

TEST_F(ConsoleTest, CtrlCDuringAPauseIsABreak) {
    con.locate(4, 1);
    con.printText("Reading");
    bool broke = false;
    // The first read breaks the pause; the flag then leaves later reads to answer the report, once
    // it is on screen.
    terminal.onRead([&](FakeTerminal& t, const Screen& shown) {
        if (!broke) {
            broke = true;
            t.type("\x03");
        } else if (shows(shown, hitAnyKey)) {
            t.type(" ");
        }
    });
    const ProgramEnd end = endOf([&] { con.pause(1000ms); });
    EXPECT_EQ(end.exitStatus, console::breakExitStatus);
    EXPECT_EQ(row(4), padded("Reading*Break*"));
    EXPECT_EQ(row(5), padded(std::string(hitAnyKey)));
    expectCursor(6, 1);
}

TEST_F(ConsoleTest, CtrlCTypedBeforeAPauseIsAnOrdinaryKeyLater) {
    terminal.type("\x03");
    // inkey has already taken the Ctrl-C and returned it as a key, so the pause finds nothing to
    // break on and nothing is left for the last inkey.
    EXPECT_EQ(con.inkey(), "\x03");
    con.pause(20ms);
    EXPECT_EQ(con.inkey(), "");
}

// --- the failure report ----------------------------------------------------

TEST_F(ConsoleTest, FailureReportLayoutAndExit) {
    con.locate(5, 10);
    con.printText("abc");
    answerReportWith("k");
    // The place is taken here and passed on so that the test knows which line the report must
    // name.
    const auto where = console::SourcePlace::current();
    const ProgramEnd end = endOf([&] { con.fatalFailure("Device timeout", "no DSR", where); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_EQ(end.diagnostic, "no DSR");
    EXPECT_EQ(cells(5, 10, 4), "abc ");
    const std::regex report("Device timeout in module TS440CTL at address [0-9A-F]{4}:([0-9A-F]{4}) *");
    std::smatch match;
    const std::string reportRow = row(6);
    ASSERT_TRUE(std::regex_match(reportRow, match, report)) << reportRow;
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), where.line);
    EXPECT_EQ(row(7), padded(""));
    EXPECT_EQ(row(8), padded(std::string(hitAnyKey)));  // the key is not echoed
    expectCursor(9, 1);
    EXPECT_EQ(terminal.presented().row, 9);
}

TEST_F(ConsoleTest, FailureAddressNamesTheFileAndLine) {
    answerReportWith("k");
    // SSSS:OOOO of the report on screen, "" when there is none.
    const auto reportedAddress = [&] {
        const std::regex report("Disk full in module TS440CTL at address ([0-9A-F]{4}:[0-9A-F]{4}) *");
        std::smatch match;
        for (int r = 1; r <= console::screenRows; ++r) {
            // The row needs a name: `match` points into the string, so regex_match refuses a
            // temporary. For the same reason the address is returned as a copy.
            const std::string text = row(r);
            if (std::regex_match(text, match, report)) {
                return match[1].str();
            }
        }
        return std::string{};
    };
    const auto whereA = console::SourcePlace::current();
    const auto whereB = console::SourcePlace::current();
    endOf([&] { con.fatalFailure("Disk full", {}, whereA); });
    const std::string first = reportedAddress();
    // Clears the first report, which the search from row 1 would otherwise find again in place of
    // the second.
    con.cls();
    endOf([&] { con.fatalFailure("Disk full", {}, whereB); });
    const std::string second = reportedAddress();
    // Four digits, a colon and four digits. This must stop the test, because substr(5) on the
    // empty string of a missing report would throw.
    ASSERT_EQ(first.size(), 9u);
    ASSERT_EQ(second.size(), 9u);
    EXPECT_EQ(first.substr(0, 5), second.substr(0, 5));  // same file, same segment
    EXPECT_NE(first.substr(5), second.substr(5));        // another line, another offset
}

TEST_F(ConsoleTest, FailureReportDiscardsKeysTypedBeforeIt) {
    terminal.type("ab");
    EXPECT_EQ(con.inkey(), "a");  // "b" is waiting in the console
    terminal.type("q");           // "q" is waiting in the terminal
    // A key taken by the report would end the program with ProgramEnd, so running into this limit
    // shows that both earlier keys were dropped.
    terminal.setIdleLimit(5s);
    // Nobody answers: with the earlier keys thrown away the report waits on
    // until the fake keyboard gives up.
    EXPECT_THROW(con.fatalFailure("File not found"), std::runtime_error);
    EXPECT_TRUE(shows(con.screen(), hitAnyKey));
}

TEST_F(ConsoleTest, FailureReportDiscardsKeysTypedInItsFirstMoment) {
    // Types a single key, as soon as the report shows. Unlike answerReportWith it does not repeat
    // it, so once that key is discarded the wait goes on to the idle limit.
    bool typed = false;
    terminal.onRead([&](FakeTerminal& t, const Screen& shown) {
        if (!typed && shows(shown, hitAnyKey)) {
            typed = true;
            t.type("k");
        }
    });
    terminal.setIdleLimit(5s);
    EXPECT_THROW(con.fatalFailure("File not found"), std::runtime_error);
}

TEST_F(ConsoleTest, FailureReportTakesTheFirstKeyAfterItsPause) {
    const auto start = terminal.now();
    bool typed = false;
    terminal.onRead([&](FakeTerminal& t, const Screen& shown) {
        // By 300 ms the report has stopped discarding, so this one key is enough. Its three bytes
        // count as one key, and the 2 s bound below shows that the report ended on it.
        if (!typed && shows(shown, hitAnyKey) && t.now() - start >= 300ms) {
            typed = true;
            t.type("\x1b[A");  // an extended key is a key too
        }
    });
    const ProgramEnd end = endOf([&] { con.fatalFailure("Input past end of file"); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(typed);
    EXPECT_LT(terminal.now() - start, 2s);
}

// --- failure guards -------------------------------------------------------

// What the operator had on screen when a guard ran: the report must not be
// drawn (nor be waiting for a key) yet.
struct GuardSeen {
    bool ran = false;
    bool reportDrawn = false;
    int presents = 0;
};

TEST_F(ConsoleTest, FailureGuardRunsBeforeTheReportIsDrawnOrWaitsForAKey) {
    // Declared before the guard, which writes to it by reference and so must be gone first.
    GuardSeen seen;
    const console::Console::FailureGuard guard(con, [&] {
        seen.ran = true;
        // Looks at what the terminal was last given to draw, not at the console's own screen,
        // which can be ahead of it.
        seen.reportDrawn = shows(terminal.presented(), hitAnyKey);
        seen.presents = terminal.presentCount();
    });
    const int presentsBefore = terminal.presentCount();
    answerReportWith("k");
    const ProgramEnd end = endOf([&] { con.fatalFailure("Communication-buffer overflow"); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(seen.reportDrawn);
    // An unchanged count shows that nothing at all was drawn between the failure and the guard.
    EXPECT_EQ(seen.presents, presentsBefore);
}

TEST_F(ConsoleTest, BreakReportRunsTheFailureGuardsToo) {
    GuardSeen seen;
    // The number of draws is not compared here, since pause draws the screen itself before it
    // waits.
    const console::Console::FailureGuard guard(con, [&] {
        seen.ran = true;
        seen.reportDrawn = shows(terminal.presented(), hitAnyKey);
    });
    answerReportWith("k");
    terminal.type("\x03");
    const ProgramEnd end = endOf([&] { con.pause(100ms); });
    EXPECT_EQ(end.exitStatus, console::breakExitStatus);
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(seen.reportDrawn);
}

TEST_F(ConsoleTest, FailureGuardsRunNewestFirstEachOnceAndOnlyWhileRegistered) {
    std::string order;
    const console::Console::FailureGuard first(con, [&] { order += "1"; });
    // Held in an optional so that it can be unregistered early. It sits between the other two, so
    // its removal must leave both neighbours registered and in order.
    std::optional<console::Console::FailureGuard> gone;
    gone.emplace(con, [&] { order += "gone"; });
    const console::Console::FailureGuard second(con, [&] { order += "2"; });
    gone.reset();
    // A lower layer runs them first (the link, before it lets go of its
    // port); the report that follows does not run them again.
    con.runFailureGuards();
    EXPECT_EQ(order, "21");
    answerReportWith("k");
    endOf([&] { con.fatalFailure("Device I/O error"); });
    EXPECT_EQ(order, "21");
}

TEST_F(ConsoleTest, AFailureGuardThatThrowsOrFailsInTurnDoesNotStopTheOthersOrTheReport) {
    std::string order;
    // Registered first and so run last: it is reached only if the two failures before it are
    // contained.
    const console::Console::FailureGuard quiet(con, [&] { order += "quiet"; });
    const console::Console::FailureGuard throwing(con, [&] {
        order += "throws,";
        throw std::runtime_error("device gone");
    });
    // A guard whose own work fails through the Console: the report of that
    // failure does not run it (or the others) a second time.
    const console::Console::FailureGuard failing(con, [&] {
        order += "fails,";
        con.fatalFailure("Device I/O error");
    });
    answerReportWith("k");
    const ProgramEnd end = endOf([&] { con.fatalFailure("Device timeout"); });
    // The failure that started the report is the one that ends the program; "Device I/O error",
    // raised inside a guard, does not replace it.
    EXPECT_EQ(end.failure, "Device timeout");
    EXPECT_EQ(order, "fails,throws,quiet");
}

TEST_F(ConsoleTest, LocateOutOfBoundsIsAnIllegalFunctionCall) {
    answerReportWith("k");
    con.viewPrint(21, 24);
    // Must stay directly above the call: the report has to name the line that called locate, not a
    // place inside the console.
    const unsigned line = __LINE__ + 1;
    const ProgramEnd end = endOf([&] { con.locate(20, 1); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_FALSE(end.diagnostic.empty());
    const std::regex report("Illegal function call in module TS440CTL at address [0-9A-F]{4}:([0-9A-F]{4}) *");
    std::smatch match;
    bool found = false;
    // All rows are searched, because where the report lands depends on the viewport set above.
    for (int r = 1; r <= 25; ++r) {
        const std::string text = row(r);
        if (std::regex_match(text, match, report)) {
            found = true;
            EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), line);  // the caller's line
        }
    }
    EXPECT_TRUE(found) << support::screenUtf8(con.screen());
}

TEST_F(ConsoleTest, ViewPrintOutOfBoundsIsAnIllegalFunctionCall) {
    answerReportWith("k");
    // The bottom row, 4, lies above the top row, 5.
    const ProgramEnd end = endOf([&] { con.viewPrint(5, 4); });
    EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    EXPECT_TRUE(shows(con.screen(), "Illegal function call in module TS440CTL at address "));
}

TEST_F(ConsoleTest, LocateInBoundsChangesNothingButTheCursor) {
    con.viewPrint(21, 24);
    // Row 25 is outside the viewport of rows 21-24 and yet accepted, unlike row 20 in the test of
    // the refused call.
    con.locate(25, 28);
    expectCursor(25, 28);
    EXPECT_FALSE(shows(con.screen(), "Illegal"));
}

// --- termination signals ---------------------------------------------------

TEST_F(ConsoleTest, TerminationSignalEndsALineWaitQuietly) {
    askAtRow10();
    terminal.type("12");
    // The signal arrives at a read, with the line half typed. The status follows the shell's
    // convention, 128 plus the signal's number, and the end is quiet: no mark, no report and no
    // wait for a key nobody may be there to press.
    terminal.onRead([](FakeTerminal&, const Screen&) { console::setPendingTerminationSignalForTest(SIGTERM); });
    const ProgramEnd end = endOf([&] { con.inputLine("", true); });
    EXPECT_EQ(end.exitStatus, 128 + 15);
    EXPECT_EQ(end.diagnostic, "");
    EXPECT_FALSE(shows(con.screen(), hitAnyKey));
    EXPECT_FALSE(shows(con.screen(), "*Break*"));
}

TEST_F(ConsoleTest, TerminationSignalEndsAPause) {
    terminal.onRead([](FakeTerminal&, const Screen&) { console::setPendingTerminationSignalForTest(SIGHUP); });
    const ProgramEnd end = endOf([&] { con.pause(10s); });
    EXPECT_EQ(end.exitStatus, 128 + SIGHUP);
    EXPECT_FALSE(shows(con.screen(), hitAnyKey));
}

TEST_F(ConsoleTest, TerminationSignalEndsAPollingLoop) {
    int polls = 0;
    terminal.onRead([&](FakeTerminal&, const Screen&) {
        // The loop has no end of its own. That the count stops at 50 shows that the signal is
        // acted on before the keyboard is read again.
        if (++polls == 50) {
            console::setPendingTerminationSignalForTest(SIGINT);
        }
    });
    const ProgramEnd end = endOf([&] {
        while (con.inkey().empty()) {
        }
    });
    EXPECT_EQ(end.exitStatus, 128 + SIGINT);
    EXPECT_EQ(polls, 50);
}

TEST_F(ConsoleTest, TerminationSignalEndsAKeyWait) {
    terminal.onRead([](FakeTerminal&, const Screen&) { console::setPendingTerminationSignalForTest(SIGTERM); });
    const ProgramEnd end = endOf([&] { con.waitForKey(); });
    EXPECT_EQ(end.exitStatus, 128 + SIGTERM);
    EXPECT_FALSE(shows(con.screen(), hitAnyKey));
}

TEST_F(ConsoleTest, TerminationSignalEndsTheFailureReportsWait) {
    terminal.onRead([](FakeTerminal&, const Screen& shown) {
        // Waits for the report, so that the signal meets its key wait. The status is then the
        // signal's and no longer failureExitStatus.
        if (shows(shown, hitAnyKey)) {
            console::setPendingTerminationSignalForTest(SIGTERM);
        }
    });
    const ProgramEnd end = endOf([&] { con.fatalFailure("Device I/O error"); });
    EXPECT_EQ(end.exitStatus, 128 + SIGTERM);
}

}  // namespace

namespace {

TEST(FailureReport, CarriesItsMessageForStandardError) {
    support::FakeTerminal terminal;
    console::Console console(terminal);
    // Types at every read without looking at the screen; the keys the report discards are followed
    // by one it accepts.
    terminal.onRead([](support::FakeTerminal& t, const console::Screen&) { t.type("k"); });
    try {
        console.fatalFailure("Device timeout", "COM1 (/dev/ttyUSB0): no DSR");
        FAIL() << "fatalFailure returned";
    } catch (const console::ProgramEnd& end) {
        // The message shown on screen and the detail given as second argument travel separately in
        // the exception, so a caller can still print both after the screen is gone.
        EXPECT_EQ(end.failure, "Device timeout");
        EXPECT_EQ(end.diagnostic, "COM1 (/dev/ttyUSB0): no DSR");
        EXPECT_EQ(end.exitStatus, console::failureExitStatus);
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, identification and the main menu, through the real Console over a
// fake terminal, with a scripted serial port or the simulated radio on a pty.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "memory/file_store.h"
#include "radio/link.h"
#include "radio/radio_model.h"
#include "radio/termios_port.h"
#include "shell/startup.h"
#include "shell_fakes.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/screen_text.h"

namespace {

using shell_test::NoFiles;

using support::rowUtf8;

// Drives start-up from the port question through identification to the main menu and out again,
// and checks what stands on the screen and what went over the line. Scripted runs put a real
// Console and RadioLink on a fake terminal and a fake line: each time the program reads a key, a
// callback looks at the screen and types the next answer. The pty tests replace the fake line with
// the termios port and a simulated radio, and therefore run on real time. Screen rows and columns
// count from 1, and trailing blanks are trimmed before texts are compared.
std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The text of a row from a column on, trailing blanks dropped.
std::string rowFrom(const console::Screen& screen, int row, int column) {
    // Columns count from 1 and substr from 0, hence the subtraction. The offset is in bytes, so it
    // matches the screen column as long as the text to its left is ASCII. Leading blanks are kept,
    // which is why some expected texts begin with a space.
    return trimRight(rowUtf8(screen, row).substr(static_cast<std::size_t>(column - 1)));
}

bool rowBlank(const console::Screen& screen, int row) { return trimRight(rowUtf8(screen, row)).empty(); }

// A radio on the fake line that answers "ID;" with a fixed reply.
std::shared_ptr<support::FakeLine> lineAnswering(std::string idReply) {
    auto line = std::make_shared<support::FakeLine>();
    // The lambda keeps its own buffer because a command may be written in pieces: "ID" followed by
    // ";\r" still ends in the whole query. Clearing it after the reply makes the next query start
    // afresh.
    line->onWrite = [idReply, command = std::string()](support::FakeLine& l, const std::string& bytes) mutable {
        command += bytes;
        if (command.ends_with("ID;\r")) {
            l.incoming += idReply;
            command.clear();
        }
    };
    return line;
}

// The console on a fake terminal and the link on a fake line whose radio
// answers "ID;" with `idReply`.
struct FakeStation {
    // Members are built in the order they are declared below, not in the order written here: the
    // console needs the terminal, the opener needs the line, and the link needs both console and
    // opener. Moving a member above one it uses would hand over an object that is not yet built.
    explicit FakeStation(std::string idReply) : line(lineAnswering(std::move(idReply))), opener(line) {}

    support::FakeTerminal terminal;
    console::Console console{terminal};
    std::shared_ptr<support::FakeLine> line;
    support::FakeOpener opener;
    radio::RadioLink link{console, opener};
};

// The keys typed at the question, refused attempts included, and the port name that askPort must
// finally return.
struct PortCase {
    std::string typed;
    std::string portName;
};

// GoogleTest finds this by argument-dependent lookup when it names a failing case; PrintToString
// escapes the carriage returns, which would otherwise garble the output.
void PrintTo(const PortCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.typed) << " -> " << shown.portName;
}

class PortQuestion : public ::testing::TestWithParam<PortCase> {};

// All keys are queued before askPort runs, so refused answers and the accepted one are consumed in
// a single call. The question is 25 characters long with its trailing blank, and cutting the row
// there leaves the typed answer out of the comparison.
TEST_P(PortQuestion, AcceptsOnlyOneOrTwo) {
    support::FakeTerminal terminal;
    console::Console console(terminal);
    terminal.type(GetParam().typed);
    EXPECT_EQ(shell::askPort(console), GetParam().portName);
    const console::Screen& screen = console.screen();
    // Whatever was refused before, the question stands alone at row 10, column 15.
    EXPECT_EQ(rowFrom(screen, 10, 15).substr(0, 25), "Which Com Port  1 or 2 ? ");
    for (int row = 1; row <= 25; ++row) {
        if (row != 10) {
            EXPECT_TRUE(rowBlank(screen, row)) << "row " << row;
        }
    }
    EXPECT_EQ(screen.row, 10);  // the cursor stays on the answer's row
}

// Blanks and a pair of quotes around the digit are dropped, but the rest must be exactly 1 or 2:
// "01" is refused although its value is 1. In the sixth case three answers are refused before the
// fourth gives COM1.
INSTANTIATE_TEST_SUITE_P(Answers, PortQuestion,
                         ::testing::Values(PortCase{"1\r", "COM1"}, PortCase{"2\r", "COM2"}, PortCase{" 2 \r", "COM2"},
                                           PortCase{"3\r1\r", "COM1"}, PortCase{"\r2\r", "COM2"},
                                           PortCase{"12\r01\r1a\r1\r", "COM1"}, PortCase{"\"2\"\r", "COM2"}));

TEST(PortQuestion, AnswerIsTypedAfterTheQuestionMark) {
    support::FakeTerminal terminal;
    console::Console console(terminal);
    terminal.type("2\r");
    shell::askPort(console);
    // The question starts at column 15 and its question mark is the 24th character, so it stands
    // at column 38. A blank follows at 39, the answer at 40, and the cursor is left at 41.
    EXPECT_EQ(rowFrom(console.screen(), 10, 38), "? 2");
    EXPECT_EQ(console.screen().column, 41);
}

// A comma splits the answer into two values where one is wanted. Unlike a wrong digit, this does
// not redraw the question: the refused line stays, the complaint goes below it, and a bare
// question mark takes the new answer on row 12.
TEST(PortQuestion, CommaAsksAgainWithRedoFromStart) {
    support::FakeTerminal terminal;
    console::Console console(terminal);
    terminal.type("1,2\r1\r");
    EXPECT_EQ(shell::askPort(console), "COM1");
    const console::Screen& screen = console.screen();
    EXPECT_EQ(rowFrom(screen, 10, 15), "Which Com Port  1 or 2 ? 1,2");
    EXPECT_EQ(rowFrom(screen, 11, 1), "Redo from start");
    EXPECT_EQ(rowFrom(screen, 12, 1), "? 1");
}

// A raw reply and the model that radioModelOf must read from it.
struct IdCase {
    std::string reply;
    radio::RadioModel radio;
};

void PrintTo(const IdCase& shown, std::ostream* out) {
    *out << ::testing::PrintToString(shown.reply) << " -> radio " << static_cast<int>(shown.radio);
}

class ModelDigit : public ::testing::TestWithParam<IdCase> {};

TEST_P(ModelDigit, FifthCharacterDecides) { EXPECT_EQ(radio::radioModelOf(GetParam().reply), GetParam().radio); }

// Replies shorter than five characters have no model digit and give none. "xxxx4" is accepted as a
// TS-440S, which shows that the letters before the digit are not checked, while "ID006;" is long
// enough but has an unknown digit.
INSTANTIATE_TEST_SUITE_P(Replies, ModelDigit,
                         ::testing::Values(IdCase{"", radio::RadioModel::none}, IdCase{"ID00", radio::RadioModel::none},
                                           IdCase{"ID004;", radio::RadioModel::ts440s},
                                           IdCase{"ID005;", radio::RadioModel::r5000},
                                           IdCase{"ID006;", radio::RadioModel::none},
                                           IdCase{"xxxx4", radio::RadioModel::ts440s},
                                           IdCase{"?;", radio::RadioModel::none}));

TEST(Identification, SendsTheQueryAndClosesTheLink) {
    FakeStation station("ID004;");
    // Taken before the query so that the difference at the end spans the whole exchange, including
    // the pause that identifyRadio must keep.
    const auto before = station.console.now();
    // identifyRadio receives only the link, so the port has to be bound first.
    station.link.bindPort("COM2");
    EXPECT_EQ(shell::identifyRadio(station.link), "ID004;");
    EXPECT_EQ(station.line->wire, "ID;\r");
    ASSERT_EQ(station.opener.portNames.size(), 1u);
    EXPECT_EQ(station.opener.portNames[0], "COM2");
    ASSERT_EQ(station.line->opens.size(), 1u);
    EXPECT_EQ(station.line->opens[0].stopBits, 2);
    // The link must be closed again on return, so that a later screen can open it with settings of
    // its own.
    EXPECT_FALSE(station.link.isOpen());
    EXPECT_GE(station.console.now() - before, radio::identifyPause);
}

// One step of a script: when the text shows at the row and column, the
// answer is typed.
struct Prompted {
    int row;
    int column;
    std::string text;
    std::string answer;
};

// Runs the whole program on the station, typing each step's answer when its
// text shows; returns the screens seen at those moments.
std::vector<console::Screen> runScripted(FakeStation& station, std::vector<Prompted> script,
                                         shell::RunEnd* ended = nullptr) {
    // Copies are kept, since the console's screen goes on changing after each answer.
    std::vector<console::Screen> seen;
    std::size_t next = 0;
    station.terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        // Steps are matched strictly in order, and a read that finds other text types nothing. The
        // bound on next comes first because the program may read again after the last step, when
        // script[next] would be out of range.
        if (next < script.size() &&
            rowFrom(screen, script[next].row, script[next].column).starts_with(script[next].text)) {
            seen.push_back(screen);
            t.type(script[next].answer);
            ++next;
        }
    });
    NoFiles files;
    // No port is passed, so the port question appears and a script has to begin with its answer.
    const shell::RunEnd end = shell::runProgram(station.console, station.link, files);
    if (ended != nullptr) *ended = end;
    // A program that ends early leaves steps unused. Without this check the caller would see only
    // a short list of screens.
    EXPECT_EQ(next, script.size()) << "the program ended before the script did";
    return seen;
}

const std::string altX{console::keys::altX};
const std::string escAltX = "\x1bx";  // how a terminal sends Alt X

TEST(Startup, TsFourFortyMessageThenMenuThenExit) {
    FakeStation station("ID004;");
    // Starts at the value that is not expected, so the later comparison passes only if the run
    // really reported its ending.
    shell::RunEnd end = shell::RunEnd::noRadio;
    const auto seen = runScripted(station,
                                  {{10, 15, "Which Com Port", "1\r"},
                                   {9, 20, " I see that", "k"},
                                   {2, 20, "Kenwood TS-440S Computer Control Program", escAltX}},
                                  &end);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(end, shell::RunEnd::menuExit);
    const console::Screen& message = seen[1];
    EXPECT_EQ(rowFrom(message, 9, 20), " I see that you are using a Kenwood TS-440S");
    EXPECT_TRUE(rowBlank(message, 10));
    EXPECT_EQ(rowFrom(message, 11, 30), " Any Key to Continue");
    for (int row : {1, 2, 8, 12, 24, 25}) EXPECT_TRUE(rowBlank(message, row)) << row;

    const console::Screen& menu = seen[2];
    EXPECT_EQ(rowFrom(menu, 2, 20), "Kenwood TS-440S Computer Control Program");
    EXPECT_FALSE(rowBlank(menu, 3));
    EXPECT_EQ(rowFrom(menu, 6, 28), "ALT D for Display");
    EXPECT_EQ(rowFrom(menu, 8, 28), "ALT M for Memory Display");
    EXPECT_EQ(rowFrom(menu, 10, 28), "ALT L to Load Memories into Radio");
    EXPECT_EQ(rowFrom(menu, 23, 28), "ALT X to Exit to Dos");
    for (int row : {1, 4, 5, 7, 9, 11, 12, 20, 22, 24, 25}) EXPECT_TRUE(rowBlank(menu, row)) << row;
    // The cursor rests at the start of row 24, just below the last menu line.
    EXPECT_EQ(menu.row, 24);
    EXPECT_EQ(menu.column, 1);

    // Alt X clears the screen and ends without a further prompt.
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowBlank(station.console.screen(), row)) << row;
    // The whole run, menu included, sends nothing beyond the one query.
    EXPECT_EQ(station.line->wire, "ID;\r");
}

TEST(Startup, RFiveThousandGetsTheFullMenu) {
    FakeStation station("ID005;");
    // This model's message has no leading blank at column 20, unlike the TS-440S one, so the text
    // searched for differs. The third step recognises the menu by its first entry instead of its
    // title.
    const auto seen = runScripted(station, {{10, 15, "Which Com Port", "2\r"},
                                            {9, 20, "I see that", "\x1b[A"},  // an extended key will do
                                            {6, 28, "ALT D for Display", escAltX}});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(rowFrom(seen[1], 9, 20), "I see that you are using the Kenwood  R-5000");
    EXPECT_EQ(rowFrom(seen[1], 11, 30), "Any Key to Continue");
}

TEST(Startup, NoRadioExplainsBelowTheQuestionAndEnds) {
    // The three ways to end up without a model: silence, a reply cut off before the fifth
    // character, and a full reply with a digit that is not known.
    for (const std::string reply : {"", "ID0", "ID007;"}) {
        FakeStation station(reply);
        shell::RunEnd end = shell::RunEnd::menuExit;
        const auto seen = runScripted(station, {{10, 15, "Which Com Port", " 1 \r"}, {22, 30, " Any key", "q"}}, &end);
        ASSERT_EQ(seen.size(), 2u) << reply;
        EXPECT_EQ(end, shell::RunEnd::noRadio) << "no radio is no success";
        const console::Screen& message = seen[1];
        // The blank typed before the 1 is echoed, giving two blanks after the question mark; the
        // one typed after it is lost to the trimming.
        EXPECT_EQ(rowFrom(message, 10, 15), "Which Com Port  1 or 2 ?  1");
        EXPECT_EQ(rowFrom(message, 18, 20), "No communications between the radio and the computer!!!");
        EXPECT_EQ(rowFrom(message, 19, 20), "Sorry, but the control program is going to terminate!!!");
        EXPECT_EQ(rowFrom(message, 20, 20), "Check to see that all the conntection properly made.");
        EXPECT_TRUE(rowBlank(message, 21));
        EXPECT_EQ(rowFrom(message, 22, 30), " Any key to continue.");
        for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowBlank(station.console.screen(), row)) << row;
        EXPECT_EQ(station.line->opens.size(), 1u);  // asked once, not again
    }
}

// The last answer sends all its keys in one go, with Alt X at the end to leave the menu. Its
// literal is broken after \x1b because the f that follows is a hex digit and would be read as part
// of the escape. A key that started a screen would show up as a second open or as more bytes on
// the wire.
TEST(MainMenu, OtherKeysStartNothing) {
    FakeStation station("ID004;");
    // D, Alt F, F1, Enter and an arrow, then Alt X: no screen is started.
    runScripted(station, {{10, 15, "Which Com Port", "1\r"},
                          {9, 20, " I see that", "k"},
                          {2, 20, "Kenwood TS-440S",
                           "D\x1b"
                           "f\x1bOP\r\x1b[B" +
                               escAltX}});
    EXPECT_EQ(station.line->opens.size(), 1u);
    EXPECT_EQ(station.line->wire, "ID;\r");
}

TEST(Startup, MissingPortEndsWithTheFailureReport) {
    support::FakeTerminal terminal;
    console::Console console(terminal);
    auto line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener(line);
    // With a failure set, the opener refuses the open just as a system without that device would.
    opener.failure = radio::OpenFailure{radio::OpenProblem::missing, "/dev/ttyUSB7", "No such file or directory"};
    radio::RadioLink link(console, opener);
    // Only the port's answer can be queued ahead; the key for the closing prompt is typed by the
    // callback once the prompt is seen.
    terminal.type("1\r");
    terminal.onRead([](support::FakeTerminal& t, const console::Screen& screen) {
        for (int row = 1; row <= 25; ++row) {
            if (rowUtf8(screen, row).starts_with("Hit any key to return to system")) t.type("x");
        }
    });
    NoFiles files;
    // This failure leaves runProgram as a ProgramEnd exception, not as a RunEnd value, so a normal
    // return is the error here. The diagnostic must name the device path, which tells the operator
    // more than COM1 does.
    try {
        shell::runProgram(console, link, files);
        FAIL() << "the program should have ended";
    } catch (const console::ProgramEnd& end) {
        EXPECT_NE(end.exitStatus, 0);
        EXPECT_NE(end.diagnostic.find("/dev/ttyUSB7"), std::string::npos) << end.diagnostic;
    }
    bool reported = false;
    // The report may stand on any row, and it must still be on the screen after the exception has
    // left runProgram.
    for (int row = 1; row <= 25; ++row) {
        reported = reported || rowUtf8(console.screen(), row).starts_with("Device unavailable in module ");
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(line->wire, "");
}

// Through the real termios port and the simulated radio on a pseudo-terminal.
class StartupOnPty : public ::testing::TestWithParam<char> {};

TEST_P(StartupOnPty, IdentifiesTheSimulatedRadio) {
    support::PtyRadioOptions options;
    options.radio.modelDigit = GetParam();
    support::RadioOnPty radio(options);
    support::FakeTerminal terminal(support::ClockMode::realTime);
    // The simulated radio replies in its own time, so the console's clock has to be the real one;
    // a clock that jumped ahead could run out the timeout before the reply arrives.
    console::Console console(terminal);
    // COM2 is given a path that does not exist, so using the wrong port fails at once. The opener
    // is declared before the link built on it and so is destroyed after it.
    const auto opener = radio::makeTermiosOpener({radio.devicePath(), "/nonexistent/com2"});
    radio::RadioLink link(console, *opener);
    link.bindPort("COM1");
    const std::string idReply = shell::identifyRadio(link);
    EXPECT_EQ(idReply, std::string("ID00") + GetParam() + ";");
    EXPECT_EQ(radio.received(), "ID;\r");
    EXPECT_EQ(radio.stopBits(), 2);
}

INSTANTIATE_TEST_SUITE_P(Models, StartupOnPty, ::testing::Values('4', '5'));

TEST(StartupOnPty, SilentRadioGivesAnEmptyReply) {
    support::PtyRadioOptions options;
    options.faults.silent = true;
    support::RadioOnPty radio(options);
    support::FakeTerminal terminal(support::ClockMode::realTime);
    console::Console console(terminal);
    const auto opener = radio::makeTermiosOpener({radio.devicePath(), "/nonexistent/com2"});
    radio::RadioLink link(console, *opener);
    link.bindPort("COM1");
    // A radio that stays silent must lead to an empty string after the wait, not to an exception;
    // the next line shows that such a reply counts as no radio.
    EXPECT_EQ(shell::identifyRadio(link), "");
    EXPECT_EQ(radio::radioModelOf(""), radio::RadioModel::none);
}

}  // namespace

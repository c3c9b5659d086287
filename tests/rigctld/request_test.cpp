// SPDX-License-Identifier: GPL-3.0-or-later
// The rigctld line parser: names, response forms, argument checks.
#include "rigctld/request.h"

#include <gtest/gtest.h>

namespace {

using rigctld::Parsed;
using rigctld::Refusal;
using rigctld::Request;
using rigctld::Rprt;
using rigctld::Verb;

// Gives single lines to parseRequest and checks which of its results comes back: a Request with
// its values, a Refusal with its code, or a Blank. Two tables drive the accepted and refused lines
// through parameterised tests, and separate tests look at the values a Request carries. The last
// tests cover LineSplitter, which cuts the incoming bytes into lines and marks those over its
// limit.
struct Accepted {
    const char* line;
    Verb verb;
    bool extended;
    char separator;
};
// GoogleTest finds this by the argument's type, so it must stay in the same namespace as Accepted.
// Going through PrintToString quotes the line and escapes control characters such as the CR of
// ",m\r", which would otherwise garble the output.
void PrintTo(const Accepted& shown, std::ostream* out) { *out << ::testing::PrintToString(std::string(shown.line)); }

class AcceptedLine : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, IsTheRequestNamed) {
    const Accepted& c = GetParam();
    const Parsed parsed = rigctld::parseRequest(c.line);
    // This has to be an ASSERT: std::get below throws if the line was refused.
    ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << c.line;
    const Request& request = std::get<Request>(parsed);
    EXPECT_EQ(request.verb, c.verb) << c.line;
    EXPECT_EQ(request.form.extended, c.extended) << c.line;
    EXPECT_EQ(request.form.separator, c.separator) << c.line;
}

// A leading "+", ";", "|" or "," asks for the extended form; the last three also become the
// separator, while "+" keeps the newline. Blanks and a CR around the line are dropped. A
// one-letter command may touch its number, as in F14074000, and a long name works with or without
// its backslash. A passband of -1 is accepted although negative.
INSTANTIATE_TEST_SUITE_P(
    ShortLongAndExtended, AcceptedLine,
    testing::Values(
        Accepted{"f", Verb::getFreq, false, '\n'}, Accepted{"\\get_freq", Verb::getFreq, false, '\n'},
        Accepted{"get_freq", Verb::getFreq, false, '\n'}, Accepted{"+f", Verb::getFreq, true, '\n'},
        Accepted{";f", Verb::getFreq, true, ';'}, Accepted{"|\\get_mode", Verb::getMode, true, '|'},
        Accepted{",m\r", Verb::getMode, true, ','}, Accepted{"  v  ", Verb::getVfo, false, '\n'},
        Accepted{"F 14074000", Verb::setFreq, false, '\n'}, Accepted{"F14074000", Verb::setFreq, false, '\n'},
        Accepted{"\\set_freq 14074000.000000", Verb::setFreq, false, '\n'},
        Accepted{"M USB 2400", Verb::setMode, false, '\n'}, Accepted{"M RTTY -1", Verb::setMode, false, '\n'},
        Accepted{"V VFOB", Verb::setVfo, false, '\n'}, Accepted{"V MEM", Verb::setVfo, false, '\n'},
        Accepted{"S 1 VFOB", Verb::setSplitVfo, false, '\n'}, Accepted{"s", Verb::getSplitVfo, false, '\n'},
        Accepted{"I 14080000", Verb::setSplitFreq, false, '\n'}, Accepted{"i", Verb::getSplitFreq, false, '\n'},
        Accepted{"X CW 500", Verb::setSplitMode, false, '\n'}, Accepted{"x", Verb::getSplitMode, false, '\n'},
        Accepted{"T 1", Verb::setPtt, false, '\n'}, Accepted{"T 0", Verb::setPtt, false, '\n'},
        Accepted{"t", Verb::getPtt, false, '\n'}, Accepted{"q", Verb::quit, false, '\n'},
        Accepted{"\\chk_vfo", Verb::checkVfo, false, '\n'}, Accepted{"\\dump_state", Verb::dumpState, false, '\n'},
        Accepted{"\\get_powerstat", Verb::getPowerStat, false, '\n'},
        Accepted{"\\dump_caps", Verb::dumpCaps, false, '\n'}, Accepted{"1", Verb::dumpCaps, false, '\n'},
        Accepted{"\\get_lock_mode", Verb::getLockMode, false, '\n'}));

struct Refused {
    const char* line;
    Rprt code;
};
void PrintTo(const Refused& shown, std::ostream* out) { *out << ::testing::PrintToString(std::string(shown.line)); }

class RefusedLine : public testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, AnswersTheCode) {
    const Refused& c = GetParam();
    const Parsed parsed = rigctld::parseRequest(c.line);
    ASSERT_TRUE(std::holds_alternative<Refusal>(parsed)) << c.line;
    // The code tells an unknown command, notImplemented, from a known one with bad arguments,
    // invalidArgument.
    EXPECT_EQ(std::get<Refusal>(parsed).code, c.code) << c.line;
}

// "fm" is an unknown name, not "f" with an argument. The frequency cases sit just outside the
// limits: 99999 and 30000001 are refused, while 100000 and 30000000 pass in the rounding test
// below. Exponents, signs and a letter O among the digits are refused, and 26 nines must fail
// rather than wrap into range. Mode names are case-sensitive, M needs its passband, and T ends at
// 3.
INSTANTIATE_TEST_SUITE_P(
    UnknownAndInvalid, RefusedLine,
    testing::Values(Refused{"9", Rprt::notImplemented}, Refused{"\\set_levels AF 0.5", Rprt::notImplemented},
                    Refused{"fm", Rprt::notImplemented}, Refused{"+", Rprt::notImplemented},
                    Refused{"F", Rprt::invalidArgument}, Refused{"F 14074000 14074000", Rprt::invalidArgument},
                    Refused{"F 99999", Rprt::invalidArgument}, Refused{"F 30000001", Rprt::invalidArgument},
                    Refused{"F -14074000", Rprt::invalidArgument}, Refused{"F 14e6", Rprt::invalidArgument},
                    Refused{"F 1407400O", Rprt::invalidArgument},
                    Refused{"F 99999999999999999999999999", Rprt::invalidArgument},
                    Refused{"F ;TX;", Rprt::invalidArgument}, Refused{"M PKTUSB 0", Rprt::invalidArgument},
                    Refused{"M usb 0", Rprt::invalidArgument}, Refused{"M USB wide", Rprt::invalidArgument},
                    Refused{"M USB", Rprt::invalidArgument}, Refused{"V VFOC", Rprt::invalidArgument},
                    Refused{"V MD1;", Rprt::invalidArgument}, Refused{"S 2 VFOB", Rprt::invalidArgument},
                    Refused{"S 1 MEM", Rprt::invalidArgument}, Refused{"T 4", Rprt::invalidArgument},
                    Refused{"T", Rprt::invalidArgument}));

TEST(RequestValues, FrequencyIsRoundedToTheRadiosTenHertzSteps) {
    struct Case {
        const char* line;
        std::int64_t hertz;
    };
    // Halves go up: 14074005 becomes 14074010. The fraction counts in a single rounding:
    // 14074004.9 is nearer to 14074000, whereas rounding to whole hertz first would give 14074005
    // and then 14074010.
    for (const Case c : {Case{"F 14074000", 14074000}, Case{"F 14074005", 14074010}, Case{"F 14074004.9", 14074000},
                         Case{"F 100000", 100000}, Case{"F 30000000.000000", 30000000}}) {
        const Parsed parsed = rigctld::parseRequest(c.line);
        ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << c.line;
        EXPECT_EQ(std::get<Request>(parsed).hertz, c.hertz) << c.line;
    }
}

TEST(RequestValues, ModesAndVfosComeFromTheirTables) {
    const Request mode = std::get<Request>(rigctld::parseRequest("M RTTY 500"));
    // The client's name RTTY and the parser's fsk are the same mode, which modeDigit turns into
    // the digit '6'.
    EXPECT_EQ(mode.mode, rigctld::Mode::fsk);
    EXPECT_EQ(mode.passband, 500);
    EXPECT_EQ(rigctld::modeDigit(mode.mode), '6');
    EXPECT_EQ(std::get<Request>(rigctld::parseRequest("V MEM")).vfo, rigctld::Vfo::memory);
    EXPECT_EQ(std::get<Request>(rigctld::parseRequest("S 1 VFOB")).on, true);
    // PTT values above 1 also mean on; the parsed request keeps that as a plain flag.
    EXPECT_EQ(std::get<Request>(rigctld::parseRequest("T 3")).on, true);
}

TEST(RequestValues, BlankLinesAreNothing) {
    // A blank line is a result of its own, apart from a refusal, so a caller can tell it from a
    // bad command.
    EXPECT_TRUE(std::holds_alternative<rigctld::Blank>(rigctld::parseRequest("")));
    EXPECT_TRUE(std::holds_alternative<rigctld::Blank>(rigctld::parseRequest(" \t\r")));
    // NUL bytes are no command (a lone NUL once matched \chk_vfo's missing letter).
    EXPECT_TRUE(std::holds_alternative<rigctld::Blank>(rigctld::parseRequest(std::string(1, '\0'))));
    // The length is given because a string built from the literal alone would end at the NUL and
    // be a valid "f". A NUL after a command makes the line a refusal, not a blank.
    EXPECT_TRUE(std::holds_alternative<rigctld::Refusal>(rigctld::parseRequest(std::string("f\0", 2))));
}

TEST(RequestValues, AVfoNamedBeforeTheArgumentsIsTheTarget) {
    // The VFO goes to target, which is separate from the vfo field that holds a command's own VFO
    // argument.
    const Request read = std::get<Request>(rigctld::parseRequest("f VFOB"));
    EXPECT_EQ(read.verb, Verb::getFreq);
    EXPECT_EQ(read.target, rigctld::Vfo::b);
    const Request set = std::get<Request>(rigctld::parseRequest("F VFOA 7074000"));
    EXPECT_EQ(set.target, rigctld::Vfo::a);
    EXPECT_EQ(set.hertz, 7074000);
    // Both fields are used here: currVFO before the arguments is the target, and VFOB after the 1
    // is the split VFO.
    const Request split = std::get<Request>(rigctld::parseRequest("S currVFO 1 VFOB"));
    EXPECT_EQ(split.target, rigctld::Vfo::current);
    EXPECT_EQ(split.vfo, rigctld::Vfo::b);
    // The first word is no VFO name, so both numbers count as arguments and F takes only one.
    EXPECT_TRUE(std::holds_alternative<Refusal>(rigctld::parseRequest("F 7074000 7074000")));
}

TEST(LineSplitter, CutsLinesAndReportsAnOverlongOneOnce) {
    rigctld::LineSplitter splitter(8);
    // The pieces break in the middle of lines: "F 1407" is completed by the "4000" of the next
    // piece, so the splitter must keep the unfinished rest between calls.
    splitter.feed("f\nF 1407");
    splitter.feed("4000\n0123456789abcdef");
    splitter.feed("ghij\nm\n");
    std::vector<std::pair<std::string, bool>> lines;
    while (auto line = splitter.next()) lines.emplace_back(line->text, line->overlong);
    // The checks below index the vector, so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::pair<std::string, bool>{"f", false}));
    EXPECT_TRUE(lines[1].second);  // "F 14074000" is 10 bytes: over the cap of 8
    // This line has 20 bytes spread over two pieces, and is still reported once, with the "m"
    // after it intact.
    EXPECT_TRUE(lines[2].second);
    EXPECT_EQ(lines[3], (std::pair<std::string, bool>{"m", false}));
    EXPECT_EQ(splitter.buffered(), 0u);
}

TEST(LineSplitter, TheCrOfACrLfEndingDoesNotCountTowardsTheLimit) {
    rigctld::LineSplitter splitter(8);
    // Eight bytes plus CR fit the limit of 8; nine bytes without a CR do not.
    splitter.feed("12345678\r\n123456789\n");
    const auto first = splitter.next();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->overlong);
    // The CR is left out of the count but stays in the text; parseRequest drops it later.
    EXPECT_EQ(first->text, "12345678\r");
    const auto second = splitter.next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->overlong);
}

}  // namespace

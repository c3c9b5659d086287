// SPDX-License-Identifier: GPL-3.0-or-later
// The link check's report, through the real RadioLink over the scripted port
// and the fake terminal's virtual clock: one case a kind of cable trouble.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "radio/link.h"
#include "shell/link_check.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/screen_text.h"

namespace {

// The defaults describe a sound cable with a silent radio: lines up, full handshake, room to send,
// no reply. A case names just what differs from that. As verdict defaults to identified while
// idReply defaults to empty, a case without a reply has to set its verdict too.
struct CheckCase {
    std::string name{};
    std::string idReply{};                    // what the radio sends when "ID;" is complete
    std::chrono::milliseconds replyAfter{0};  // how long after the query it comes
    std::chrono::milliseconds linkDelay{0};
    std::size_t transmitRoom = 1u << 20;  // 0: the port takes no byte to send
    // The order is CTS, DSR, DCD, and last whether the device has such lines at all. So {true,
    // false, true, true} is reported as "DSR down, CTS up, DCD up", and a false last member as
    // "none on this device".
    radio::ModemStatus lines{true, true, false, true};
    radio::Handshake handshake = radio::Handshake::full;
    radio::LineErrors errors{};  // counted with the reply
    // Empty lets the port open; a value is handed to the fake opener as the failure to report.
    std::optional<radio::OpenFailure> openFailure{};
    bool goneAfterQuery = false;  // the adapter is pulled once the query is out
    // The check returns a status and not a verdict, so this decides whether 0 or 1 is expected.
    // Which verdict was reached shows in the report text, so a case should pin its wording in
    // says.
    shell::Verdict verdict = shell::Verdict::identified;
    std::vector<std::string> says{};   // each in the report
    std::vector<std::string> never{};  // none of these in the report
};

// GoogleTest finds this by argument-dependent lookup and names the case in a failure message,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const CheckCase& shown, std::ostream* out) { *out << shown.name; }

// The report with its wrapped lines joined again, so that a text can be
// looked for wherever the wrap fell.
std::string unwrapped(std::string report) {
    // Eleven spaces are the width of the label column: "Verdict:" and three blanks, or "Received:"
    // and two. If the report's column changes, this has to follow, or texts that cross a wrap are
    // no longer found.
    const std::string continuation = "\n" + std::string(11, ' ');
    // Each break and its indent, 12 characters, shrink to one space. The replacement holds no
    // newline, so the search can resume at the same place and still comes to an end.
    for (auto at = report.find(continuation); at != std::string::npos; at = report.find(continuation, at)) {
        report.replace(at, continuation.size(), " ");
    }
    return report;
}

// Ties the fakes into one simulated cable. The write hook on the line notices the finished query
// and sets the time of the reply; the terminal's read hook delivers it once the virtual clock gets
// there. Time is the terminal's, so a wait of seconds in the report need not take seconds to run.
class LinkCheckTest : public ::testing::TestWithParam<CheckCase> {
protected:
    // The members are already built when this body runs, the link among them. The settings made
    // here still count, because they change the shared line and the opener before the test body
    // starts the check.
    LinkCheckTest() {
        const CheckCase& c = GetParam();
        line->modem = c.lines;
        line->transmitRoom = c.transmitRoom;
        // The query may be written in pieces, so the bytes gather in command, which lives in the
        // closure; that is why the lambda is mutable. Nothing happens until the text ends with
        // "ID;" and a carriage return. The reference to the case stays good because GoogleTest
        // keeps the parameter for the whole test.
        line->onWrite = [this, &c, command = std::string()](support::FakeLine& l, const std::string& bytes) mutable {
            command += bytes;
            if (!command.ends_with("ID;\r")) return;
            // The due time is set before the delivery is tried. With a delay of 0 it equals the
            // present, so the reply is in the line before the write returns. With 320 ms the call
            // does nothing, and a later keyboard read brings the reply.
            replyDue = terminal.now() + c.replyAfter;
            deliverIfDue();
            // The errors appear as soon as the query is out, whatever replyAfter says. The cases
            // that set errors leave the delay at 0, so there they coincide with the reply; a case
            // with both would show its errors before its bytes.
            l.errors = c.errors;
            l.gone = c.goneAfterQuery;
        };
        opener.failure = c.openFailure;
        terminal.onRead([this](support::FakeTerminal& t, const console::Screen& shown) {
            // Every wait reads the keyboard: the reply comes at the first one past its time.
            deliverIfDue();
            // Nobody reads the failure report: a key ends it.
            if (support::screenUtf8(shown).find("Hit any key to return to system") != std::string::npos) {
                t.type("x");
            }
        });
    }

    // Called from the write hook and from every terminal read, so it must be harmless to repeat.
    // It returns when no reply is pending or the clock has not reached the due time; a reply due
    // exactly now is delivered.
    void deliverIfDue() {
        if (!replyDue || terminal.now() < *replyDue) return;
        line->incoming += GetParam().idReply;
        // Clearing the time makes the delivery happen once for each query. Otherwise the next read
        // would append the reply again and "ID004;" would grow into "ID004;ID004;", which is a
        // case of extra bytes.
        replyDue.reset();
    }

    // A point on the terminal's virtual clock. It is empty until the query is complete and again
    // after the delivery.
    std::optional<console::Terminal::Clock::time_point> replyDue;

    // The order of these members matters, as C++ initialises them as declared: the opener is built
    // from the line, the console from the terminal, and the link from the console and the opener.
    // Moving one above what it is built from would hand over an object that does not exist yet.
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    support::FakeTerminal terminal;
    console::Console console{terminal};
    // The handshake and the delay come from the case and govern how the link behaves. The test
    // body passes the same two values to the check, which reports on them.
    radio::RadioLink link{console, opener, radio::LinkOptions{GetParam().linkDelay, nullptr, GetParam().handshake}};
};

// Runs the check once for each cable and judges it by what a user sees: the exit status, the
// report and the port left behind. The report is added to a failed status or a missing text, so
// that the cause can be read from the log.
TEST_P(LinkCheckTest, ReportsOneVerdictAndExitsZeroOnlyWhenIdentified) {
    const CheckCase& c = GetParam();
    std::ostringstream out;
    // The handshake and the delay must match those the link was built with, or the report would
    // describe settings that were not in use. The two port names are those the expected texts
    // contain, as in "COM1 (/dev/ttyUSB0)".
    const int status = shell::runLinkCheck(console, link, {"COM1", "/dev/ttyUSB0", c.handshake, c.linkDelay}, out);
    const std::string report = unwrapped(out.str());
    // Extra bytes after a good reply still count as success. A late reply and one with noise
    // before it do not, although a radio answered: for both the report warns that the program
    // would say there is no radio.
    const bool identified = c.verdict == shell::Verdict::identified || c.verdict == shell::Verdict::extraBytes;
    EXPECT_EQ(status, identified ? 0 : 1) << report;
    for (const std::string& said : c.says) EXPECT_NE(report.find(said), std::string::npos) << said << "\n" << report;
    for (const std::string& unsaid : c.never) EXPECT_EQ(report.find(unsaid), std::string::npos) << unsaid;
    // The first and the last place of the label are the same when it is not repeated, so a second
    // verdict further down fails here.
    EXPECT_EQ(report.find("Verdict:"), report.rfind("Verdict:")) << "one verdict";
    // This holds for the failing cases as well, such as the pulled adapter or the stuck transmit
    // queue: the check must not end with the port open.
    EXPECT_FALSE(line->open) << "the port was left open";
}

// Texts that come back in several cases.
const std::string wrongSpeed = "the radio needs 4800 baud, 8 data bits, no parity, 2 stop bits";
// The carriage return is named in words because it cannot be shown inside the quotes.
const std::string queryLine = "Sent:      \"ID;\" and a carriage return";

// The late cases turn on the sum of 200 ms and the link delay. A reply due at 320 ms is late
// without a delay, but within 200 + 400 = 600 ms it is identified; one due at 900 ms is late
// again. One due at 2500 ms lies beyond the 2 s the check listens and counts as silence. An
// unknown identity keeps its verdict even when late, at 500 ms. The reply beginning FF 00 is given
// its length, 8, because the zero byte would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Cables, LinkCheckTest,
    ::testing::Values(
        CheckCase{
            .name = "ts440s",
            .idReply = "ID004;",
            .says = {"Port:      COM1 (/dev/ttyUSB0), 4800 baud", "Lines:     DSR up, CTS up, DCD down", queryLine,
                     "Received:  6 bytes: \"ID004;\"", "Verdict:   the radio answered: a Kenwood TS-440S."}},
        CheckCase{.name = "r5000", .idReply = "ID005;", .says = {"a Kenwood R-5000."}},
        CheckCase{.name = "unknown_identity",
                  .idReply = "ID017;",
                  .verdict = shell::Verdict::unknownIdentity,
                  .says = {"an identity this program does not know: \"ID017;\""}},
        CheckCase{.name = "silent",
                  .verdict = shell::Verdict::silent,
                  .says = {"Received:  nothing", "nothing came back at all", "interface board",
                           "COM1 is the port the cable is on (/dev/ttyUSB0)"}},
        CheckCase{.name = "noise",
                  .idReply = "\xf0\x0f\x99\x80",
                  .verdict = shell::Verdict::noise,
                  .says = {"not a reply: F0 0F 99 80", "inverted logic levels", wrongSpeed}},
        CheckCase{.name = "noise_shaped_like_an_identity",
                  .idReply = "ID0\x04;;",
                  .verdict = shell::Verdict::noise,
                  .says = {"not a reply: 49 44 30 04 3B 3B"}},
        CheckCase{.name = "framing_errors",
                  .idReply = "\xf0\x0f",
                  .errors = {.framing = 3},
                  .verdict = shell::Verdict::lineErrors,
                  .says = {"Received:  bytes the port marked as garbled (not read)", "Errors:    3 framing errors",
                           "the port counted 3 framing errors: the speed or the stop bits", wrongSpeed}},
        CheckCase{.name = "parity_errors_beside_noise",
                  .idReply = "\x7f",
                  .errors = {.framing = 1, .parity = 2},
                  .verdict = shell::Verdict::lineErrors,
                  .says = {"1 framing error and 2 parity errors"}},
        CheckCase{.name = "parity_error_on_an_identified_radio",
                  .idReply = "ID004;",
                  .errors = {.parity = 1},
                  .says = {"Errors:    1 parity error", "a Kenwood TS-440S."}},
        CheckCase{.name = "no_dsr_with_full_handshake",
                  .lines = {true, false, true, true},
                  .verdict = shell::Verdict::linesDown,
                  .says = {"Lines:     DSR down, CTS up, DCD up", "DSR stayed down for 10 s after opening COM1",
                           "--handshake cts"},
                  .never = {"Sent:"}},
        CheckCase{.name = "no_dsr_with_cts_handshake",
                  .idReply = "ID004;",
                  .lines = {true, false, false, true},
                  .handshake = radio::Handshake::cts,
                  .says = {"Handshake: cts", "DSR down, CTS up", "a Kenwood TS-440S."}},
        CheckCase{.name = "three_wire_cable_with_no_handshake",
                  .idReply = "ID004;",
                  .lines = {false, false, false, true},
                  .handshake = radio::Handshake::none,
                  .says = {"Handshake: none", "DSR down, CTS down, DCD down", "a Kenwood TS-440S."}},
        CheckCase{.name = "no_cts_with_cts_handshake",
                  .lines = {false, true, true, true},
                  .handshake = radio::Handshake::cts,
                  .verdict = shell::Verdict::linesDown,
                  .says = {"CTS stayed down for 10 s after opening COM1", "--handshake none"}},
        CheckCase{.name = "pseudo_terminal_without_lines",
                  .idReply = "ID004;",
                  .lines = {true, true, true, false},
                  .says = {"Lines:     none on this device (a pseudo-terminal): counted as up"}},
        CheckCase{
            .name = "missing_device",
            .openFailure = radio::OpenFailure{radio::OpenProblem::missing, "/dev/ttyUSB0", "No such file or directory"},
            .verdict = shell::Verdict::cannotOpen,
            .says = {"Lines:     not seen", "cannot open COM1 (/dev/ttyUSB0): No such file or directory."},
            .never = {"Sent:", "Received:"}},
        CheckCase{.name = "adapter_pulled_out",
                  .goneAfterQuery = true,
                  .verdict = shell::Verdict::deviceFailed,
                  .says = {"the device failed during the check (Device I/O error"}},
        CheckCase{.name = "late_reply",
                  .idReply = "ID004;",
                  .replyAfter = std::chrono::milliseconds{320},
                  .verdict = shell::Verdict::late,
                  .says = {"Received:  6 bytes: \"ID004;\" (all after the program stops listening)",
                           "a Kenwood TS-440S answered, but its reply ended only after 330 ms",
                           "(it waits 200 ms); it would say there is no radio", "use --link-delay 400."}},
        CheckCase{.name = "late_reply_caught_by_the_suggested_delay",
                  .idReply = "ID004;",
                  .replyAfter = std::chrono::milliseconds{320},
                  .linkDelay = std::chrono::milliseconds{400},
                  .says = {"Received:  6 bytes: \"ID004;\"", "a Kenwood TS-440S."},
                  .never = {"after the program stops listening"}},
        CheckCase{.name = "late_beyond_the_link_delay_given",
                  .idReply = "ID005;",
                  .replyAfter = std::chrono::milliseconds{900},
                  .linkDelay = std::chrono::milliseconds{400},
                  .verdict = shell::Verdict::late,
                  .says = {"a Kenwood R-5000 answered", "(it waits 200 ms and the link delay of 400 ms)",
                           "use --link-delay 1000."}},
        CheckCase{.name = "late_unknown_identity",
                  .idReply = "ID017;",
                  .replyAfter = std::chrono::milliseconds{500},
                  .verdict = shell::Verdict::unknownIdentity,
                  .says = {"an identity this program does not know: \"ID017;\""}},
        CheckCase{.name = "silent_for_longer_than_the_check_listens",
                  .idReply = "ID004;",
                  .replyAfter = std::chrono::milliseconds{2500},
                  .verdict = shell::Verdict::silent,
                  .says = {"Received:  nothing", "nothing came back at all"}},
        CheckCase{.name = "extra_bytes_after_the_reply",
                  .idReply = "ID004;" + std::string(40, '#'),
                  .verdict = shell::Verdict::extraBytes,
                  .says = {"Received:  46 bytes: \"ID004;" + std::string(40, '#') + "\"",
                           "the radio answered: a Kenwood TS-440S. But 40 more bytes came after its reply: \"" +
                               std::string(40, '#') + "\"",
                           "another program talking to the radio"}},
        CheckCase{.name = "one_extra_byte_in_hex",
                  .idReply = "ID005;\x80",
                  .verdict = shell::Verdict::extraBytes,
                  .says = {"a Kenwood R-5000. But 1 more byte came after its reply: 80."}},
        CheckCase{.name = "cut_reply",
                  .idReply = "ID0",
                  .verdict = shell::Verdict::cutReply,
                  .says = {"Received:  3 bytes: \"ID0\"",
                           "a reply started right but stopped short: \"ID0\" and nothing more within 2 s",
                           "a loose connection", "a radio that is busy or switching off"},
                  .never = {"inverted logic levels"}},
        CheckCase{.name = "reply_cut_to_its_first_letter",
                  .idReply = "I",
                  .verdict = shell::Verdict::cutReply,
                  .says = {"stopped short: \"I\""}},
        CheckCase{.name = "noise_then_the_right_reply",
                  .idReply = std::string("\xff\x00"
                                         "ID004;",
                                         8),
                  .verdict = shell::Verdict::noiseFirst,
                  .says = {"the radio answered (a Kenwood TS-440S), but noise came before its reply: FF 00, then "
                           "\"ID004;\"",
                           "it would say there is no radio"},
                  .never = {"not a reply"}},
        CheckCase{.name = "printable_noise_then_the_right_reply",
                  .idReply = "#\rID005;",
                  .verdict = shell::Verdict::noiseFirst,
                  .says = {"(a Kenwood R-5000), but noise came before its reply: 23 0D, then \"ID005;\""}},
        CheckCase{.name = "the_query_echoed_then_the_right_reply",
                  .idReply = "ID;\rID005;",
                  .verdict = shell::Verdict::echo,
                  .says = {"the query came back: 49 44 3B 0D 49 44 30 30 35 3B", "a loopback plug"},
                  .never = {"wrong speed", "inverted"}},
        CheckCase{.name = "a_gps_on_the_port",
                  .idReply = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
                  .verdict = shell::Verdict::otherDevice,
                  .says = {"another kind of device answers on this port: NMEA sentences (a GPS"},
                  .never = {"wrong speed", "inverted"}},
        CheckCase{.name = "a_modem_on_the_port",
                  .idReply = "\r\nOK\r\n",
                  .verdict = shell::Verdict::otherDevice,
                  .says = {"another kind of device answers on this port: a modem's replies"},
                  .never = {"wrong speed", "inverted"}},
        CheckCase{.name = "the_query_refused",
                  .idReply = "?;",
                  .verdict = shell::Verdict::refusedQuery,
                  .says = {"answered \"?;\" to \"ID;\""},
                  .never = {"wrong speed", "inverted"}},
        CheckCase{.name = "noise_then_an_unknown_identity",
                  .idReply = "\xffID017;",
                  .verdict = shell::Verdict::noise,
                  .says = {"bytes came back that are not a reply: FF 49 44"}},
        CheckCase{.name = "transmit_queue_stuck",
                  .transmitRoom = 0,
                  .verdict = shell::Verdict::sendStuck,
                  .says = {"Lines:     DSR up, CTS up, DCD down",
                           "Verdict:   the port took no byte to send for 1 s (Device timeout)", "unplug it"},
                  .never = {"Sent:", "Verdict:   ."}},
        CheckCase{
            .name = "flood",
            .idReply = std::string(600, 'U'),
            .verdict = shell::Verdict::noise,
            .says = {"Received:  more than 512 bytes at once", "more bytes came back at once than the port holds"}}));

// Feeds verdictOf made-up evidence without a port or a clock, so the precedence of the rules can
// be tested directly. Fields left out of an initialiser keep their defaults.
TEST(LinkCheckVerdict, FollowsTheEvidenceInOrder) {
    using F = radio::LinkFailure;
    // Builds the end of a program as a failing link would leave it, with the standard text of that
    // failure. The diagnostic is a filler, so the verdicts below cannot depend on it.
    const auto ended = [](F failure) {
        return console::ProgramEnd{1, "diagnostic", std::string(radio::textOf(failure))};
    };
    // No evidence at all means silence. After that the shape of the reply decides: "ID4;" has the
    // form of an identity but is not a known one, while "IDx" has something other than a digit
    // after "ID" and is noise.
    EXPECT_EQ(shell::verdictOf({}), shell::Verdict::silent);
    EXPECT_EQ(shell::verdictOf({.reply = "ID004;"}), shell::Verdict::identified);
    EXPECT_EQ(shell::verdictOf({.reply = "ID4;"}), shell::Verdict::unknownIdentity);
    EXPECT_EQ(shell::verdictOf({.reply = "IDx"}), shell::Verdict::noise);
    // Each kind of failure has its verdict, though several share a report text.
    struct Kind {
        F failure;
        shell::Verdict verdict;
    };
    // The mapping is not one to one. A line that is down at opening and one that is down later
    // share linesDown, and an overflow counts as noise, as in the flood case above.
    for (const Kind k :
         {Kind{F::unavailable, shell::Verdict::cannotOpen}, Kind{F::openLineDown, shell::Verdict::linesDown},
          Kind{F::linesDown, shell::Verdict::linesDown}, Kind{F::sendStuck, shell::Verdict::sendStuck},
          Kind{F::lineErrors, shell::Verdict::lineErrors}, Kind{F::deviceGone, shell::Verdict::deviceFailed},
          Kind{F::overflow, shell::Verdict::noise}}) {
        // The number of the failure tells which row went wrong.
        EXPECT_EQ(shell::verdictOf({.ended = ended(k.failure), .failure = k.failure}), k.verdict)
            << static_cast<int>(k.failure);
    }
    // Parity errors are let through a read: their count alone tells.
    EXPECT_EQ(shell::verdictOf({.errors = {.parity = 1}, .reply = "I"}), shell::Verdict::lineErrors);
}

// The evidence keeps two stretches of bytes apart: reply is what came during the exchange, later
// what came after it. These rows fix how the two are joined and which verdict wins when several
// would fit.
TEST(LinkCheckVerdict, WhatCameAfterTheExchangeAndAroundTheReply) {
    struct Case {
        shell::LinkEvidence evidence;
        shell::Verdict verdict;
    };
    // Both timeout rows carry the same text, "Device timeout", so it cannot tell a line that is
    // down from a stuck queue; the failure field differs and so do the verdicts.
    const auto timeout = [](std::string diagnostic) {
        return console::ProgramEnd{1, std::move(diagnostic), "Device timeout"};
    };
    using F = radio::LinkFailure;
    // Reply and later are judged as one run: "ID0" then "04;" makes a late "ID004;". Noise in
    // front is forgiven only before a known identity, so "\x01ID004;" is noiseFirst but "xID009;"
    // is noise. An echoed query wins over the reply behind it. A fragment is a cut reply only
    // while every byte fits: "ID0" does, "ID0x" does not. The literal with \x1b is split because
    // the 0 after it would otherwise be read as part of the hex escape.
    for (const Case& c : std::vector<Case>{
             {{.reply = "ID004;####"}, shell::Verdict::extraBytes},
             {{.reply = "ID004;", .later = "#"}, shell::Verdict::extraBytes},
             {{.reply = "ID004"}, shell::Verdict::identified},  // the program reads the digit, not the ";"
             {{.reply = "", .later = "ID004;"}, shell::Verdict::late},
             {{.reply = "ID0", .later = "04;"}, shell::Verdict::late},
             {{.reply = "", .later = "ID009;"}, shell::Verdict::unknownIdentity},
             {{.reply = "ID009;##"}, shell::Verdict::unknownIdentity},
             {{.reply = "\x01ID004;"}, shell::Verdict::noiseFirst},
             {{.reply = "ID", .later = "\x01ID005;"}, shell::Verdict::noiseFirst},
             {{.reply = "xID009;"}, shell::Verdict::noise},
             {{.reply = "ID;\rID004;"}, shell::Verdict::echo},  // the query echoed, then the reply
             {{.reply = "ID;"}, shell::Verdict::echo},
             {{.reply = "?;"}, shell::Verdict::refusedQuery},
             {{.reply = "$GPRMC,"}, shell::Verdict::otherDevice},
             {{.reply = "$GPRMC"}, shell::Verdict::noise},
             {{.reply = "\r\nOK\r\n"}, shell::Verdict::otherDevice},
             {{.reply = "OKAY"}, shell::Verdict::noise},
             {{.reply = "ID0"}, shell::Verdict::cutReply},
             {{.reply = "", .later = "ID00"}, shell::Verdict::cutReply},
             {{.reply = "I"}, shell::Verdict::cutReply},
             {{.reply = "IX"}, shell::Verdict::noise},
             {{.reply = "ID0x"}, shell::Verdict::noise},
             {{.reply = "ID\x1b"
                        "0"},
              shell::Verdict::noise},
             {{.reply = "D004;"}, shell::Verdict::noise},
             {{.ended = timeout("DSR stayed down for 10 s after opening COM1"), .failure = F::openLineDown},
              shell::Verdict::linesDown},
             {{.ended = timeout(""), .failure = F::sendStuck}, shell::Verdict::sendStuck},
         }) {
        // PrintToString writes control bytes as escapes, so a row such as "\x01ID004;" can be
        // recognised in the log.
        EXPECT_EQ(shell::verdictOf(c.evidence), c.verdict)
            << ::testing::PrintToString(c.evidence.reply) << " then " << ::testing::PrintToString(c.evidence.later);
    }
}

}  // namespace

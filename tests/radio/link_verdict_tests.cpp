// SPDX-License-Identifier: GPL-3.0-or-later
// The one-line summary of a verdict, as the service logs a try that failed:
// what --check would say, short, the bytes escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/link_verdict.h"

namespace {

using namespace std::chrono_literals;

// Link evidence (the reply, what came later, the time the reply ended) goes to verdictOf, then a
// verdict and the same evidence go to summaryOf, whose exact text is compared. The table test
// hands summaryOf the expected verdict, not the computed one, so a wrong classification and a
// wrong wording fail apart. The second test passes the computed verdict on, with a link delay that
// is not zero.
struct SummaryCase {
    radio::LinkEvidence evidence;
    radio::Verdict verdict;
    std::string says;
};

TEST(LinkVerdictSummary, SaysWhatTheCheckWouldInOneShortSafeLine) {
    const std::string nmea = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    std::string flood;
    // Ten sentences of 67 bytes make 670, so the summary has to cut: it quotes the first 40 bytes,
    // adds an ellipsis and gives the full count.
    for (int i = 0; i < 10; ++i) flood += nmea;
    for (const SummaryCase& c : std::vector<SummaryCase>{
             {{.reply = "", .later = "ID004;", .replyEnded = 870ms},
              radio::Verdict::late,
              "late: a Kenwood TS-440S answered after 870 ms, the program waits 200 ms; try --link-delay 900"},
             {{.reply = "ID;\rID004;"},
              radio::Verdict::echo,
              "echo: the interface sends back what it is sent (\"ID;\\rID004;\"): a loopback, or an interface with "
              "echo on"},
             {{.reply = "\xff\xff\xff"},
              radio::Verdict::noise,
              "noise, not a reply: \"\\xFF\\xFF\\xFF\" (the wrong speed? the radio needs 4800 baud, 8N2)"},
             {{.reply = ""}, radio::Verdict::silent, "no answer to ID; (is the radio on?)"},
             {{.reply = "ID017;"},
              radio::Verdict::unknownIdentity,
              "an identity this program does not know: \"ID017;\" (no TS-440S or R-5000)"},
             {{.reply = flood},
              radio::Verdict::otherDevice,
              "another kind of device, no radio: NMEA sentences (a GPS or a chart plotter), \"" + nmea.substr(0, 40) +
                  "...\" (" + std::to_string(flood.size()) + " bytes)"},
             {{.reply = "?;"},
              radio::Verdict::refusedQuery,
              "the device answered \"?;\" to ID;: not this radio, or one busy"},
             {{.reply = "\x1b[2J\x9b"},
              radio::Verdict::noise,
              "noise, not a reply: \"\\x1B[2J\\x9B\" (the wrong speed? the radio needs 4800 baud, 8N2)"},
         }) {
        EXPECT_EQ(radio::verdictOf(c.evidence), c.verdict) << c.says;
        const std::string line = radio::summaryOf(c.verdict, c.evidence, 0ms);
        EXPECT_EQ(line, c.says);
        EXPECT_LE(line.size(), 210u) << line;
        // Plain char may be signed: a raw 0x9B is then negative and fails the first comparison;
        // where char is unsigned it fails the second.
        for (const char byte : line) EXPECT_TRUE(byte >= ' ' && byte <= '~') << line;
    }
}

TEST(LinkVerdictSummary, ALateRadioIsToldTheLinkDelayThatWouldCatchIt) {
    // The identity is split over reply and later, and the two must be joined to name the radio.
    // The wait is 200 ms plus the link delay, 200 + 500 = 700; the advice is the whole 1234 ms
    // rounded up to the next hundred, 1300, as 870 gave 900 above.
    const radio::LinkEvidence late{.reply = "ID0", .later = "04;", .replyEnded = 1234ms};
    EXPECT_EQ(radio::summaryOf(radio::verdictOf(late), late, 500ms),
              "late: a Kenwood TS-440S answered after 1234 ms, the program waits 700 ms; try --link-delay 1300");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The RadioLink's last words: a failure's guards run while the port is still
// open, the urgent command is traced, and the trace ends with the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "radio/link.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/screen_text.h"
#include "support/trace_lines.h"

namespace {

// What the failure report found when it first showed.
struct AtReport {
    std::string wire;
    bool portOpen = false;
};

class LinkEndingTest : public ::testing::Test {
protected:
    LinkEndingTest() {
        terminal.onRead([this](support::FakeTerminal& t, const console::Screen& shown) {
            if (support::screenUtf8(shown).find("Hit any key to return to system") != std::string::npos) {
                if (!atReport) atReport = AtReport{line->wire, line->open};
                t.type("x");
            }
        });
    }

    // A link with the trace, opened as after the port question.
    radio::RadioLink& openedLink() {
        link.emplace(console, opener, radio::LinkOptions{std::chrono::milliseconds{0}, &trace});
        link->bindPort("COM1");
        link->openLink(radio::twoStopBits);
        return *link;
    }

    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeOpener opener{line};
    support::FakeTerminal terminal;
    console::Console console{terminal};
    support::TraceLines trace;
    std::optional<radio::RadioLink> link;
    std::optional<AtReport> atReport;
};

TEST_F(LinkEndingTest, AFailureRunsTheGuardsOnTheOpenPortBeforeItsReport) {
    radio::RadioLink& radio = openedLink();
    std::optional<bool> openWhenGuarded;
    const console::Console::FailureGuard unkey(console, [&] {
        openWhenGuarded = line->open;
        radio.sendUrgently("RX;");
    });
    line->incoming = std::string(radio::receiveBufferSize + 1, '#');
    EXPECT_THROW(radio.readPending(), console::ProgramEnd);
    EXPECT_EQ(openWhenGuarded, true);
    ASSERT_TRUE(atReport.has_value());
    EXPECT_EQ(atReport->wire, "RX;\r");
    EXPECT_FALSE(atReport->portOpen);   // released before the report, as before
    EXPECT_EQ(line->opens.size(), 1u);  // no reopening was needed
}

TEST_F(LinkEndingTest, TheUrgentCommandIsTracedAndTheTraceEndsWithTheClose) {
    openedLink();
    link->sendUrgently("RX;");
    link.reset();
    EXPECT_EQ(line->wire, "RX;\r");
    EXPECT_FALSE(line->open);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{
                               "0.0 open COM1 :4800,n,8,2",
                               "0.0 sent \"RX;\\r\"",
                               "0.0 close COM1",
                           }));
}

// After a failure released the port, the last command reopens it; the trace
// shows the reopening, the command and the close, in that order.
TEST_F(LinkEndingTest, AfterAFailureTheLastCommandReopensThePortAndTheTraceEndsWithItsClose) {
    radio::RadioLink& radio = openedLink();
    line->incoming = std::string(radio::receiveBufferSize + 1, '#');
    EXPECT_THROW(radio.readPending(), console::ProgramEnd);
    radio.sendUrgently("RX;");
    link.reset();
    EXPECT_EQ(line->wire, "RX;\r");
    ASSERT_GE(trace.lines.size(), 4u);
    const std::vector<std::string> last(trace.lines.end() - 4, trace.lines.end());
    EXPECT_EQ(last[0].substr(last[0].find(' ')), " fail Communication-buffer overflow");
    EXPECT_EQ(last[1].substr(last[1].find(' ')), " open COM1 :4800,n,8,2");
    EXPECT_EQ(last[2].substr(last[2].find(' ')), " sent \"RX;\\r\"");
    EXPECT_EQ(last[3].substr(last[3].find(' ')), " close COM1");
}

TEST_F(LinkEndingTest, AClosedLinkTracesNoSecondClose) {
    openedLink().closeLink();
    link.reset();
    EXPECT_EQ(trace.lines.back().substr(trace.lines.back().find(' ')), " close COM1");
    EXPECT_EQ(std::count_if(trace.lines.begin(), trace.lines.end(),
                            [](const std::string& l) { return l.ends_with(" close COM1"); }),
              1);
}

}  // namespace

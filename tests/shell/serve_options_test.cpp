// SPDX-License-Identifier: GPL-3.0-or-later
// --serve and --port on the command line, and --port answering the port
// question of the screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "memory/file_store.h"
#include "radio/link.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "shell_fakes.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"
#include "support/screen_text.h"

namespace {

using shell_test::NoFiles;

using shell_test::parse;

// Feeds argument lists to the command-line parser and compares the fields or the error text it
// gives back, then runs the whole program once with a port already chosen. The parser tests open
// no device and share nothing. In the program run, callbacks on a fake line and a fake terminal
// play the radio and the operator, and the names collected by the opener show which port was
// really used.
TEST(ServeOptions, TheOnePortNamedIsServed) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string port;
    };
    // The port follows from the device option, with --simulate counting as COM1. The last case
    // puts --serve behind the other options, so the result must not depend on their order.
    for (const Case& c :
         {Case{{"--serve", "--com1", "/dev/ttyUSB0"}, "COM1"}, Case{{"--serve", "--com2", "/dev/ttyUSB0"}, "COM2"},
          Case{{"--serve", "--simulate"}, "COM1"},
          Case{{"--serve", "--simulate", "--rigctld=0.0.0.0:4600", "--allow", "192.168.1.0/24", "--tx-limit", "60"},
               "COM1"},
          Case{{"--com2=/dev/x", "--handshake", "none", "--serve", "--lock-dir", "/tmp"}, "COM2"}}) {
        const auto line = parse(c.arguments);
        EXPECT_TRUE(line.error.empty()) << line.error;
        EXPECT_TRUE(line.serve);
        EXPECT_EQ(line.servePort, c.port) << c.arguments.back();
        EXPECT_TRUE(line.checkPort.empty());
    }
}

TEST(ServeOptions, RefusedCombinationsSayWhy) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string_view said;
    };
    for (const Case& c : {
             Case{{"--serve"}, "--serve needs its port: give --com1 DEVICE, --com2 DEVICE or --simulate"},
             Case{{"--serve", "--com1", "/dev/a", "--com2", "/dev/b"}, "--serve uses one port"},
             Case{{"--serve", "--simulate", "--com1", "/dev/a"}, "--serve uses one port"},
             Case{{"--serve", "--check", "--com1", "/dev/a"}, "--serve and --check each run alone"},
             Case{{"--serve", "--simulate", "--port", "1"}, "--port answers the screens' port question; --serve"},
             Case{{"--check", "--port", "1"}, "--port answers the screens' port question; --check"},
             // What the table allows only beside the control port or the screens.
             Case{{"--check", "--tx-limit", "5"}, "--check runs alone, without --tx-limit"},
             Case{{"--check", "--pace", "reply"}, "--check runs alone, without --pace"},
             Case{{"--check", "--simulate", "--rigctld=4600"}, "--check runs alone, without --rigctld"},
             Case{{"--port", "3"}, "--port takes 1 or 2"},
             Case{{"--port", "COM1"}, "--port takes 1 or 2"},
             Case{{"--port="}, "--port takes 1 or 2"},
             Case{{"--serve=yes", "--simulate"}, "unknown option"},
         }) {
        const std::string error = parse(c.arguments).error;
        // The expected text is a fragment of the message, so wording around it may change without
        // breaking the case; a line accepted by mistake has an empty error and fails here.
        EXPECT_NE(error.find(c.said), std::string::npos) << c.arguments.front() << ": " << error;
    }
}

TEST(ServeOptions, PortAnswersForTheScreens) {
    EXPECT_EQ(parse({"--port", "1"}).port, "COM1");
    EXPECT_EQ(parse({"--port=2", "--simulate", "--rigctld"}).port, "COM2");
    EXPECT_TRUE(parse({"--simulate"}).port.empty());
    EXPECT_FALSE(parse({"--port", "2"}).serve);
}

// With a port given, the question never shows: the radio's message is the
// first screen, on the port given.
TEST(ServeOptions, AGivenPortIsNotAskedFor) {
    auto line = std::make_shared<support::FakeLine>();
    // The reply is queued when the query arrives whole, or when a lone carriage return arrives
    // after a query written without it.
    line->onWrite = [](support::FakeLine& l, const std::string& bytes) {
        if (bytes.ends_with("ID;\r") || bytes == "\r") l.incoming += "ID004;";
    };
    support::FakeTerminal terminal;
    console::Console console{terminal};
    support::FakeOpener opener(line);
    radio::RadioLink link{console, opener};
    bool asked = false;
    // If the question does appear it is answered with 1, so a wrong run still reaches its end and
    // fails on the flag and the port name instead of waiting for a key.
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        // The question is drawn on row 10 and the radio's message on row 9, so the two rows are
        // searched as one text.
        const std::string text = support::rowUtf8(screen, 10) + support::rowUtf8(screen, 9);
        if (text.find("Which Com Port") != std::string::npos) {
            asked = true;
            t.type("1\r");
        } else if (text.find("I see that you are using") != std::string::npos) {
            t.type("k");
        } else if (support::rowUtf8(screen, 2).find("Computer Control Program") != std::string::npos) {
            t.type("\x1bx");
        }
    });
    NoFiles files;
    shell::runProgram(console, link, files, "COM2");
    EXPECT_FALSE(asked);
    // This has to stop the test when nothing was opened, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(opener.portNames.empty());
    EXPECT_EQ(opener.portNames.front(), "COM2");
}

}  // namespace

namespace {

// Hamlib's VFO mode for the control port's clients: only where there is a port.
TEST(ServeOptions, VfoModeGoesWithTheControlPort) {
    EXPECT_TRUE(parse({"--serve", "--simulate", "--vfo-mode"}).vfoMode);
    EXPECT_TRUE(parse({"--simulate", "--rigctld", "--vfo-mode"}).vfoMode);
    EXPECT_FALSE(parse({"--serve", "--simulate"}).vfoMode);
    // Without a control port the exact message is expected; the next case, a value given to a
    // plain switch, only has to be refused with some message.
    EXPECT_EQ(parse({"--simulate", "--vfo-mode"}).error, "--vfo-mode goes with --rigctld or --serve");
    EXPECT_NE(parse({"--vfo-mode=1", "--serve", "--simulate"}).error, "");
}

}  // namespace

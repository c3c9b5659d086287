// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell_fakes.h"
#include "support/man_page.h"

namespace {

using shell_test::parse;

// Checks how argument lists become a shell::CommandLine, by parsing literal lists and comparing
// the fields or the error text. A refused list shows as a non-empty error and an accepted one
// leaves it empty, so the error is what separates the two outcomes. Two tables carry much of the
// work: one applies a small change to a default CommandLine and compares field by field, the other
// compares messages word for word. The closing tests read the manual page from the source tree and
// hold it to the option table and the synopsis. The tests share no state, so they can run in any
// order.
TEST(CommandLine, DefaultsBindTheFirstTwoSerialPorts) {
    const auto line = parse({});
    EXPECT_EQ(line.com1, "/dev/ttyS0");
    EXPECT_EQ(line.com2, "/dev/ttyS1");
    EXPECT_FALSE(line.simulate);
    EXPECT_TRUE(line.error.empty());
}

TEST(CommandLine, BindsDevicesInBothSpellings) {
    const auto line = parse({"--com1", "/dev/ttyUSB0", "--com2=/dev/ttyUSB1", "--simulate"});
    EXPECT_EQ(line.com1, "/dev/ttyUSB0");
    EXPECT_EQ(line.com2, "/dev/ttyUSB1");
    EXPECT_TRUE(line.simulate);
    EXPECT_TRUE(line.error.empty());
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
    // The last list puts a known flag before an unknown one, so a good start must not hide a later
    // fault. The first words all differ, which is why printing front() is enough to tell which
    // list failed; it also means no list here may be empty.
    for (const auto& arguments : std::vector<std::vector<std::string_view>>{
             {"--com3", "/dev/x"}, {"--com1"}, {"--com2="}, {"-x"}, {"COM1"}, {"--simulate", "--verbose"}}) {
        EXPECT_FALSE(parse(arguments).error.empty()) << arguments.front();
    }
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_NE(shell::usageText().find("--com1 DEVICE"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The version that follows is left open, and a new release does not break it.
    EXPECT_EQ(shell::versionText().rfind("ts440ctl ", 0), 0u);
}
TEST(CommandLine, ControlPortIsOffUnlessAskedFor) {
    // The field is an optional: empty means no control port was asked for, which is different from
    // a port left at its default address.
    EXPECT_FALSE(parse({}).rigctld);
    EXPECT_FALSE(parse({"--simulate"}).rigctld);
}

TEST(CommandLine, ControlPortEndpoints) {
    struct Case {
        std::string_view argument;
        std::string address;
        std::uint16_t port;
    };
    for (const Case& c :
         {Case{"--rigctld", "127.0.0.1", 4532}, Case{"--rigctld=4600", "127.0.0.1", 4600},
          Case{"--rigctld=0.0.0.0:4532", "0.0.0.0", 4532}, Case{"--rigctld=192.168.1.10:1", "192.168.1.10", 1}}) {
        // A listen beyond loopback needs --allow (see reach_options_test.cpp).
        const auto line = parse({c.argument, "--allow=192.168.1.0/24"});
        // This has to be an ASSERT, because the lines below dereference the optional, which is
        // undefined when it is empty. A failure leaves the whole test, so the remaining rows and
        // the refusals are not run.
        ASSERT_TRUE(line.rigctld) << c.argument;
        EXPECT_TRUE(line.error.empty()) << c.argument;
        EXPECT_EQ(line.rigctld->address, c.address) << c.argument;
        EXPECT_EQ(line.rigctld->port, c.port) << c.argument;
    }
    // The port must fit 16 bits, so 65536 is one too many, and 0 is refused with or without an
    // address. The address must be a full dotted one: a host name, an empty part before the colon
    // and 1.2.3 all fail. Trailing characters after the number are not ignored.
    for (const std::string_view bad :
         {"--rigctld=", "--rigctld=65536", "--rigctld=host:4532", "--rigctld=:4532", "--rigctld=4532x",
          "--rigctld=1.2.3:4532", "--rigctld=0", "--rigctld=127.0.0.1:0"}) {
        EXPECT_FALSE(parse({bad}).error.empty()) << bad;
    }
}

}  // namespace

namespace {

TEST(CommandLine, LinkDelayAndTraceInBothSpellings) {
    const auto line = parse({"--link-delay", "400", "--trace=radio.trace"});
    EXPECT_EQ(line.linkDelay, std::chrono::milliseconds(400));
    EXPECT_EQ(line.trace, "radio.trace");
    EXPECT_TRUE(line.error.empty());
    const auto other = parse({"--link-delay=0", "--trace", "t"});
    EXPECT_EQ(other.linkDelay, std::chrono::milliseconds(0));
    EXPECT_EQ(other.trace, "t");
    // Zero is the default as well as an accepted value, so linkDelay alone cannot tell
    // --link-delay=0 from the option not being given.
    EXPECT_EQ(parse({}).linkDelay, std::chrono::milliseconds(0));
    EXPECT_EQ(parse({}).trace, "");
    EXPECT_EQ(parse({}).lockDir, "") << "no folder given: the usual one";
}

TEST(CommandLine, LinkDelayTakesWholeMillisecondsOnly) {
    // Signs, fractions and unit suffixes are refused rather than cut short: 400ms must not pass as
    // 400. The two --trace rows show that a missing value and an empty one are both errors.
    for (const auto& arguments : std::vector<std::vector<std::string_view>>{{"--link-delay"},
                                                                            {"--link-delay", ""},
                                                                            {"--link-delay", "-1"},
                                                                            {"--link-delay", "0.5"},
                                                                            {"--link-delay", "400ms"},
                                                                            {"--link-delay=x"},
                                                                            {"--link-delay", "600001"},
                                                                            {"--trace"},
                                                                            {"--trace="}}) {
        EXPECT_FALSE(parse(arguments).error.empty()) << ::testing::PrintToString(arguments);
    }
    // The limit itself is allowed: 600000 passes while 600001 above fails, so a change from "at
    // most" to "less than" is caught here.
    EXPECT_TRUE(parse({"--link-delay", "600000"}).error.empty());
}

TEST(CommandLine, PaceIsFixedUnlessReplyIsAskedFor) {
    EXPECT_EQ(shell::parseCommandLine({}).pacing, radio::Pacing::fixed);
    EXPECT_EQ(shell::parseCommandLine({"--pace", "reply"}).pacing, radio::Pacing::reply);
    // The later --pace wins. As fixed is also the default, the line above is needed to show that
    // reply takes effect at all.
    EXPECT_EQ(shell::parseCommandLine({"--pace=reply", "--pace=fixed"}).pacing, radio::Pacing::fixed);
    // Values are matched with their case, so Reply fails although reply is accepted. The last row
    // has a good value but a shortened option name, which is refused too.
    for (const auto& arguments : std::vector<std::vector<std::string_view>>{
             {"--pace"}, {"--pace", ""}, {"--pace", "Reply"}, {"--pace=fast"}, {"--pac", "reply"}}) {
        EXPECT_FALSE(shell::parseCommandLine(arguments).error.empty()) << ::testing::PrintToString(arguments);
    }
    EXPECT_EQ(shell::parseCommandLine({"--pace", "slow"}).error, "--pace takes fixed or reply");
    EXPECT_NE(shell::usageText().find("--pace fixed|reply"), std::string::npos);
}

TEST(CommandLine, HelpNamesTheNewOptions) {
    // Where an option takes a value, the text searched for includes its placeholder, so a help
    // entry that loses or renames it fails as well.
    EXPECT_NE(shell::usageText().find("--link-delay MS"), std::string::npos);
    EXPECT_NE(shell::usageText().find("--trace FILE"), std::string::npos);
    EXPECT_NE(shell::usageText().find("--handshake full|cts|none"), std::string::npos);
    EXPECT_NE(shell::usageText().find("--check"), std::string::npos);
    EXPECT_NE(shell::usageText().find("--lock-dir DIR"), std::string::npos);
}

}  // namespace

namespace {

// A command line that is understood, and how it changes the defaults.
struct Accepted {
    // The views point at string literals, which live as long as the program, so keeping them in
    // the table is sound. Views of temporary strings would dangle.
    std::vector<std::string_view> arguments;
    // Applied to a default CommandLine to build the expected result, so a row states only what
    // differs. An empty function means the arguments leave the compared fields at their defaults.
    std::function<void(shell::CommandLine&)> change;
};

TEST(CommandLine, ValuesInEitherFormAndTheEndOfOptions) {
    using L = shell::CommandLine;
    // A repeated option keeps its last value, so --com1 ends at /dev/b. Only the first '='
    // separates name from value: --trace=t=1 gives t=1. An option that needs a value takes the
    // next word whatever it looks like, so --trace --simulate names a file and leaves simulate
    // false.
    for (const Accepted& c : std::vector<Accepted>{
             {{"--com1=/dev/a"}, [](L& l) { l.com1 = "/dev/a"; }},
             {{"--com1", "/dev/a"}, [](L& l) { l.com1 = "/dev/a"; }},
             {{"--com1", "/dev/a", "--com1=/dev/b"}, [](L& l) { l.com1 = "/dev/b"; }},
             {{"--trace=t=1"}, [](L& l) { l.trace = "t=1"; }},
             {{"--trace", "--simulate"}, [](L& l) { l.trace = "--simulate"; }},
             {{"--link-delay=25"}, [](L& l) { l.linkDelay = std::chrono::milliseconds(25); }},
             {{"--link-delay", "25"}, [](L& l) { l.linkDelay = std::chrono::milliseconds(25); }},
             {{"--lock-dir", "/tmp/locks"}, [](L& l) { l.lockDir = "/tmp/locks"; }},
             {{"--lock-dir=/tmp/locks"}, [](L& l) { l.lockDir = "/tmp/locks"; }},
             {{"--"}, [](L&) {}},
             {{"--simulate", "--"}, [](L& l) { l.simulate = true; }},
             {{"-h", "--version"}, [](L& l) { l.help = l.version = true; }},
             {{"--handshake=cts"}, [](L& l) { l.handshake = radio::Handshake::cts; }},
             {{"--handshake", "none"}, [](L& l) { l.handshake = radio::Handshake::none; }},
             {{"--handshake", "none", "--handshake=full"}, [](L&) {}},
             {{"--check"}, [](L& l) { l.checkPort = "COM1"; }},
             {{"--check", "--com1", "/dev/a"},
              [](L& l) {
                  l.checkPort = "COM1";
                  l.com1 = "/dev/a";
              }},
             {{"--com2=/dev/b", "--check"},
              [](L& l) {
                  // Naming only --com2 moves the check from COM1 to COM2. The device stands before
                  // --check here, so the choice must not depend on --check coming first.
                  l.checkPort = "COM2";
                  l.com2 = "/dev/b";
              }},
             {{"--simulate", "--com1", "/dev/a"},
              [](L& l) {
                  // The simulated radio and a device may be given together as long as --check is
                  // absent; the same pair with --check is refused in NamesWhatItRefuses.
                  l.simulate = true;
                  l.com1 = "/dev/a";
              }},
             {{"--check", "--simulate", "--handshake=none"},
              [](L& l) {
                  l.checkPort = "COM1";
                  l.simulate = true;
                  l.handshake = radio::Handshake::none;
              }},
         }) {
        // Built anew for each row, so a change made by one row cannot leak into the next one's
        // expectation.
        shell::CommandLine expected;
        c.change(expected);
        const auto line = parse(c.arguments);
        const std::string arguments = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.error, "") << arguments;
        EXPECT_EQ(line.com1, expected.com1) << arguments;
        EXPECT_EQ(line.com2, expected.com2) << arguments;
        EXPECT_EQ(line.trace, expected.trace) << arguments;
        EXPECT_EQ(line.linkDelay, expected.linkDelay) << arguments;
        EXPECT_EQ(line.lockDir, expected.lockDir) << arguments;
        EXPECT_EQ(line.simulate, expected.simulate) << arguments;
        // Only presence is compared. No row asks for the control port, so both sides should be
        // empty; its address and port are covered by ControlPortEndpoints.
        EXPECT_EQ(line.rigctld.has_value(), expected.rigctld.has_value()) << arguments;
        EXPECT_EQ(line.help, expected.help) << arguments;
        EXPECT_EQ(line.version, expected.version) << arguments;
        EXPECT_EQ(line.handshake, expected.handshake) << arguments;
        EXPECT_EQ(line.checkPort, expected.checkPort) << arguments;
    }
}

TEST(CommandLine, NamesWhatItRefuses) {
    struct Refused {
        std::vector<std::string_view> arguments;
        // Compared as a whole, so rewording a message in the parser needs the same edit here.
        std::string error;
    };
    // The first fault is the one reported: --com /dev/a complains about --com, not about the stray
    // path. The hint about '=' appears only when a usable value directly follows a bare --rigctld,
    // so COM1, or 4600 after --simulate, gets the plain message. The first "--" ends the options,
    // which makes a second one an ordinary, refused argument.
    for (const Refused& c : std::vector<Refused>{
             // Abbreviations are refused, the unambiguous as well as the ambiguous.
             {{"--sim"}, "unknown option: --sim"},
             {{"--com", "/dev/a"}, "unknown option: --com"},
             {{"--com=/dev/a"}, "unknown option: --com=/dev/a"},
             {{"--vers"}, "unknown option: --vers"},
             {{"--rig=4600"}, "unknown option: --rig=4600"},
             {{"--link"}, "unknown option: --link"},
             {{"--lock", "/tmp/locks"}, "unknown option: --lock"},
             {{"--he"}, "unknown option: --he"},
             {{"--com1x", "/dev/a"}, "unknown option: --com1x"},
             // Flags take no value; single letters are not grouped.
             {{"--simulate=yes"}, "unknown option: --simulate=yes"},
             {{"--help=x"}, "unknown option: --help=x"},
             {{"-hh"}, "unknown option: -hh"},
             {{"-x"}, "unknown option: -x"},
             {{"-"}, "unexpected argument: -"},
             // Missing values.
             {{"--com1"}, "--com1 needs a device path"},
             {{"--com2="}, "--com2 needs a device path"},
             {{"--com2", ""}, "--com2 needs a device path"},
             {{"--trace"}, "--trace needs a file"},
             {{"--link-delay"}, "--link-delay needs whole milliseconds from 0 to 600000"},
             {{"--link-delay="}, "--link-delay needs whole milliseconds from 0 to 600000"},
             {{"--handshake"}, "--handshake takes full, cts or none"},
             {{"--handshake=rts"}, "--handshake takes full, cts or none"},
             {{"--handshake", "FULL"}, "--handshake takes full, cts or none"},
             {{"--hand=none"}, "unknown option: --hand=none"},
             // The check tries one port and runs alone.
             {{"--check", "--com1", "/dev/a", "--com2", "/dev/b"},
              "--check tries one port: give --com1 or --com2, not both"},
             {{"--check", "--rigctld"}, "--check runs alone, without --rigctld"},
             {{"--check=COM1"}, "unknown option: --check=COM1"},
             // The simulated radio takes both ports: a device beside it would go unchecked.
             {{"--check", "--simulate", "--com1", "/dev/ttyUSB0"},
              "--check checks either the simulated radio or a device: give --simulate or --com1, not both"},
             {{"--com2=/dev/ttyUSB1", "--simulate", "--check"},
              "--check checks either the simulated radio or a device: give --simulate or --com2, not both"},
             {{"--lock-dir"}, "--lock-dir needs a folder"},
             {{"--lock-dir="}, "--lock-dir needs a folder"},
             // No operands, before or after "--".
             {{"COM1"}, "unexpected argument: COM1"},
             {{""}, "unexpected argument: "},
             {{"--simulate", "COM1"}, "unexpected argument: COM1"},
             // An optional value goes after "=" only; a separate word that would do is pointed to it.
             {{"--rigctld", "4600"}, "--rigctld takes its value after '=': --rigctld=4600"},
             {{"--rigctld", "0.0.0.0:4532"}, "--rigctld takes its value after '=': --rigctld=0.0.0.0:4532"},
             {{"--rigctld", "--simulate", "4600"}, "unexpected argument: 4600"},
             {{"--rigctld", "COM1"}, "unexpected argument: COM1"},
             {{"--rigctld=4532", "4600"}, "unexpected argument: 4600"},
             {{"--simulate", "4600"}, "unexpected argument: 4600"},
             {{"--", "--simulate"}, "unexpected argument: --simulate"},
             {{"--", "--"}, "unexpected argument: --"},
         }) {
        EXPECT_EQ(parse(c.arguments).error, c.error) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, EachParseStartsAfresh) {
    // A parse that stops inside "-hx" or at an error leaves nothing behind for the next.
    EXPECT_FALSE(parse({"-hx", "--simulate"}).error.empty());
    const auto line = parse({"--simulate"});
    EXPECT_TRUE(line.simulate);
    // A help flag left over from the first parse would show up here.
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.error, "");
    EXPECT_FALSE(parse({"--com1"}).error.empty());
    // The parse before stopped while --com1 still wanted a value. If that wait were carried over,
    // the word --com1 would be taken as the device here.
    EXPECT_EQ(parse({"--com1", "/dev/a"}).com1, "/dev/a");
}

}  // namespace

namespace {

// Each option of the table has an entry of its own in the manual page: a
// tag paragraph (.TP) whose tag is the option as --help spells it, not a
// mention run into the paragraph before.
TEST(CommandLine, EveryOptionHasAnEntryOfItsOwnInTheManual) {
    // The macro and the path are joined as adjacent string literals, so TS440_SOURCE_DIR must
    // itself be a literal. It frees the test from the folder it is run in.
    const std::string manual = support::manPageText(TS440_SOURCE_DIR "/doc/ts440ctl.1");
    ASSERT_FALSE(manual.empty());
    const std::vector<std::string> tags = support::manTags(manual, "OPTIONS");
    // With an empty table the loop below would check nothing and pass.
    ASSERT_FALSE(shell::optionEntries().empty());
    for (const cli::Entry& option : shell::optionEntries()) {
        const std::string spelled = cli::spelling(option);
        // The two leading spaces tie the match to an indented entry, so a mention after a single
        // space in running text does not count.
        EXPECT_NE(shell::usageText().find("  " + spelled), std::string::npos) << spelled;
        // Tags are compared whole, so a placeholder that differs between the table and the manual
        // fails too.
        EXPECT_NE(std::find(tags.begin(), tags.end(), spelled), tags.end()) << spelled;
    }
    // And no entry for an option the program does not take.
    for (const std::string& tag : tags) {
        // The same comparison in the other direction. Together the two loops make the manual's
        // tags and the table's options the same set, so adding, renaming or removing an option
        // means editing both.
        const bool known = std::any_of(shell::optionEntries().begin(), shell::optionEntries().end(),
                                       [&](const cli::Entry& option) { return cli::spelling(option) == tag; });
        EXPECT_TRUE(known) << tag;
    }
}

// The manual's synopsis is the usage's, line for line: the screens, the
// link check, the service, and --help | --version.
TEST(CommandLine, TheManualsSynopsisIsTheUsages) {
    const std::vector<std::string> synopsis =
        support::manSynopsis(support::manPageText(TS440_SOURCE_DIR "/doc/ts440ctl.1"));
    // Taken from the option table and the modes rather than cut out of usageText, then passed
    // through support::spaced before it is compared with the manual's lines.
    const std::vector<std::string> usage =
        support::spaced(cli::synopsisLines("ts440ctl", shell::optionEntries(), shell::synopsisModes()));
    // Comparing the vectors checks the number and order of the lines as well as their text, so
    // moving a mode in one place only also fails.
    EXPECT_EQ(synopsis, usage);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// ts440sim's options as a function of its arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim/options.h"
#include "support/man_page.h"

namespace {

using std::chrono::milliseconds;

// Taking a vector lets each test write its arguments as a braced list. The views refer to string
// literals, which outlive the parsed result.
sim::ParsedOptions parse(const std::vector<std::string_view>& arguments) { return sim::parseOptions(arguments); }

TEST(SimOptions, DefaultsServeAPacedTs440OnAPseudoTerminal) {
    const auto parsed = parse({});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.device, "");
    // The model is kept as the digit's character, not as a number.
    EXPECT_EQ(parsed.options.model, '4');
    EXPECT_TRUE(parsed.options.timing.pacing);
    EXPECT_FALSE(parsed.options.faults.silent);
}

// A command line that is understood, and how it changes the defaults.
struct Accepted {
    std::vector<std::string_view> arguments;
    // Applied to a default Options to make the expected result, so a case states only what its
    // arguments alter.
    std::function<void(sim::Options&)> change;
};

TEST(SimOptions, ValuesInEitherFormAndTheEndOfOptions) {
    using O = sim::Options;
    // "--device" takes the next argument as its value even when that looks like an option. A range
    // such as 350..700 is stored as a start and a width, lateBy 350 and lateSpread 700 - 350 =
    // 350, while a single value leaves the spread at its default. A closing "--" changes nothing.
    for (const Accepted& c : std::vector<Accepted>{
             {{"--model", "5"}, [](O& o) { o.model = '5'; }},
             {{"--model=5"}, [](O& o) { o.model = '5'; }},
             {{"--device=/dev/pts/9"}, [](O& o) { o.device = "/dev/pts/9"; }},
             {{"--device", "--no-pacing"}, [](O& o) { o.device = "--no-pacing"; }},
             {{"--turnaround=0", "--no-pacing"},
              [](O& o) {
                  o.timing.turnaround = milliseconds(0);
                  o.timing.pacing = false;
              }},
             {{"--flood", "7", "--"}, [](O& o) { o.faults.floodBytes = 7; }},
             {{"--noise=3"}, [](O& o) { o.noiseBefore = 3; }},
             {{"--panel", "/tmp/knob"}, [](O& o) { o.panelFile = "/tmp/knob"; }},
             {{"--ignore-ai"}, [](O& o) { o.ignoreAutoInformation = true; }},
             {{"--late", "350..700"},
              [](O& o) {
                  o.faults.lateBy = milliseconds(350);
                  o.faults.lateSpread = milliseconds(350);
              }},
             {{"--late=40"}, [](O& o) { o.faults.lateBy = milliseconds(40); }},
             {{"--gap", "400"}, [](O& o) { o.faults.replyGap = milliseconds(400); }},
             {{"--"}, [](O&) {}},
         }) {
        // The fields below are compared in each case, not just the altered one, so an option that
        // also disturbs another of them fails. A new option needs its field added here, or its
        // effect goes unchecked.
        sim::Options expected;
        c.change(expected);
        const auto parsed = parse(c.arguments);
        const std::string arguments = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.error, "") << arguments;
        EXPECT_EQ(parsed.options.model, expected.model) << arguments;
        EXPECT_EQ(parsed.options.device, expected.device) << arguments;
        EXPECT_EQ(parsed.options.timing.turnaround, expected.timing.turnaround) << arguments;
        EXPECT_EQ(parsed.options.timing.pacing, expected.timing.pacing) << arguments;
        EXPECT_EQ(parsed.options.faults.floodBytes, expected.faults.floodBytes) << arguments;
        EXPECT_EQ(parsed.options.faults.lateBy, expected.faults.lateBy) << arguments;
        EXPECT_EQ(parsed.options.faults.lateSpread, expected.faults.lateSpread) << arguments;
        EXPECT_EQ(parsed.options.faults.replyGap, expected.faults.replyGap) << arguments;
        EXPECT_EQ(parsed.options.faults.silent, expected.faults.silent) << arguments;
        EXPECT_EQ(parsed.options.noiseBefore, expected.noiseBefore) << arguments;
        EXPECT_EQ(parsed.options.panelFile, expected.panelFile) << arguments;
        EXPECT_EQ(parsed.options.ignoreAutoInformation, expected.ignoreAutoInformation) << arguments;
    }
}

TEST(SimOptions, NamesWhatItRefuses) {
    struct Refused {
        std::vector<std::string_view> arguments;
        // The whole message, compared exactly, so a change of wording in the parser has to be made
        // here too.
        std::string error;
    };
    // A value that is absent and one that is empty are different errors: "--model" at the end
    // needs a value, while "--flood=" has a bad one. A late range must have both ends and must not
    // run backwards. A lone "-" counts as an operand, and after "--" so does "--silent".
    for (const Refused& c : std::vector<Refused>{
             // Abbreviations are refused, the unambiguous as well as the ambiguous.
             {{"--mod", "5"}, "unknown option --mod"},
             {{"--mod"}, "unknown option --mod"},
             {{"--sil"}, "unknown option --sil"},
             {{"--s"}, "unknown option --s"},
             {{"--dev=/dev/pts/9"}, "unknown option --dev=/dev/pts/9"},
             {{"--bogus"}, "unknown option --bogus"},
             {{"-x"}, "unknown option -x"},
             // Flags take no value.
             {{"--no-pacing=1"}, "unknown option --no-pacing=1"},
             // Missing and bad values.
             {{"--model"}, "--model needs a value"},
             {{"--silent", "--dump"}, "--dump needs a value"},
             {{"--model=12"}, "bad value for --model: 12"},
             {{"--flood="}, "bad value for --flood: "},
             {{"--cut", "-1"}, "bad value for --cut: -1"},
             {{"--noise", "some"}, "bad value for --noise: some"},
             {{"--late", "700..350"}, "bad value for --late: 700..350"},
             {{"--late", "350.."}, "bad value for --late: 350.."},
             {{"--path-file", ""}, "bad value for --path-file: "},
             // No operands, before or after "--".
             {{"device"}, "unexpected argument device"},
             {{"-"}, "unexpected argument -"},
             {{"--", "--silent"}, "unexpected argument --silent"},
         }) {
        EXPECT_EQ(parse(c.arguments).error, c.error) << ::testing::PrintToString(c.arguments);
    }
}

TEST(SimOptions, EachParseStartsAfresh) {
    // Fails on purpose with an option still waiting for its value. The next call must not inherit
    // that state or the error.
    EXPECT_FALSE(parse({"--model"}).error.empty());
    const auto parsed = parse({"--silent", "--model", "5"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.faults.silent);
    EXPECT_EQ(parsed.options.model, '5');
}

TEST(SimOptions, TheUsageNamesEveryFault) {
    // Written out by hand, value names included, so a fault dropped from the usage text is
    // noticed. A new fault has to be added to this list.
    for (const std::string_view option : {"--silent", "--cut N", "--late MS", "--gap MS", "--slow MS", "--garbage",
                                          "--flood N", "--noise N", "--escapes"}) {
        EXPECT_NE(sim::usageText().find(option), std::string_view::npos) << option;
    }
}

// The manual's synopsis is the usage's, and each option of the table has a
// tag of its own there (the faults share one paragraph, a tag each).
TEST(SimOptions, TheManualGivesTheTablesSynopsisAndEveryOption) {
    // TS440_SOURCE_DIR has to be a string literal supplied by the build, since it is joined to the
    // path by literal concatenation. An empty text stops the test at the assertion below, as the
    // comparisons would then say nothing useful.
    const std::string manual = support::manPageText(TS440_SOURCE_DIR "/doc/ts440sim.1");
    ASSERT_FALSE(manual.empty());
    // Built from the same table that drives the options, so changing an option without the manual
    // makes this test fail.
    const std::vector<std::string> usage =
        support::spaced(cli::synopsisLines("ts440sim", sim::optionEntries(), sim::synopsisModes()));
    EXPECT_EQ(support::manSynopsis(manual), usage);
    const std::vector<std::string> tags = support::eachOption(support::manTags(manual, "OPTIONS"));
    for (const cli::Entry& option : sim::optionEntries()) {
        EXPECT_NE(std::find(tags.begin(), tags.end(), cli::spelling(option)), tags.end()) << cli::spelling(option);
    }
    // The loop finds options that lack a tag; the equal count also catches tags left in the manual
    // for options that are no longer in the table.
    EXPECT_EQ(tags.size(), sim::optionEntries().size());
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The front panel: each action as it changes the radio, and what it refuses.
#include "sim/panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs panel command lines against a simulated radio and compares whole radio values. For accepted
// lines, a table row's lines go through applyPanelLine on one copy of the starting radio while the
// row's change function edits a second copy, and the two must end equal. Refused lines must return
// a non-empty text and leave the radio as it was. The reader test feeds text in pieces, so its
// calls depend on their order.
struct PanelCase {
    const char* name;
    std::vector<std::string> lines;
    std::function<void(sim::Radio&)> change;  // what they do to the starting radio
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PanelCase's namespace;
// without it a failure shows the parameter as raw bytes.
void PrintTo(const PanelCase& shown, std::ostream* out) { *out << shown.name; }

class PanelActions : public testing::TestWithParam<PanelCase> {};

TEST_P(PanelActions, ChangeTheRadioAsTheOperatorWould) {
    sim::Radio radio = sim::startingRadio();
    sim::Radio expected = radio;
    GetParam().change(expected);
    // An empty result means the line was accepted. The lines share one radio, so later ones build
    // on earlier ones.
    for (const std::string& line : GetParam().lines) EXPECT_EQ(sim::applyPanelLine(radio, line), "") << line;
    // The text makes a mismatch readable; the comparison of whole values below does not depend on
    // what the text includes.
    EXPECT_EQ(sim::stateText(radio), sim::stateText(expected));
    EXPECT_EQ(radio, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelActions,
    testing::Values(PanelCase{"typedFrequencySelectsTheVfo",
                              {"vfo b 21074000"},
                              [](sim::Radio& r) {
                                  // Eight typed digits are padded with three leading zeros to the
                                  // eleven the radio stores.
                                  r.vfoB = "00021074000";
                                  r.function = '1';
                              }},
                    PanelCase{"selectOnly", {"vfo b", "vfo a"}, [](sim::Radio&) {}},
                    PanelCase{"tuneTurnsTheVfoInUse",
                              {"vfo b", "tune +10", "tune -1000"},
                              [](sim::Radio& r) {
                                  // The net change is -990 Hz, so VFO B is expected to go from
                                  // 14195000 to 14195010 and then to 14194010.
                                  r.vfoB = "00014194010";
                                  r.function = '1';
                              }},
                    PanelCase{
                        "frequencyOnTenHertzSteps", {"vfo a 7074007"}, [](sim::Radio& r) { r.vfoA = "00007074000"; }},
                    PanelCase{"mode", {"mode cw"}, [](sim::Radio& r) { r.mode = '3'; }},
                    PanelCase{"memory",
                              {"mem 12"},
                              [](sim::Radio& r) {
                                  r.channel = 12;
                                  r.function = '2';
                              }},
                    PanelCase{"switches",
                              {"split on", "rit on", "xit on", "xit off"},
                              [](sim::Radio& r) {
                                  // The xit pair must cancel out, so only split and rit differ.
                                  r.split = true;
                                  r.rit = true;
                              }},
                    PanelCase{"keyAndUnkey", {"key"}, [](sim::Radio& r) { r.transmitting = true; }},
                    PanelCase{"unkeyed", {"key", "unkey"}, [](sim::Radio&) {}},
                    PanelCase{"blankAndComments", {"", "   ", "# a note"}, [](sim::Radio&) {}}),
    [](const testing::TestParamInfo<PanelCase>& shown) { return std::string(shown.param.name); });

class RefusedPanelLine : public testing::TestWithParam<const char*> {};

TEST_P(RefusedPanelLine, SaysWhyAndChangesNothing) {
    sim::Radio radio = sim::startingRadio();
    radio.function = '2';  // a memory channel in use: the knob refuses
    const sim::Radio start = radio;
    EXPECT_NE(sim::applyPanelLine(radio, GetParam()), "");
    EXPECT_EQ(radio, start);
}

// "tune +10" is accepted in the table above; here it is refused because the test has put a memory
// channel in use.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedPanelLine,
                         testing::Values("vfo", "vfo c", "vfo a 99999", "vfo a 30000010", "vfo a 14x", "tune +10",
                                         "mode", "mode usb2", "mem 100", "mem -1", "split maybe", "key now", "knob",
                                         "vfo a 1 2"));

// A plain TEST can share this name because the parameterized suite is registered as
// Lines/RefusedPanelLine.
TEST(RefusedPanelLine, AReceiverCannotBeKeyed) {
    sim::Radio radio = sim::startingRadio();
    radio.modelDigit = sim::receiverModel;
    EXPECT_EQ(sim::applyPanelLine(radio, "key"), "key: a receiver has no transmitter");
    EXPECT_FALSE(radio.transmitting);
}

TEST(RefusedPanelLine, TuningPastTheBandEdgeIsRefused) {
    sim::Radio radio = sim::startingRadio();
    ASSERT_EQ(sim::applyPanelLine(radio, "vfo a 29999990"), "");
    // 29999990 + 20 gives 30000010, which is also refused when typed; the frequency must stay put,
    // not stop at the edge.
    EXPECT_NE(sim::applyPanelLine(radio, "tune +20"), "");
    EXPECT_EQ(radio.vfoA, "00029999990");
}

TEST(PanelReader, GivesWholeLinesAndKeepsTheUnfinishedOne) {
    sim::PanelReader reader;
    EXPECT_EQ(reader.take("vfo a 140"), std::vector<std::string>{});
    // The kept "vfo a 140" is completed by "74000", and "tu" waits for the next call.
    EXPECT_EQ(reader.take("74000\ntune +10\ntu"), (std::vector<std::string>{"vfo a 14074000", "tune +10"}));
    EXPECT_EQ(reader.take("ne -10\n"), std::vector<std::string>{"tune -10"});
}

}  // namespace

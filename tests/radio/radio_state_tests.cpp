// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's state model: what a change of VFO leaves it knowing.
#include "radio/radio_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/replies.h"

namespace {

using namespace std::chrono_literals;
using Clock = radio::RadioState::Clock;

// Replies, writes and VFO changes are fed into a RadioState, which is then asked what it shows and
// what it knows of one VFO. Times are passed in as offsets from this fixed start, so no test
// sleeps or reads a real clock. What a status, a VFO reply or a write taught last about a VFO
// decides its frequency, except that a status taken while transmitting teaches nothing about it.
// The order of the calls in a test is thus part of what it checks.
const Clock::time_point t0{};
// The greatest age at which a value may still be used; the state takes it with each question
// instead of holding it.
constexpr auto fresh = 1500ms;

// Builds a status reply from an eleven-digit frequency in hertz. Selection '0' is VFO A and '1' is
// VFO B; the defaults describe a radio that is receiving without split.
std::string status(const std::string& hertz11, char selection, char transmitting = '0', char split = '0') {
    support::StatusFields fields;
    fields.frequency = hertz11;
    fields.selection = selection;
    fields.transmitting = transmitting;
    fields.split = split;
    return support::statusReply(fields);
}

std::optional<std::int64_t> shownHertz(const radio::RadioState& state, Clock::time_point at) {
    const auto view = state.status(at, fresh);
    if (!view) return std::nullopt;
    return view->hertz;
}

TEST(RadioState, GoingBackToAVfoShowsTheFrequencyItsStatusLastShowedWithoutARead) {
    radio::RadioState state;
    state.observe(radio::command::status, status("00007050000", '0'), t0);
    state.observe(radio::command::vfoB, "FB00014195000;", t0 + 10ms);
    state.selected(radio::Selection::vfoB);
    EXPECT_EQ(shownHertz(state, t0 + 20ms), 14195000);
    // VFO A was never read with FA; in this test, so the 7050000 can come from nothing but the
    // first status, which must survive the change to B.
    state.selected(radio::Selection::vfoA);
    EXPECT_EQ(shownHertz(state, t0 + 30ms), 7050000);
    EXPECT_EQ(state.vfo(radio::Selection::vfoA, t0 + 30ms, fresh), 7050000);
}

TEST(RadioState, AFrequencyWrittenBeforeTheSwitchIsTheOneGoneBackTo) {
    radio::RadioState state;
    state.observe(radio::command::status, status("00007050000", '0'), t0);
    state.observe(radio::command::vfoB, "FB00014195000;", t0);
    // The write replaces the 7050000 learned from the status; if the status were kept for VFO A,
    // going back would show the old frequency.
    state.frequencySet(radio::Selection::vfoA, 7074000);
    state.selected(radio::Selection::vfoB);
    state.selected(radio::Selection::vfoA);
    EXPECT_EQ(shownHertz(state, t0 + 10ms), 7074000);
}

TEST(RadioState, AVfoReadAfterTheStatusWinsOverTheStatus) {
    radio::RadioState state;
    state.observe(radio::command::status, status("00007050000", '0'), t0);
    // This reply is 10 ms newer than the status and names the same VFO, so its 7060000 is the
    // value to go back to, not 7050000.
    state.observe(radio::command::vfoA, "FA00007060000;", t0 + 10ms);
    state.observe(radio::command::vfoB, "FB00014195000;", t0 + 10ms);
    state.selected(radio::Selection::vfoB);
    state.selected(radio::Selection::vfoA);
    EXPECT_EQ(shownHertz(state, t0 + 20ms), 7060000);
}

// A split transmission shows the other VFO's frequency: not VFO A's.
TEST(RadioState, AStatusReadWhileTransmittingTeachesNothingAboutTheVfo) {
    radio::RadioState state;
    // VFO A is marked as selected, but the radio is transmitting in split, so 14195000 must not be
    // stored for A. Nothing else tells A's frequency, and after the return the state has to answer
    // with nothing rather than a wrong number.
    state.observe(radio::command::status, status("00014195000", '0', '1', '1'), t0);
    state.observe(radio::command::vfoB, "FB00014195000;", t0);
    state.selected(radio::Selection::vfoB);
    state.selected(radio::Selection::vfoA);
    EXPECT_EQ(shownHertz(state, t0 + 10ms), std::nullopt) << "read afresh";
    EXPECT_EQ(state.vfo(radio::Selection::vfoA, t0 + 10ms, fresh), std::nullopt);
}

// A knob turned at the panel is pushed as a status, never as a VFO reply.
TEST(RadioState, AStatusNewerThanTheVfoReplyGivesThatVfosFrequency) {
    radio::RadioState state;
    state.observe(radio::command::vfoB, "FB00014195000;", t0);
    state.observe(radio::command::status, status("00014195010", '1'), t0 + 10ms);
    EXPECT_EQ(state.vfo(radio::Selection::vfoB, t0 + 20ms, fresh), 14195010);
    // The age counts from the status at 10 ms, which gave the value: at 1511 ms it is 1501 ms old,
    // one more than fresh allows. The older VFO reply has expired too and cannot stand in.
    EXPECT_EQ(state.vfo(radio::Selection::vfoB, t0 + 10ms + fresh + 1ms, fresh), std::nullopt);
}

TEST(RadioState, AStatusWhileTransmittingDoesNotStandForTheVfo) {
    radio::RadioState state;
    state.observe(radio::command::vfoB, "FB00014195000;", t0);
    // Although newer and marked as VFO B, this status leaves the 14195000 of the earlier reply in
    // place.
    state.observe(radio::command::status, status("00014200000", '1', '1', '1'), t0 + 10ms);
    EXPECT_EQ(state.vfo(radio::Selection::vfoB, t0 + 20ms, fresh), 14195000);
}

TEST(RadioState, AWriteAfterTheStatusIsTheVfosFrequency) {
    radio::RadioState state;
    state.observe(radio::command::vfoA, "FA00007050000;", t0);
    state.observe(radio::command::status, status("00007050010", '0'), t0 + 10ms);
    // frequencySet is given no time, so it is the order of the calls that lets the write win over
    // both the reply and the later status.
    state.frequencySet(radio::Selection::vfoA, 7074000);
    EXPECT_EQ(state.vfo(radio::Selection::vfoA, t0 + 20ms, fresh), 7074000);
}

}  // namespace

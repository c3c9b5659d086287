// SPDX-License-Identifier: GPL-3.0-or-later
// Each method as the control-port lines it asks and the value it makes of
// their answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "flrig/methods.h"

namespace {

// Checks which control-port lines each flrig method asks and what it makes of the answers. run
// calls flrig::step over and over with the call and all the replies so far; each turn gives either
// the next line to ask or the final value or fault. The tables pair a call with its expected lines
// and outcome. Good cases are answered from the station map, while fault cases bring their own
// answers.
struct CallRun {
    std::vector<std::string> asked;
    flrig::Step result;
};

// Steps a call to its end, answering each line from `answers` (a line not
// in it is a test failure).
CallRun run(const flrig::MethodCall& call, const std::map<std::string, std::string>& answers) {
    CallRun out;
    std::vector<flrig::Reply> replies;
    // The longest call here, rig.get_info, asks five lines and ends on the sixth turn. The bound
    // makes a call that keeps asking a test failure instead of a hang.
    for (int steps = 0; steps < 16; ++steps) {
        flrig::Step step = flrig::step(call, replies);
        const auto* ask = std::get_if<flrig::Ask>(&step);
        if (!ask) {
            out.result = step;
            return out;
        }
        out.asked.push_back(ask->line);
        const auto answer = answers.find(ask->line);
        if (answer == answers.end()) {
            ADD_FAILURE() << call.name << " asked an unexpected line: " << ask->line;
            // With a fault as its result the call reads as "(not a value)" in text(), so the
            // caller's own checks can go on.
            out.result = flrig::Fault{};
            return out;
        }
        // This list is all that run changes between turns, so the number and content of the
        // replies tell step how far the call has got.
        replies.push_back(flrig::replyOf(answer->second));
    }
    ADD_FAILURE() << call.name << " never ended";
    return out;
}

// One radio seen through its answers: VFO A in use on 14.074 MHz, VFO B on 14.195 MHz, RTTY,
// receiving, split to VFO B. The set lines are acknowledged but change nothing, so the order of
// the cases does not matter.
const std::map<std::string, std::string> station{
    {"f", "14074000\n"},
    {"f VFOA", "14074000\n"},
    {"f VFOB", "14195000\n"},
    {"v", "VFOA\n"},
    {"m", "RTTY\n500\n"},
    {"t", "0\n"},
    {"s", "1\nVFOB\n"},
    {"T 1", "RPRT 0\n"},
    {"T 0", "RPRT 0\n"},
    {"S 1 VFOB", "RPRT 0\n"},
    {"S 0 VFOA", "RPRT 0\n"},
    {"V VFOB", "RPRT 0\n"},
    {"\\set_vfo_opt 1", "RPRT 0\n"},
    {"F 7074000", "RPRT 0\n"},
    {"F VFOB 7074000", "RPRT 0\n"},
    {"M USB 0", "RPRT 0\n"},
    {"M VFOB LSB 0", "RPRT 0\n"},
    {"\\dump_caps", "Caps dump for model: 2\nModel name:\tTS-440S (through ts440ctl)\nMfg name:\tKenwood\n"},
};

flrig::MethodCall callOf(std::string name, std::vector<flrig::Value> params = {}) {
    return {std::move(name), std::move(params)};
}

// Flattens a result so that one table column can hold any outcome. An integer gets the prefix
// "i4:", which keeps the number 0 apart from the string "0"; a fault comes out as "(not a value)"
// and can't pass for an empty string.
std::string text(const flrig::Step& step) {
    const auto* value = std::get_if<flrig::Value>(&step);
    if (!value) return "(not a value)";
    if (const auto* string = std::get_if<std::string>(&value->data)) return *string;
    if (const auto* number = std::get_if<std::int32_t>(&value->data)) return "i4:" + std::to_string(*number);
    return "(not a string)";
}

// The lines in asks must match in order and number; an empty list means the call is answered
// without asking anything.
struct Case {
    flrig::MethodCall call;
    std::vector<std::string> asks;
    std::string gives;
};

TEST(FlrigMethods, ReadsAndWritesAsControlPortLines) {
    // The values show the conversions: RTTY comes back as FSK with sideband L, and 7074000.4 is
    // sent as 7074000. A frequency may arrive as a double, an integer or text. Turning split on
    // first asks v, gets VFOA and so sends "S 1 VFOB"; turning it off needs no question. The set
    // methods give an empty string.
    const Case cases[] = {
        {callOf("rig.get_vfo"), {"f"}, "14074000"},
        {callOf("rig.get_vfoB"), {"f VFOB"}, "14195000"},
        {callOf("rig.get_AB"), {"v"}, "A"},
        {callOf("rig.get_mode"), {"m"}, "FSK"},
        // The radio reports the mode of the VFO in use alone.
        {callOf("rig.get_modeA"), {"m"}, "FSK"},
        {callOf("rig.get_modeB"), {"m"}, "FSK"},
        {callOf("rig.get_sideband"), {"m"}, "L"},
        {callOf("rig.get_ptt"), {"t"}, "i4:0"},
        {callOf("rig.get_split"), {"s"}, "i4:1"},
        {callOf("rig.get_xcvr"), {"\\dump_caps"}, "TS-440S"},
        {callOf("rig.get_info"),
         {"\\dump_caps", "v", "f", "m", "t"},
         "R:TS-440S\nT:R\nFA:14074000\nM:FSK\nL:500\nU:\n"},
        {callOf("rig.get_smeter"), {}, "i4:0"},
        {callOf("main.get_version"), {}, std::string(flrig::servedVersion)},
        {callOf("rig.set_vfo", {flrig::Value{7074000.4}}), {"F 7074000"}, ""},
        {callOf("rig.set_frequency", {flrig::Value{std::int32_t{7074000}}}), {"F 7074000"}, ""},
        {callOf("rig.set_vfoB", {flrig::Value{"7074000"}}), {"F VFOB 7074000"}, ""},
        {callOf("rig.set_mode", {flrig::Value{"USB"}}), {"M USB 0"}, ""},
        {callOf("rig.set_modeB", {flrig::Value{"LSB"}}), {"M VFOB LSB 0"}, ""},
        // In VFO mode, so that V switches the radio at once.
        {callOf("rig.set_AB", {flrig::Value{"B"}}), {"\\set_vfo_opt 1", "V VFOB"}, ""},
        {callOf("rig.set_ptt", {flrig::Value{std::int32_t{1}}}), {"T 1"}, ""},
        {callOf("rig.set_ptt", {flrig::Value{false}}), {"T 0"}, ""},
        // The radio's split transmits on the VFO not in use.
        {callOf("rig.set_split", {flrig::Value{std::int32_t{1}}}), {"v", "S 1 VFOB"}, ""},
        {callOf("rig.set_split", {flrig::Value{std::int32_t{0}}}), {"S 0 VFOA"}, ""},
    };
    for (const Case& c : cases) {
        const CallRun done = run(c.call, station);
        EXPECT_EQ(done.asked, c.asks) << c.call.name;
        EXPECT_EQ(text(done.result), c.gives) << c.call.name;
    }
}

TEST(FlrigMethods, ListsTheModesAndBandwidthAsTheRadioHasThem) {
    const auto modes = std::get<flrig::Value>(run(callOf("rig.get_modes"), station).result);
    // names refers into the array that modes owns, so modes must be kept as a variable; the result
    // of run is gone by this line.
    const auto& names = *std::get<std::shared_ptr<flrig::Array>>(modes.data);
    ASSERT_EQ(names.size(), 6U);
    EXPECT_EQ(std::get<std::string>(names[0].data), "LSB");
    EXPECT_EQ(std::get<std::string>(names[5].data), "FSK");
    // The second line of the answer to m, 500, becomes the first entry of the pair, and the other
    // entry stays empty.
    const auto bw = std::get<flrig::Value>(run(callOf("rig.get_bw"), station).result);
    const auto& pair = *std::get<std::shared_ptr<flrig::Array>>(bw.data);
    ASSERT_EQ(pair.size(), 2U);
    EXPECT_EQ(std::get<std::string>(pair[0].data), "500");
    EXPECT_EQ(std::get<std::string>(pair[1].data), "");
}

// An empty answers map also checks that nothing is asked, since run fails on a line it can't find.
// The text in says need only be a part of the fault's message.
struct Faulted {
    flrig::MethodCall call;
    std::map<std::string, std::string> answers;
    int code;
    std::string_view says;
};

TEST(FlrigMethods, FaultsSayWhy) {
    // A negative RPRT code is passed on as the fault's code, so "RPRT -19" gives -19. MEM is a
    // normal answer to v but names neither VFO, so the methods that need one fault with -11. Bad
    // or absent parameters are refused before any line is asked.
    const Faulted cases[] = {
        {callOf("rig.set_ptt", {flrig::Value{std::int32_t{1}}}), {{"T 1", "RPRT -19\n"}}, -19, "--read-only"},
        {callOf("rig.get_vfo"), {{"f", "RPRT -5\n"}}, -5, "did not answer"},
        {callOf("rig.set_ptt", {flrig::Value{std::int32_t{0}}}), {{"T 0", "RPRT -9\n"}}, -9, "transmitter"},
        {callOf("rig.get_modeB"), {{"m", "RPRT -5\n"}}, -5, "did not answer"},
        {callOf("rig.get_AB"), {{"v", "MEM\n"}}, -11, "memory channel"},
        {callOf("rig.set_split", {flrig::Value{std::int32_t{1}}}), {{"v", "MEM\n"}}, -11, "memory channel"},
        {callOf("rig.set_mode", {flrig::Value{"RTTY"}}), {}, flrig::invalidParams, "rig.get_modes"},
        {callOf("rig.set_vfo"), {}, flrig::invalidParams, "hertz"},
        {callOf("rig.set_vfo", {flrig::Value{"7 MHz"}}), {}, flrig::invalidParams, "hertz"},
        {callOf("rig.set_ptt", {flrig::Value{std::int32_t{2}}}), {}, flrig::invalidParams, "1 (transmit)"},
        {callOf("rig.set_AB", {flrig::Value{"M"}}), {}, flrig::invalidParams, "\"A\""},
        {callOf("rig.set_bw", {flrig::Value{std::int32_t{3}}}), {}, -11, "no bandwidth is set over CAT"},
        {callOf("rig.cat_string", {flrig::Value{"TX;"}}), {}, -11, "raw CAT"},
        // Hamlib's FLRig backend takes "unknown" for a method not served.
        {callOf("rig.tune"), {}, flrig::unknownMethod, "unknown method: rig.tune"},
    };
    for (const Faulted& c : cases) {
        const CallRun done = run(c.call, c.answers);
        const auto* fault = std::get_if<flrig::Fault>(&done.result);
        ASSERT_NE(fault, nullptr) << c.call.name;
        EXPECT_EQ(fault->code, c.code) << c.call.name << ": " << fault->text;
        EXPECT_NE(fault->text.find(c.says), std::string::npos) << c.call.name << ": " << fault->text;
        // No raw bytes: a raw command's text is never asked.
        for (const std::string& line : done.asked) EXPECT_EQ(line.find(';'), std::string::npos);
    }
}

TEST(FlrigMethods, OnlyUnservedMethodsSayUnknown) {
    // Hamlib treats a fault mentioning "unknown" as a method not there.
    for (const std::string_view name : flrig::methodNames()) {
        // No parameters and no replies are given, so this is the first turn of each served method.
        // It may ask a line, give a value or complain about its parameters, but a complaint must
        // not contain the word "unknown".
        const flrig::Step first = flrig::step(callOf(std::string(name)), {});
        if (const auto* fault = std::get_if<flrig::Fault>(&first)) {
            EXPECT_EQ(fault->text.find("unknown"), std::string::npos) << name;
        }
    }
}

TEST(FlrigReply, ReadsValuesAndCodes) {
    // An RPRT line carries a code and no values; other text is split at its line ends into values,
    // with code 0.
    EXPECT_EQ(flrig::replyOf("RPRT -19\n").code, -19);
    EXPECT_TRUE(flrig::replyOf("RPRT 0\n").values.empty());
    const auto reply = flrig::replyOf("USB\n2400\n");
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.values, (std::vector<std::string>{"USB", "2400"}));
}

}  // namespace

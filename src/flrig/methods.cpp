// SPDX-License-Identifier: GPL-3.0-or-later
// The method table and each method's steps.
#include "flrig/methods.h"

#include <array>
#include <cmath>
#include <optional>

namespace flrig {
namespace {

// flrig's name for each mode beside the control port's (Hamlib's).
struct ModeName {
    std::string_view flrig;
    std::string_view control;
    char sideband;
};
constexpr std::array<ModeName, 6> modes{{
    {"LSB", "LSB", 'L'},
    {"USB", "USB", 'U'},
    {"CW", "CW", 'U'},
    {"FM", "FM", 'U'},
    {"AM", "AM", 'U'},
    {"FSK", "RTTY", 'L'},
}};

const ModeName* modeOfControl(std::string_view name) {
    for (const ModeName& mode : modes) {
        if (mode.control == name) return &mode;
    }
    return nullptr;
}

const ModeName* modeOfFlrig(std::string_view name) {
    for (const ModeName& mode : modes) {
        if (mode.flrig == name) return &mode;
    }
    return nullptr;
}

Fault faultOf(int code) {
    switch (code) {
    case -1: return {code, "the value is out of this radio's range"};
    case -4: return {code, "not implemented"};
    case -5: return {code, "the radio did not answer"};
    case -9:
        return {code,
                "refused: the radio did not take it, another client holds the transmitter, or this client's key-down "
                "outlasted --tx-limit"};
    case -11: return {code, "not available on this radio"};
    case -19: return {code, "this client may only read (--read-only)"};
    default: return {code, "the control port answered RPRT " + std::to_string(code)};
    }
}

const Fault incomplete{-5, "the radio's answer was incomplete"};
const Value done{std::string{}};

// Walks the replies of the lines a method asks, in order.
class Script {
public:
    explicit Script(const std::vector<Reply>& replies) : replies_(replies) {}
    // The reply to `line` once it has come; nothing while it must be asked
    // first or when it failed (then pending() is the step to take).
    const Reply* ask(std::string line) {
        if (next_ < replies_.size()) {
            const Reply& reply = replies_[next_++];
            if (reply.code == 0) return &reply;
            pending_ = faultOf(reply.code);
            return nullptr;
        }
        pending_ = Ask{std::move(line)};
        return nullptr;
    }
    Step pending() const { return pending_; }

private:
    const std::vector<Reply>& replies_;
    std::size_t next_ = 0;
    Step pending_ = Fault{};
};

const std::string* value(const Reply& reply, std::size_t index) {
    return index < reply.values.size() ? &reply.values[index] : nullptr;
}

using Method = Step (*)(const MethodCall&, Script&);

struct Row {
    std::string_view name;
    Method method;
};

// The first parameter as a whole number (hertz, a flag): i4, double,
// boolean or a string of digits, as clients send them variously.
std::optional<long long> wholeParam(const MethodCall& call) {
    if (call.params.empty()) return std::nullopt;
    const Value::Data& data = call.params[0].data;
    if (const auto* number = std::get_if<std::int32_t>(&data)) return *number;
    if (const auto* flag = std::get_if<bool>(&data)) return *flag ? 1 : 0;
    if (const auto* real = std::get_if<double>(&data)) {
        if (std::fabs(*real) > 1e12) return std::nullopt;
        return std::llround(*real);
    }
    if (const auto* text = std::get_if<std::string>(&data)) {
        if (text->empty() || text->size() > 15) return std::nullopt;
        long long parsed = 0;
        for (const char c : *text) {
            if (c < '0' || c > '9') return std::nullopt;
            parsed = parsed * 10 + (c - '0');
        }
        return parsed;
    }
    return std::nullopt;
}

const std::string* textParam(const MethodCall& call) {
    if (call.params.empty()) return nullptr;
    return std::get_if<std::string>(&call.params[0].data);
}

Fault badParams(const MethodCall& call, std::string_view takes) {
    return {invalidParams, call.name + " takes " + std::string(takes)};
}

// --- reads

Step frequencyOf(Script& script, std::string line) {
    const Reply* reply = script.ask(std::move(line));
    if (!reply) return script.pending();
    const std::string* hertz = value(*reply, 0);
    if (!hertz) return incomplete;
    return Value{*hertz};
}

Step getVfo(const MethodCall&, Script& script) { return frequencyOf(script, "f"); }
Step getVfoA(const MethodCall&, Script& script) { return frequencyOf(script, "f VFOA"); }
Step getVfoB(const MethodCall&, Script& script) { return frequencyOf(script, "f VFOB"); }

// The VFO in use as flrig names it ("A", "B"), or a fault on a memory channel.
Step vfoLetter(Script& script, char& letter) {
    const Reply* reply = script.ask("v");
    if (!reply) return script.pending();
    const std::string* vfo = value(*reply, 0);
    if (!vfo) return incomplete;
    if (*vfo == "VFOA") {
        letter = 'A';
    } else if (*vfo == "VFOB") {
        letter = 'B';
    } else {
        return Fault{-11, "the radio is on a memory channel, not on VFO A or B"};
    }
    return done;
}

Step getAB(const MethodCall&, Script& script) {
    char letter = 0;
    Step step = vfoLetter(script, letter);
    if (letter == 0) return step;
    return Value{std::string(1, letter)};
}

// The mode of the VFO in use, and its filter's passband. The radio reports
// that mode alone, so VFO A's and B's are read as it, as the control port's
// x reads the transmit VFO's: a fault there would fail Hamlib's split
// (its FLRig backend reads VFO B's mode to set a split's).
const ModeName* modeOf(Script& script, Step& failed, std::string* passband = nullptr) {
    const Reply* reply = script.ask("m");
    if (!reply) {
        failed = script.pending();
        return nullptr;
    }
    const std::string* name = value(*reply, 0);
    const ModeName* mode = name ? modeOfControl(*name) : nullptr;
    if (!mode) {
        failed = incomplete;
        return nullptr;
    }
    if (passband) {
        const std::string* width = value(*reply, 1);
        *passband = width ? *width : "";
    }
    return mode;
}

Step getMode(const MethodCall&, Script& script) {
    Step failed = incomplete;
    const ModeName* mode = modeOf(script, failed);
    if (!mode) return failed;
    return Value{std::string(mode->flrig)};
}

Step getSideband(const MethodCall&, Script& script) {
    Step failed = incomplete;
    const ModeName* mode = modeOf(script, failed);
    if (!mode) return failed;
    return Value{std::string(1, mode->sideband)};
}

// The passband of the filter the radio uses in its mode: fitted filters are
// chosen by the mode, not over CAT. Upper and lower edge as flrig pairs them,
// the second empty.
Step getBw(const MethodCall&, Script& script) {
    Step failed = incomplete;
    std::string passband;
    if (!modeOf(script, failed, &passband)) return failed;
    return Value{Array{Value{passband}, Value{std::string{}}}};
}

Step getBws(const MethodCall&, Script& script) {
    Step failed = incomplete;
    std::string passband;
    if (!modeOf(script, failed, &passband)) return failed;
    return Value{Array{Value{Array{Value{"Bandwidth"}, Value{passband}}}}};
}

Step getModes(const MethodCall&, Script&) {
    Array names;
    for (const ModeName& mode : modes) names.emplace_back(std::string(mode.flrig));
    return Value{std::move(names)};
}

Step flagOf(Script& script, std::string line) {
    const Reply* reply = script.ask(std::move(line));
    if (!reply) return script.pending();
    const std::string* flag = value(*reply, 0);
    if (!flag || (*flag != "0" && *flag != "1")) return incomplete;
    return Value{static_cast<std::int32_t>(*flag == "1" ? 1 : 0)};
}

Step getPtt(const MethodCall&, Script& script) { return flagOf(script, "t"); }
Step getSplit(const MethodCall&, Script& script) { return flagOf(script, "s"); }

// The radio's name, as the control port's capabilities give it.
Step xcvrName(Script& script, std::string& name) {
    const Reply* reply = script.ask("\\dump_caps");
    if (!reply) return script.pending();
    constexpr std::string_view label = "Model name:\t";
    for (const std::string& line : reply->values) {
        if (!line.starts_with(label)) continue;
        name = line.substr(label.size(), line.find(" (") - label.size());
        return done;
    }
    return incomplete;
}

Step getXcvr(const MethodCall&, Script& script) {
    std::string name;
    Step step = xcvrName(script, name);
    if (name.empty()) return step;
    return Value{name};
}

// flrig's summary: R: the radio, T: X keyed or R receiving, FA:/FB: the
// frequency, M: the mode, L: and U: the passband's edges.
Step getInfo(const MethodCall&, Script& script) {
    std::string name;
    Step step = xcvrName(script, name);
    if (name.empty()) return step;
    char letter = 0;
    step = vfoLetter(script, letter);
    if (letter == 0) return step;
    const Reply* frequency = script.ask("f");
    if (!frequency) return script.pending();
    std::string passband;
    Step failed = incomplete;
    const ModeName* mode = modeOf(script, failed, &passband);
    if (!mode) return failed;
    const Reply* ptt = script.ask("t");
    if (!ptt) return script.pending();
    const std::string* hertz = value(*frequency, 0);
    const std::string* keyed = value(*ptt, 0);
    if (!hertz || !keyed) return incomplete;
    return Value{"R:" + name + "\nT:" + (*keyed == "1" ? "X" : "R") + "\nF" + letter + ":" + *hertz +
                 "\nM:" + std::string(mode->flrig) + "\nL:" + passband + "\nU:\n"};
}

// Meters the radio does not give over CAT: 0, as flrig answers for a radio without them.
Step noMeter(const MethodCall&, Script&) { return Value{std::int32_t{0}}; }

Step getVersion(const MethodCall&, Script&) { return Value{std::string(servedVersion)}; }

Step listMethods(const MethodCall&, Script&) {
    Array names;
    for (const std::string_view name : methodNames()) names.emplace_back(std::string(name));
    return Value{std::move(names)};
}

// --- writes

Step plainWrite(Script& script, std::string line) {
    if (!script.ask(std::move(line))) return script.pending();
    return done;
}

template <char Vfo>
Step setFrequency(const MethodCall& call, Script& script) {
    const auto hertz = wholeParam(call);
    if (!hertz || *hertz < 0) return badParams(call, "a frequency in hertz");
    const std::string target = Vfo == 0 ? "" : std::string("VFO") + Vfo + " ";
    return plainWrite(script, "F " + target + std::to_string(*hertz));
}

template <char Vfo>
Step setMode(const MethodCall& call, Script& script) {
    const std::string* name = textParam(call);
    const ModeName* mode = name ? modeOfFlrig(*name) : nullptr;
    if (!mode) return badParams(call, "one of the modes rig.get_modes lists");
    const std::string target = Vfo == 0 ? "" : std::string("VFO") + Vfo + " ";
    // 0: the passband stays as the mode's filter gives it.
    return plainWrite(script, "M " + target + std::string(mode->control) + " 0");
}

Step setAB(const MethodCall& call, Script& script) {
    const std::string* name = textParam(call);
    if (!name || (*name != "A" && *name != "B")) return badParams(call, "\"A\" or \"B\"");
    // An flrig client switches the radio itself: in VFO mode, V switches at
    // once rather than leaving a choice for later reads.
    if (!script.ask("\\set_vfo_opt 1")) return script.pending();
    return plainWrite(script, "V VFO" + *name);
}

Step setPtt(const MethodCall& call, Script& script) {
    const auto on = wholeParam(call);
    if (!on || (*on != 0 && *on != 1)) return badParams(call, "1 (transmit) or 0 (receive)");
    return plainWrite(script, *on == 1 ? "T 1" : "T 0");
}

// The radio's split always transmits on the VFO not in use.
Step setSplit(const MethodCall& call, Script& script) {
    const auto on = wholeParam(call);
    if (!on || (*on != 0 && *on != 1)) return badParams(call, "1 (split) or 0");
    if (*on == 0) return plainWrite(script, "S 0 VFOA");
    char letter = 0;
    Step step = vfoLetter(script, letter);
    if (letter == 0) return step;
    return plainWrite(script, letter == 'A' ? "S 1 VFOB" : "S 1 VFOA");
}

Step noBandwidth(const MethodCall&, Script&) {
    return Fault{-11, "the radio's filters follow its mode and its own switches: no bandwidth is set over CAT"};
}

Step noRawCommands(const MethodCall&, Script&) { return Fault{-11, "raw CAT commands are not passed to the radio"}; }

constexpr std::array<Row, 48> table{{
    {"main.get_version", getVersion},
    {"system.listMethods", listMethods},
    {"rig.get_xcvr", getXcvr},
    {"rig.get_info", getInfo},
    {"rig.get_vfo", getVfo},
    {"rig.get_vfoA", getVfoA},
    {"rig.get_vfoB", getVfoB},
    {"rig.get_AB", getAB},
    {"rig.get_mode", getMode},
    {"rig.get_modeA", getMode},
    {"rig.get_modeB", getMode},
    {"rig.get_modes", getModes},
    {"rig.get_sideband", getSideband},
    {"rig.get_bw", getBw},
    {"rig.get_bwA", getBw},
    {"rig.get_bwB", getBw},
    {"rig.get_bws", getBws},
    {"rig.get_ptt", getPtt},
    {"rig.get_split", getSplit},
    {"rig.get_smeter", noMeter},
    {"rig.get_pwrmeter", noMeter},
    {"rig.get_swrmeter", noMeter},
    {"rig.get_SWR", noMeter},
    {"rig.get_notch", noMeter},
    {"main.set_frequency", setFrequency<0>},
    {"rig.set_frequency", setFrequency<0>},
    {"rig.set_vfo", setFrequency<0>},
    {"rig.set_vfoA", setFrequency<'A'>},
    {"rig.set_vfoB", setFrequency<'B'>},
    {"rig.set_verify_vfoA", setFrequency<'A'>},
    {"rig.set_verify_vfoB", setFrequency<'B'>},
    {"rig.set_mode", setMode<0>},
    {"rig.set_modeA", setMode<'A'>},
    {"rig.set_modeB", setMode<'B'>},
    {"rig.set_AB", setAB},
    {"rig.set_ptt", setPtt},
    {"rig.set_ptt_fast", setPtt},
    {"rig.set_verify_ptt", setPtt},
    {"rig.set_split", setSplit},
    {"rig.set_bw", noBandwidth},
    {"rig.set_bwA", noBandwidth},
    {"rig.set_bwB", noBandwidth},
    {"rig.set_BW", noBandwidth},
    {"rig.set_bandwidth", noBandwidth},
    {"rig.set_verify_bw", noBandwidth},
    {"rig.cat_string", noRawCommands},
    {"rig.cat_priority", noRawCommands},
    {"rig.set_verify_AB", setAB},
}};

}  // namespace

Reply replyOf(std::string_view answer) {
    Reply reply;
    if (answer.starts_with("RPRT ")) {
        reply.code = std::atoi(std::string(answer.substr(5)).c_str());
        // RPRT 0 after a write: taken, no values.
        return reply;
    }
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        reply.values.emplace_back(answer.substr(0, end));
        if (end == std::string_view::npos) break;
        answer.remove_prefix(end + 1);
    }
    return reply;
}

Step step(const MethodCall& call, const std::vector<Reply>& replies) {
    for (const Row& row : table) {
        if (row.name != call.name) continue;
        Script script(replies);
        return row.method(call, script);
    }
    return Fault{unknownMethod, "unknown method: " + call.name};
}

std::vector<std::string_view> methodNames() {
    std::vector<std::string_view> names;
    names.reserve(table.size());
    for (const Row& row : table) names.push_back(row.name);
    return names;
}

}  // namespace flrig

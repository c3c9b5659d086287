// Requests turned into the radio's commands and the status read back.
#include "rigctld/dispatcher.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "radio/protocol.h"

namespace rigctld {
namespace {

constexpr std::size_t commandLetters = 2;
constexpr int setDigits = 8;

// A passband for each mode, as the radio's fitted filters give it.
struct ModeFilter {
    Mode mode;
    int hertz;
};
constexpr std::array<ModeFilter, 6> filters{{
    {Mode::lsb, 2400},
    {Mode::usb, 2400},
    {Mode::cw, 500},
    {Mode::fm, 12000},
    {Mode::am, 6000},
    {Mode::fsk, 500},
}};

int passbandOf(Mode mode) {
    for (const ModeFilter& filter : filters) {
        if (filter.mode == mode) return filter.hertz;
    }
    return 0;
}

std::string eightDigits(std::int64_t hertz) {
    std::string digits = std::to_string(hertz);
    return std::string(static_cast<std::size_t>(setDigits) - std::min<std::size_t>(digits.size(), setDigits), '0') +
           digits;
}

std::string_view vfoOfSelection(radio::Selection selection) {
    switch (selection) {
    case radio::Selection::vfoB: return vfoName(Vfo::b);
    case radio::Selection::memory: return vfoName(Vfo::memory);
    case radio::Selection::vfoA: break;
    }
    return vfoName(Vfo::a);
}

std::optional<radio::Selection> selectionOfVfo(Vfo vfo) {
    switch (vfo) {
    case Vfo::a: return radio::Selection::vfoA;
    case Vfo::b: return radio::Selection::vfoB;
    case Vfo::memory: return radio::Selection::memory;
    case Vfo::current: break;
    }
    return std::nullopt;
}

// The VFO letter of the F command.
std::string_view letterOf(radio::Selection vfo) { return vfo == radio::Selection::vfoB ? "B" : "A"; }

// The answer's layout in the plain and the extended forms.
struct Labelled {
    std::string_view label;
    std::string value;
};

std::string report(Rprt code) { return "RPRT " + std::to_string(static_cast<int>(code)); }

Answer values(const Request& request, const std::vector<Labelled>& fields) {
    std::string text;
    if (!request.form.extended) {
        for (const Labelled& field : fields) text += field.value + "\n";
        return {text};
    }
    const char separator = request.form.separator;
    text = std::string(longName(request.verb)) + ":" + separator;
    for (const Labelled& field : fields) text += std::string(field.label) + ": " + field.value + separator;
    return {text + report(Rprt::ok) + "\n"};
}

Answer done(const Request& request, Rprt code) {
    if (!request.form.extended) return {report(code) + "\n"};
    std::string head = std::string(longName(request.verb)) + ":";
    if (!request.echo.empty()) head += " " + request.echo;
    return {head + request.form.separator + report(code) + "\n"};
}

// A block of lines: as it is in the plain form; in the extended form under
// the command's name, its lines ended by the separator, then the code.
Answer block(const Request& request, std::string lines) {
    if (!request.form.extended) return {std::move(lines)};
    const char separator = request.form.separator;
    if (separator != '\n') std::replace(lines.begin(), lines.end(), '\n', separator);
    return {std::string(longName(request.verb)) + ":" + separator + lines + report(Rprt::ok) + "\n"};
}

Rprt codeOf(Confirmed confirmed) {
    switch (confirmed) {
    case Confirmed::refused: return Rprt::rejected;
    case Confirmed::unanswered: return Rprt::timeout;
    case Confirmed::taken: break;
    }
    return Rprt::ok;
}

using Outcome = std::optional<Answer>;
constexpr std::nullopt_t later = std::nullopt;

// The status from the model, else from a query of this turn. `waiting`
// while no turn is free; an empty status when the radio did not answer.
struct StatusReading {
    bool waiting = false;
    std::optional<radio::StatusView> status;
};

StatusReading readStatus(RadioAccess& radio) {
    if (auto known = radio.knownStatus()) return {false, std::move(known)};
    if (!radio.free()) return {true, std::nullopt};
    return {false, radio::StatusView::decode(radio.exchange(radio::command::status))};
}

struct HertzReading {
    bool waiting = false;
    std::optional<std::int64_t> hertz;
};

HertzReading readVfo(RadioAccess& radio, radio::Selection vfo) {
    if (auto known = radio.knownVfo(vfo)) return {false, known};
    if (!radio.free()) return {true, std::nullopt};
    const std::string_view query = vfo == radio::Selection::vfoB ? radio::command::vfoB : radio::command::vfoA;
    return {false, radio::vfoHertz(radio.exchange(query), query.substr(0, commandLetters))};
}

Outcome frequencyRead(const Request& request, RadioAccess& radio) {
    const auto target = selectionOfVfo(request.target);
    if (target && *target != radio::Selection::memory) {
        const HertzReading reading = readVfo(radio, *target);
        if (reading.waiting) return later;
        if (!reading.hertz) return done(request, Rprt::timeout);
        return values(request, {{"Frequency", std::to_string(*reading.hertz)}});
    }
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status) return done(request, Rprt::timeout);
    if (target && reading.status->selection != *target) return done(request, Rprt::notAvailable);
    return values(request, {{"Frequency", std::to_string(reading.status->hertz)}});
}

Outcome splitFrequencyRead(const Request& request, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    const HertzReading reading = readVfo(radio, radio::Selection::vfoB);
    if (reading.waiting) return later;
    if (!reading.hertz) return done(request, Rprt::timeout);
    return values(request, {{"TX Frequency", std::to_string(*reading.hertz)}});
}

// The VFO a split transmits on: always the other one.
radio::Selection transmitVfo(const radio::StatusView& status) {
    return status.selection == radio::Selection::vfoB ? radio::Selection::vfoA : radio::Selection::vfoB;
}

Outcome statusRead(const Request& request, RadioAccess& radio) {
    if (radio.receiverOnly() && request.verb == Verb::getSplitMode) return done(request, Rprt::notAvailable);
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status) return done(request, Rprt::timeout);
    const radio::StatusView& status = *reading.status;
    switch (request.verb) {
    case Verb::getMode:
    case Verb::getSplitMode: {
        // The radio reports one mode: the one of the VFO in use.
        const auto mode = modeOfDigit(status.modeDigit);
        if (!mode) return done(request, Rprt::timeout);
        const bool tx = request.verb == Verb::getSplitMode;
        return values(request, {{tx ? "TX Mode" : "Mode", std::string(modeName(*mode))},
                                {tx ? "TX Passband" : "Passband", std::to_string(passbandOf(*mode))}});
    }
    case Verb::getVfo: return values(request, {{"VFO", std::string(vfoOfSelection(status.selection))}});
    case Verb::getSplitVfo: {
        // A receiver has no split to speak of.
        const bool split = status.split && !radio.receiverOnly();
        const std::string_view txVfo = split ? vfoOfSelection(transmitVfo(status)) : vfoOfSelection(status.selection);
        return values(request, {{"Split", split ? "1" : "0"}, {"TX VFO", std::string(txVfo)}});
    }
    case Verb::getPtt: return values(request, {{"PTT", status.transmitting && !radio.receiverOnly() ? "1" : "0"}});
    default: return done(request, Rprt::notImplemented);
    }
}

Outcome setFrequency(const Request& request, RadioAccess& radio) {
    auto vfo = selectionOfVfo(request.target);
    if (!vfo) {
        // The VFO in use, from the status.
        const StatusReading reading = readStatus(radio);
        if (reading.waiting) return later;
        if (!reading.status) return done(request, Rprt::timeout);
        vfo = reading.status->selection;
    }
    if (*vfo == radio::Selection::memory) return done(request, Rprt::rejected);
    const Confirmed confirmed = radio.write(radio::command::setFrequency(letterOf(*vfo), eightDigits(request.hertz)));
    if (confirmed == Confirmed::taken) radio.model().frequencySet(*vfo, request.hertz);
    return done(request, codeOf(confirmed));
}

// Runs writes in order until one is not taken.
Confirmed writeAll(RadioAccess& radio, std::initializer_list<std::string_view> commands) {
    for (const std::string_view command : commands) {
        const Confirmed confirmed = radio.write(command);
        if (confirmed != Confirmed::taken) return confirmed;
    }
    return Confirmed::taken;
}

// The mode of the VFO not in use: select it, set the mode, return to what was in use.
Outcome setOtherMode(const Request& request, RadioAccess& radio, radio::Selection other) {
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status) return done(request, Rprt::timeout);
    const std::string setMode = radio::command::setMode(std::string(1, modeDigit(request.mode)));
    if (reading.status->selection != other) {
        // Known from a fresh status: nothing to switch for.
        if (radio.knownMode(other) == modeDigit(request.mode)) return done(request, Rprt::ok);
        // The radio would transmit on the other VFO for the switch's length.
        if (radio.transmitting()) return done(request, Rprt::rejected);
    }
    if (reading.status->selection == other) {
        const Confirmed confirmed = radio.write(setMode);
        if (confirmed == Confirmed::taken) radio.model().modeSet(modeDigit(request.mode));
        return done(request, codeOf(confirmed));
    }
    const Confirmed confirmed =
        writeAll(radio, {radio::command::select(other), setMode, radio::command::select(reading.status->selection)});
    // The status now shows the mode of the VFO in use, unchanged.
    if (confirmed != Confirmed::taken) radio.model().forget();
    return done(request, codeOf(confirmed));
}

Outcome setMode(const Request& request, RadioAccess& radio) {
    const auto target = selectionOfVfo(request.target);
    if (target == radio::Selection::vfoA || target == radio::Selection::vfoB) {
        return setOtherMode(request, radio, *target);
    }
    const Confirmed confirmed = radio.write(radio::command::setMode(std::string(1, modeDigit(request.mode))));
    if (confirmed == Confirmed::taken) radio.model().modeSet(modeDigit(request.mode));
    return done(request, codeOf(confirmed));
}

Outcome setSplit(const Request& request, RadioAccess& radio) {
    if (!request.on) {
        const Confirmed confirmed = radio.write(radio::command::splitOff);
        if (confirmed == Confirmed::taken) radio.model().splitSet(false);
        return done(request, codeOf(confirmed));
    }
    // The radio's split always transmits on the other VFO: a split that
    // would transmit on the VFO in use cannot be set.
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status) return done(request, Rprt::timeout);
    const auto asked = selectionOfVfo(request.vfo);
    if (!asked || *asked != transmitVfo(*reading.status)) return done(request, Rprt::rejected);
    const Confirmed confirmed = radio.write(radio::command::splitOn);
    if (confirmed == Confirmed::taken) radio.model().splitSet(true);
    return done(request, codeOf(confirmed));
}

Outcome setPtt(const Request& request, Session& session, RadioAccess& radio) {
    if (session.keyLost) {
        session.keyLost = false;
        return done(request, Rprt::rejected);
    }
    if (request.on) {
        // The claim comes before the first byte of TX;: whatever ends the
        // program or the client from here puts the radio back on receive.
        const bool claimedNow = !session.keyed;
        if (claimedNow) session.keyed.emplace(radio);
        const Confirmed confirmed = radio.write(radio::command::transmit);
        if (confirmed == Confirmed::taken) radio.model().transmitSet(true);
        // Refused: the radio did not key, but the TX; went out, so the claim
        // ends with an RX; all the same. Unanswered: it may have keyed; the
        // client owns the carrier until its T 0, its going or the limit.
        if (confirmed == Confirmed::refused && claimedNow) session.keyed.reset();
        return done(request, codeOf(confirmed));
    }
    if (session.keyed) {
        session.keyed->giveBack();
        session.keyed.reset();
        session.keyedSince.reset();
        // Another client still holds the transmitter: it stays keyed for them.
        if (radio.claims() > 0) return done(request, Rprt::ok);
    } else if (radio.claims() > 0) {
        // The transmitter belongs to the clients that keyed it.
        return done(request, Rprt::rejected);
    }
    const Confirmed confirmed = radio.write(radio::command::receive);
    if (confirmed == Confirmed::taken) radio.model().transmitSet(false);
    return done(request, codeOf(confirmed));
}

bool isTransmitRequest(Verb verb) {
    return verb == Verb::setPtt || verb == Verb::setSplitVfo || verb == Verb::setSplitFreq ||
           verb == Verb::setSplitMode;
}

Outcome write(const Request& request, Session& session, RadioAccess& radio) {
    if (radio.receiverOnly() && isTransmitRequest(request.verb)) return done(request, Rprt::notAvailable);
    if (!radio.free()) return later;
    switch (request.verb) {
    case Verb::setFreq: return setFrequency(request, radio);
    case Verb::setSplitFreq: {
        const Confirmed confirmed = radio.write(radio::command::setFrequency("B", eightDigits(request.hertz)));
        if (confirmed == Confirmed::taken) radio.model().frequencySet(radio::Selection::vfoB, request.hertz);
        return done(request, codeOf(confirmed));
    }
    case Verb::setMode: return setMode(request, radio);
    case Verb::setSplitMode: return setOtherMode(request, radio, radio::Selection::vfoB);
    case Verb::setVfo: {
        const auto selection = selectionOfVfo(request.vfo);
        if (!selection) return done(request, Rprt::ok);
        if (const auto status = radio.knownStatus(); status && status->selection == *selection) {
            return done(request, Rprt::ok);
        }
        // Switching while the carrier is up would move it.
        if (radio.transmitting()) return done(request, Rprt::rejected);
        const Confirmed confirmed = radio.write(radio::command::select(*selection));
        if (confirmed == Confirmed::taken) radio.model().selected(*selection);
        return done(request, codeOf(confirmed));
    }
    case Verb::setSplitVfo: return setSplit(request, radio);
    case Verb::setPtt: return setPtt(request, session, radio);
    default: return done(request, Rprt::notImplemented);
    }
}

std::string dumpCaps(bool receiverOnly) {
    // A receiver: the same, but nothing that transmits.
    const std::string transmits = receiverOnly ? "N" : "Y";
    return "Caps dump for model: 2\n"
           "Model name:\t" +
           std::string(receiverOnly ? "R-5000" : "TS-440S") +
           " (through ts440ctl)\n"
           "Mfg name:\tKenwood\n"
           "Rig type:\t" +
           std::string(receiverOnly ? "Receiver" : "Transceiver") +
           "\n"
           "PTT type:\t" +
           std::string(receiverOnly ? "None" : "Rig capable") +
           "\n"
           "Mode list:\tAM CW USB LSB RTTY FM\n"
           "Receive range:\t" +
           std::to_string(radio::lowestHertz) + " - " + std::to_string(radio::highestHertz) +
           " Hz\n"
           "Tuning steps:\t10 Hz\n"
           "Can set Frequency:\tY\nCan get Frequency:\tY\n"
           "Can set Mode:\tY\nCan get Mode:\tY\n"
           "Can set VFO:\tY\nCan get VFO:\tY\n"
           "Can set PTT:\t" +
           transmits + "\nCan get PTT:\t" + transmits + "\nCan set Split VFO:\t" + transmits +
           "\nCan get Split VFO:\t" + transmits + "\n";
}

// Requests that need the radio's answer or reach it.
bool needsRadio(Verb verb) {
    switch (verb) {
    case Verb::quit:
    case Verb::checkVfo:
    case Verb::dumpState:
    case Verb::getPowerStat:
    case Verb::dumpCaps:
    case Verb::getLockMode: return false;
    default: return true;
    }
}

// Requests that change the radio's settings or key it.
bool changesTheRadio(Verb verb) {
    switch (verb) {
    case Verb::setFreq:
    case Verb::setMode:
    case Verb::setVfo:
    case Verb::setSplitVfo:
    case Verb::setSplitFreq:
    case Verb::setSplitMode:
    case Verb::setPtt: return true;
    case Verb::getFreq:
    case Verb::getMode:
    case Verb::getVfo:
    case Verb::getSplitVfo:
    case Verb::getSplitFreq:
    case Verb::getSplitMode:
    case Verb::getPtt:
    case Verb::quit:
    case Verb::checkVfo:
    case Verb::dumpState:
    case Verb::getPowerStat:
    case Verb::dumpCaps:
    case Verb::getLockMode: return false;
    }
    return true;
}

}  // namespace

std::optional<Answer> answer(const Parsed& parsed, Session& session, RadioAccess& radio) {
    if (std::holds_alternative<Blank>(parsed)) return Answer{};
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) return Answer{report(refusal->code) + "\n"};
    const Request& request = std::get<Request>(parsed);
    if (session.readOnly && changesTheRadio(request.verb)) return done(request, Rprt::security);
    if (needsRadio(request.verb) && !radio.ready()) return done(request, Rprt::timeout);
    switch (request.verb) {
    case Verb::getFreq: return frequencyRead(request, radio);
    case Verb::getSplitFreq: return splitFrequencyRead(request, radio);
    case Verb::getMode:
    case Verb::getSplitMode:
    case Verb::getVfo:
    case Verb::getSplitVfo:
    case Verb::getPtt: return statusRead(request, radio);
    case Verb::quit: return Answer{{}, true};
    case Verb::checkVfo:
        // 1: Hamlib names the VFO in every request ("f VFOB"), so a chained
        // rigctld reads VFO B without switching the radio to it.
        return values(request, {{"ChkVFO", "1"}});
    case Verb::dumpState: return block(request, dumpState(radio.receiverOnly()));
    case Verb::getPowerStat: return values(request, {{"Power Status", radio.ready() ? "1" : "0"}});
    case Verb::dumpCaps: return block(request, dumpCaps(radio.receiverOnly()));
    case Verb::getLockMode: return values(request, {{"Locked", "0"}});
    default: return write(request, session, radio);
    }
}

std::string dumpState(bool receiverOnly) {
    // Masks in Hamlib's numbering: modes AM 0x1 CW 0x2 USB 0x4 LSB 0x8
    // RTTY 0x10 FM 0x20; VFO A 0x1, B 0x2, memory 0x10000000.
    std::string state =
        "1\n"  // protocol version
        "2\n"  // model: NET rigctl
        "0\n"  // ITU region
        "100000.000000 30000000.000000 0x3f -1 -1 0x10000003 0x1\n"
        "0 0 0 0 0 0 0\n";
    // Transmit: the amateur bands, 5 W to 100 W (in mW).
    constexpr std::array<std::pair<int, int>, 9> bands{{{1800000, 2000000},
                                                        {3500000, 4000000},
                                                        {7000000, 7300000},
                                                        {10100000, 10150000},
                                                        {14000000, 14350000},
                                                        {18068000, 18168000},
                                                        {21000000, 21450000},
                                                        {24890000, 24990000},
                                                        {28000000, 29700000}}};
    if (!receiverOnly) {
        for (const auto& [low, high] : bands) {
            state += std::to_string(low) + ".000000 " + std::to_string(high) + ".000000 0x3f 5000 100000 0x3 0x1\n";
        }
    }
    state +=
        "0 0 0 0 0 0 0\n"
        "0x3f 10\n"
        "0 0\n"
        "0xc 2400\n0x2 500\n0x10 500\n0x1 6000\n0x20 12000\n"
        "0 0\n"
        "9990\n"                          // RIT
        "9990\n"                          // XIT
        "0\n"                             // IF shift
        "0\n"                             // announcements
        "\n"                              // preamplifiers: none
        "\n"                              // attenuators: none
        "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n"  // functions, levels, parameters: none
        "vfo_ops=0x0\n" +
        std::string(receiverOnly ? "ptt_type=0x0\n" : "ptt_type=0x1\n") +
        // Frequencies may be read and set by VFO without selecting it.
        "targetable_vfo=0x1\n"
        "has_set_vfo=1\n"
        "has_get_vfo=1\n"
        "has_set_freq=1\n"
        "has_get_freq=1\n"
        "has_set_conf=0\n"
        "has_get_conf=0\n"
        "has_power2mW=0\n"
        "has_mW2power=0\n"
        "timeout=1000\n"
        "done\n";
    return state;
}

}  // namespace rigctld

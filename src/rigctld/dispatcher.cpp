// Requests turned into the radio's commands and the status read back.
#include "rigctld/dispatcher.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "radio/protocol.h"

namespace rigctld {
namespace {

namespace txCommand {
constexpr std::string_view transmit = "TX;";
constexpr std::string_view receive = "RX;";
}  // namespace txCommand

constexpr std::size_t commandLetters = 2;
constexpr int frequencyDigits = 11;
constexpr int setDigits = 8;

// Status selection characters.
constexpr char selectedA = '0';
constexpr char selectedB = '1';
constexpr char selectedMemory = '2';
constexpr std::string_view flagOn = "1";

// A passband for each mode, as the radio's fitted filters give it.
struct ModeFilter {
    Mode mode;
    int hertz;
};
constexpr std::array<ModeFilter, 6> filters{{
    {Mode::lsb, 2400}, {Mode::usb, 2400}, {Mode::cw, 500}, {Mode::fm, 12000}, {Mode::am, 6000}, {Mode::fsk, 500},
}};

int passbandOf(Mode mode) {
    for (const ModeFilter& filter : filters) {
        if (filter.mode == mode) return filter.hertz;
    }
    return 0;
}

// The reply of a read: `waiting` while no slot is free; an empty reply when
// the radio did not answer.
struct Reading {
    bool waiting = false;
    std::string reply;
};

Reading read(Radio& radio, std::string_view command) {
    if (auto recent = radio.recentReply(command)) return {false, std::move(*recent)};
    if (!radio.free()) return {true, {}};
    std::string reply = radio.exchange(command);
    if (!radio::replyMatches(reply, command.substr(0, commandLetters))) reply.clear();
    return {false, std::move(reply)};
}

std::optional<std::int64_t> hertzIn(std::string_view reply, int fieldStart) {
    const std::string digits = radio::piece(reply, radio::Field{fieldStart, fieldStart + frequencyDigits - 1});
    std::int64_t value = 0;
    if (digits.size() != static_cast<std::size_t>(frequencyDigits)) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

char charAt(std::string_view reply, int position) {
    const std::string one = radio::piece(reply, position);
    return one.empty() ? '\0' : one.front();
}

std::string eightDigits(std::int64_t hertz) {
    std::string digits = std::to_string(hertz);
    return std::string(static_cast<std::size_t>(setDigits) - std::min<std::size_t>(digits.size(), setDigits), '0') +
           digits;
}

std::string_view selectionVfo(char selection) {
    if (selection == selectedB) return vfoName(Vfo::b);
    if (selection == selectedMemory) return vfoName(Vfo::memory);
    return vfoName(Vfo::a);
}

std::string_view selectCommand(char selection) {
    if (selection == selectedB) return radio::command::selectVfoB;
    if (selection == selectedMemory) return radio::command::selectMemory;
    return radio::command::selectVfoA;
}

// The answer's layout in the plain and the extended forms.
struct Labelled {
    std::string_view label;
    std::string value;
};

std::string report(Status status) { return "RPRT " + std::to_string(static_cast<int>(status)); }

Answer values(const Request& request, const std::vector<Labelled>& fields) {
    std::string text;
    if (!request.form.extended) {
        for (const Labelled& field : fields) text += field.value + "\n";
        return {text};
    }
    const char separator = request.form.separator;
    text = std::string(longName(request.verb)) + ":" + separator;
    for (const Labelled& field : fields) text += std::string(field.label) + ": " + field.value + separator;
    return {text + report(Status::ok) + "\n"};
}

Answer done(const Request& request, Status status) {
    if (!request.form.extended) return {report(status) + "\n"};
    std::string head = std::string(longName(request.verb)) + ":";
    if (!request.echo.empty()) head += " " + request.echo;
    return {head + request.form.separator + report(status) + "\n"};
}

using Outcome = std::optional<Answer>;
constexpr std::nullopt_t later = std::nullopt;

Outcome frequencyRead(const Request& request, Radio& radio, std::string_view command, int field,
                      std::string_view label) {
    const Reading reading = read(radio, command);
    if (reading.waiting) return later;
    const auto hertz = hertzIn(reading.reply, field);
    if (!hertz) return done(request, Status::timeout);
    return values(request, {{label, std::to_string(*hertz)}});
}

Outcome statusRead(const Request& request, Radio& radio) {
    const Reading reading = read(radio, radio::command::status);
    if (reading.waiting) return later;
    const std::string& status = reading.reply;
    if (status.empty()) return done(request, Status::timeout);
    const char selection = charAt(status, radio::ifReply::selection);
    const auto mode = modeOfDigit(charAt(status, radio::ifReply::mode));
    const bool split = radio::piece(status, radio::ifReply::split) == flagOn;
    switch (request.verb) {
    case Verb::getMode:
    case Verb::getSplitMode: {
        // The radio reports one mode: the one of the VFO in use.
        if (!mode) return done(request, Status::timeout);
        const bool tx = request.verb == Verb::getSplitMode;
        return values(request, {{tx ? "TX Mode" : "Mode", std::string(modeName(*mode))},
                                {tx ? "TX Passband" : "Passband", std::to_string(passbandOf(*mode))}});
    }
    case Verb::getVfo:
        return values(request, {{"VFO", std::string(selectionVfo(selection))}});
    case Verb::getSplitVfo: {
        const std::string_view txVfo = !split ? selectionVfo(selection)
                                       : selection == selectedB ? vfoName(Vfo::a)
                                                                : vfoName(Vfo::b);
        return values(request, {{"Split", split ? "1" : "0"}, {"TX VFO", std::string(txVfo)}});
    }
    case Verb::getPtt:
        return values(request, {{"PTT", radio::piece(status, radio::ifReply::transmitting) == flagOn ? "1" : "0"}});
    default:
        return done(request, Status::notImplemented);
    }
}

// Writes that depend on which VFO is in use read the status first.
Outcome setFrequency(const Request& request, Radio& radio) {
    const Reading reading = read(radio, radio::command::status);
    if (reading.waiting) return later;
    if (reading.reply.empty()) return done(request, Status::timeout);
    const char selection = charAt(reading.reply, radio::ifReply::selection);
    if (selection != selectedA && selection != selectedB) return done(request, Status::rejected);
    radio.send(radio::command::setFrequency(selection == selectedA ? "A" : "B", eightDigits(request.hertz)));
    return done(request, Status::ok);
}

// The split mode is VFO B's: select B, set the mode, return to what was in use.
Outcome setSplitMode(const Request& request, Radio& radio) {
    const Reading reading = read(radio, radio::command::status);
    if (reading.waiting) return later;
    if (reading.reply.empty()) return done(request, Status::timeout);
    const char selection = charAt(reading.reply, radio::ifReply::selection);
    const std::string setMode = radio::command::setMode(std::string(1, modeDigit(request.mode)));
    if (selection == selectedB) {
        radio.send(setMode);
    } else {
        radio.send(radio::command::selectVfoB);
        radio.send(setMode);
        radio.send(selectCommand(selection));
    }
    return done(request, Status::ok);
}

Outcome write(const Request& request, Session& session, Radio& radio) {
    if (!radio.free()) return later;
    switch (request.verb) {
    case Verb::setFreq:
        return setFrequency(request, radio);
    case Verb::setSplitFreq:
        radio.send(radio::command::setFrequency("B", eightDigits(request.hertz)));
        break;
    case Verb::setMode:
        radio.send(radio::command::setMode(std::string(1, modeDigit(request.mode))));
        break;
    case Verb::setSplitMode:
        return setSplitMode(request, radio);
    case Verb::setVfo:
        if (request.vfo != Vfo::current) {
            radio.send(request.vfo == Vfo::a   ? radio::command::selectVfoA
                       : request.vfo == Vfo::b ? radio::command::selectVfoB
                                               : radio::command::selectMemory);
        }
        break;
    case Verb::setSplitVfo:
        radio.send(request.on ? radio::command::splitOn : radio::command::splitOff);
        break;
    case Verb::setPtt:
        if (request.on) {
            radio.send(txCommand::transmit);
            if (!session.keyed) session.keyed.emplace(radio);
        } else {
            radio.send(txCommand::receive);
            if (session.keyed) session.keyed->release();
            session.keyed.reset();
        }
        break;
    default:
        return done(request, Status::notImplemented);
    }
    return done(request, Status::ok);
}

std::string dumpCaps() {
    return "Caps dump for model: 2\n"
           "Model name:\tTS-440S (through ts440ctl)\n"
           "Mfg name:\tKenwood\n"
           "Rig type:\tTransceiver\n"
           "PTT type:\tRig capable\n"
           "Mode list:\tAM CW USB LSB RTTY FM\n"
           "Receive range:\t100000 - 30000000 Hz\n"
           "Tuning steps:\t10 Hz\n"
           "Can set Frequency:\tY\nCan get Frequency:\tY\n"
           "Can set Mode:\tY\nCan get Mode:\tY\n"
           "Can set VFO:\tY\nCan get VFO:\tY\n"
           "Can set PTT:\tY\nCan get PTT:\tY\n"
           "Can set Split VFO:\tY\nCan get Split VFO:\tY\n";
}

}  // namespace

std::optional<Answer> answer(const Parsed& parsed, Session& session, Radio& radio) {
    if (std::holds_alternative<Blank>(parsed)) return Answer{};
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) return Answer{report(refusal->status) + "\n"};
    const Request& request = std::get<Request>(parsed);
    switch (request.verb) {
    case Verb::getFreq:
        return frequencyRead(request, radio, radio::command::status, radio::ifReply::frequencyField, "Frequency");
    case Verb::getSplitFreq:
        return frequencyRead(request, radio, radio::command::vfoB, radio::frequencyReply::frequencyField,
                             "TX Frequency");
    case Verb::getMode:
    case Verb::getSplitMode:
    case Verb::getVfo:
    case Verb::getSplitVfo:
    case Verb::getPtt:
        return statusRead(request, radio);
    case Verb::quit:
        return Answer{{}, true};
    case Verb::checkVfo:
        return Answer{request.form.extended ? "ChkVFO: 0\n" : "0\n"};
    case Verb::dumpState:
        return Answer{dumpState()};
    case Verb::getPowerStat:
        return values(request, {{"Power Status", "1"}});
    case Verb::dumpCaps:
        return Answer{dumpCaps()};
    case Verb::getLockMode:
        return values(request, {{"Locked", "0"}});
    default:
        return write(request, session, radio);
    }
}

std::string dumpState() {
    // Masks in Hamlib's numbering: modes AM 0x1 CW 0x2 USB 0x4 LSB 0x8
    // RTTY 0x10 FM 0x20; VFO A 0x1, B 0x2, memory 0x10000000.
    std::string state =
        "1\n"     // protocol version
        "2\n"     // model: NET rigctl
        "0\n"     // ITU region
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
    for (const auto& [low, high] : bands) {
        state += std::to_string(low) + ".000000 " + std::to_string(high) + ".000000 0x3f 5000 100000 0x3 0x1\n";
    }
    state +=
        "0 0 0 0 0 0 0\n"
        "0x3f 10\n"
        "0 0\n"
        "0xc 2400\n0x2 500\n0x10 500\n0x1 6000\n0x20 12000\n"
        "0 0\n"
        "9990\n"  // RIT
        "9990\n"  // XIT
        "0\n"     // IF shift
        "0\n"     // announcements
        "\n"      // preamplifiers: none
        "\n"      // attenuators: none
        "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n"  // functions, levels, parameters: none
        "vfo_ops=0x0\n"
        "ptt_type=0x1\n"
        "targetable_vfo=0x0\n"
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

// SPDX-License-Identifier: GPL-3.0-or-later
// Requests turned into the radio's commands and the status read back.
#include "rigctld/dispatcher.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "radio/protocol.h"

namespace rigctld {
namespace {

// How many leading letters of a VFO query readVfo passes to vfoHertz together with the reply.
constexpr std::size_t commandLetters = 2;
// The digit count of a frequency in a set command; eightDigits pads to it.
constexpr int setDigits = 8;

// A passband for each mode, as the radio's fitted filters give it.
struct ModeFilter {
    Mode mode;
    int hertz;
};
// dumpState repeats these widths in its filter lines (0xc 2400 is USB 0x4 plus LSB 0x8, 0x2 500 is
// CW), so a change here needs the same change there.
constexpr std::array<ModeFilter, 6> filters{{
    {Mode::lsb, 2400},
    {Mode::usb, 2400},
    {Mode::cw, 500},
    {Mode::fm, 12000},
    {Mode::am, 6000},
    {Mode::fsk, 500},
}};

// Linear search of the table; a mode without an entry gives 0.
int passbandOf(Mode mode) {
    for (const ModeFilter& filter : filters) {
        if (filter.mode == mode) return filter.hertz;
    }
    return 0;
}

// Pads with zeros on the left: 7030000 becomes "07030000", and 14074000 stays as it is. The min
// keeps the unsigned subtraction from wrapping when the number has more than eight digits; such a
// number gets no zeros and is not cut.
std::string eightDigits(std::int64_t hertz) {
    std::string digits = std::to_string(hertz);
    return std::string(static_cast<std::size_t>(setDigits) - std::min<std::size_t>(digits.size(), setDigits), '0') +
           digits;
}

// VFO A shares the final return with any value outside the enumeration, so the function gives a
// name on every path.
std::string_view vfoOfSelection(radio::Selection selection) {
    switch (selection) {
    case radio::Selection::vfoB: return vfoName(Vfo::b);
    case radio::Selection::memory: return vfoName(Vfo::memory);
    case radio::Selection::vfoA: break;
    }
    return vfoName(Vfo::a);
}

// Nothing for Vfo::current, which names no fixed selection. Callers must handle that case:
// setFrequency looks the VFO up in the status, setSplit refuses it, and setVfo has nothing to
// switch.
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
    // Shown in the extended form only. It is a view, so it must point to text that outlives the
    // call to values(); the callers here pass literals.
    std::string_view label;
    std::string value;
};

// One status line without its newline, such as "RPRT -5"; callers add the ending themselves.
std::string report(Rprt code) { return "RPRT " + std::to_string(static_cast<int>(code)); }

std::string_view nameOf(const Request& request) {
    return request.command ? request.command->name : longName(request.verb);
}

Answer values(const Request& request, const std::vector<Labelled>& fields) {
    std::string text;
    if (!request.form.extended) {
        for (const Labelled& field : fields) text += field.value + "\n";
        return {text};
    }
    const char separator = request.form.separator;
    // The header names what was asked, as the set commands' does ("get_func: RIT").
    text = std::string(nameOf(request)) + ":" + (request.echo.empty() ? "" : " " + request.echo) + separator;
    for (const Labelled& field : fields) text += std::string(field.label) + ": " + field.value + separator;
    return {text + report(Rprt::ok) + "\n"};
}

Answer done(const Request& request, Rprt code) {
    if (!request.form.extended) return {report(code) + "\n"};
    std::string head = std::string(nameOf(request)) + ":";
    if (!request.echo.empty()) head += " " + request.echo;
    return {head + request.form.separator + report(code) + "\n"};
}

// A block of lines: as it is in the plain form; in the extended form under
// the command's name, its lines ended by the separator, then the code.
Answer block(const Request& request, std::string lines) {
    if (!request.form.extended) return {std::move(lines)};
    const char separator = request.form.separator;
    if (separator != '\n') std::replace(lines.begin(), lines.end(), '\n', separator);
    return {std::string(nameOf(request)) + ":" + separator + lines + report(Rprt::ok) + "\n"};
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
// An empty Outcome means "not yet", and answer() hands it on unchanged so that the caller retries
// the whole line. It differs from an Answer with empty text, which is a finished reply.
constexpr std::nullopt_t later = std::nullopt;

// The status from the model, else from a query of this turn. `waiting`
// while no turn is free; an empty status when the radio did not answer.
struct StatusReading {
    bool waiting = false;
    std::optional<radio::StatusView> status;
};

// The order matters: the model is asked first, so a fresh status is served even when no turn is
// free, and the line is used only when the model does not know.
StatusReading readStatus(RadioAccess& radio) {
    if (auto known = radio.knownStatus()) return {false, std::move(known)};
    if (!radio.free()) return {true, std::nullopt};
    // A reply that does not decode leaves the status empty with `waiting` false, which callers
    // answer with a timeout instead of a retry.
    return {false, radio::StatusView::decode(radio.exchange(radio::command::status))};
}

// Read like StatusReading: look at `waiting` first, since an empty `hertz` means a failed read
// only when `waiting` is false.
struct HertzReading {
    bool waiting = false;
    std::optional<std::int64_t> hertz;
};

// Same order as readStatus: model, turn, exchange. Any selection but VFO B is queried as VFO A, so
// a caller must not pass memory; frequencyRead sends that case to the status instead.
HertzReading readVfo(RadioAccess& radio, radio::Selection vfo) {
    if (auto known = radio.knownVfo(vfo)) return {false, known};
    if (!radio.free()) return {true, std::nullopt};
    const std::string_view query = vfo == radio::Selection::vfoB ? radio::command::vfoB : radio::command::vfoA;
    return {false, radio::vfoHertz(radio.exchange(query), query.substr(0, commandLetters))};
}

// VFO A or B named in the request is queried directly, whichever is in use, and the radio is not
// switched. The current VFO and memory have no such query here and are taken from the status,
// which carries the frequency of whatever is selected.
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
    // Only memory can get here with a target set. The status frequency is the memory's only while
    // memory is selected; otherwise it would be a VFO's frequency under the wrong name.
    if (target && reading.status->selection != *target) return done(request, Rprt::notAvailable);
    return values(request, {{"Frequency", std::to_string(reading.status->hertz)}});
}

// The split's transmit frequency is read from VFO B, the same VFO that setSplitFreq writes.
Outcome splitFrequencyRead(const Request& request, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    const HertzReading reading = readVfo(radio, radio::Selection::vfoB);
    if (reading.waiting) return later;
    if (!reading.hertz) return done(request, Rprt::timeout);
    return values(request, {{"TX Frequency", std::to_string(*reading.hertz)}});
}

// The VFO a split transmits on: always the other one.
radio::Selection transmitVfo(const radio::StatusView& status) {
    // Only VFO B in use gives A; VFO A and memory both give B.
    return status.selection == radio::Selection::vfoB ? radio::Selection::vfoA : radio::Selection::vfoB;
}

// Sets a frequency without selecting the VFO: the command itself carries the VFO's letter. Only a
// request for the current VFO needs the status first, to learn which letter that is.
Outcome setFrequency(const Request& request, RadioAccess& radio) {
    auto vfo = selectionOfVfo(request.target);
    if (!vfo) {
        // The VFO in use, from the status.
        const StatusReading reading = readStatus(radio);
        // Nothing has been written yet, so retrying the whole request later repeats no command.
        if (reading.waiting) return later;
        if (!reading.status) return done(request, Rprt::timeout);
        vfo = reading.status->selection;
    }
    // letterOf knows only A and B and would turn memory into "A", so memory must be refused before
    // the command is built.
    if (*vfo == radio::Selection::memory) return done(request, Rprt::rejected);
    const Confirmed confirmed = radio.write(radio::command::setFrequency(letterOf(*vfo), eightDigits(request.hertz)));
    // The model changes only after the radio confirmed the write, so a refused or unanswered one
    // never shows up in later reads as if it had worked.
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
    // An empty optional compares unequal to both, so the current VFO falls through to the plain
    // mode command below, and so does memory.
    if (target == radio::Selection::vfoA || target == radio::Selection::vfoB) {
        return setOtherMode(request, radio, *target);
    }
    const Confirmed confirmed = radio.write(radio::command::setMode(std::string(1, modeDigit(request.mode))));
    if (confirmed == Confirmed::taken) radio.model().modeSet(modeDigit(request.mode));
    return done(request, codeOf(confirmed));
}

// Turning split off needs no status and goes straight to the radio. Turning it on first checks the
// transmit VFO the client named.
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
    // With VFO A in use only a request naming B passes. Vfo::current gives nothing here and is
    // refused too.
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

// ---- the handlers of the table's rows: each answers one command

// What a write request waits for: its client's turn on the line.
bool waitsForTurn(RadioAccess& radio) { return !radio.free(); }

Outcome getFreq(const Request& request, Session&, RadioAccess& radio) { return frequencyRead(request, radio); }

Outcome getSplitFreq(const Request& request, Session&, RadioAccess& radio) {
    return splitFrequencyRead(request, radio);
}

Outcome setFreq(const Request& request, Session&, RadioAccess& radio) {
    if (waitsForTurn(radio)) return later;
    return setFrequency(request, radio);
}

Outcome setSplitFreq(const Request& request, Session&, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (waitsForTurn(radio)) return later;
    const Confirmed confirmed = radio.write(radio::command::setFrequency("B", eightDigits(request.hertz)));
    if (confirmed == Confirmed::taken) radio.model().frequencySet(radio::Selection::vfoB, request.hertz);
    return done(request, codeOf(confirmed));
}

Outcome setModeRow(const Request& request, Session& session, RadioAccess& radio) {
    // Another client holds the mode (\set_lock_mode 1): nothing changes.
    if (session.lockMode) return done(request, Rprt::ok);
    if (waitsForTurn(radio)) return later;
    return setMode(request, radio);
}

Outcome setSplitModeRow(const Request& request, Session& session, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (session.lockMode) return done(request, Rprt::ok);
    if (waitsForTurn(radio)) return later;
    return setOtherMode(request, radio, radio::Selection::vfoB);
}

Outcome getSplitFreqMode(const Request& request, Session&, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    const HertzReading frequency = readVfo(radio, radio::Selection::vfoB);
    if (frequency.waiting) return later;
    if (!frequency.hertz) return done(request, Rprt::timeout);
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    const auto mode = reading.status ? modeOfDigit(reading.status->modeDigit) : std::nullopt;
    if (!mode) return done(request, Rprt::timeout);
    return values(request, {{"TX Frequency", std::to_string(*frequency.hertz)},
                            {"TX Mode", std::string(modeName(*mode))},
                            {"TX Passband", std::to_string(passbandOf(*mode))}});
}

Outcome setSplitFreqMode(const Request& request, Session& session, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (waitsForTurn(radio)) return later;
    const Confirmed confirmed = radio.write(radio::command::setFrequency("B", eightDigits(request.hertz)));
    if (confirmed != Confirmed::taken) return done(request, codeOf(confirmed));
    radio.model().frequencySet(radio::Selection::vfoB, request.hertz);
    if (session.lockMode) return done(request, Rprt::ok);
    return setOtherMode(request, radio, radio::Selection::vfoB);
}

Outcome setVfo(const Request& request, Session& session, RadioAccess& radio) {
    const auto selection = selectionOfVfo(request.vfo);
    if (!selection) return done(request, Rprt::ok);
    if (const auto status = radio.knownStatus(); status && status->selection == *selection) {
        session.chosen.reset();
        return done(request, Rprt::ok);
    }
    // A VFO, not memory, for a client that names no VFO: chosen, the switch
    // left until it changes something (see Session::chosen).
    if (!session.vfoMode && *selection != radio::Selection::memory && radio.knownStatus()) {
        session.chosen = *selection;
        session.chosenAt = std::chrono::steady_clock::now();
        return done(request, Rprt::ok);
    }
    // Refused at once while the carrier is up, without waiting for a turn.
    if (radio.transmitting()) return done(request, Rprt::rejected);
    if (waitsForTurn(radio)) return later;
    return done(request, codeOf(switchTo(*selection, radio)));
}

Outcome setSplitVfo(const Request& request, Session&, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (waitsForTurn(radio)) return later;
    return setSplit(request, radio);
}

Outcome setPttRow(const Request& request, Session& session, RadioAccess& radio) {
    if (radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (waitsForTurn(radio)) return later;
    return setPtt(request, session, radio);
}

// The RIT/XIT offset in Hz from a status reply (sign and four digits).
std::optional<std::int64_t> offsetOf(const radio::StatusView& status) {
    const std::string text = radio::piece(status.reply, radio::ifReply::offset);
    if (text.size() != 5 || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    std::int64_t hertz = 0;
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), hertz);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return text.front() == '-' ? -hertz : hertz;
}

// A value the status holds, through a function of it.
template <typename Read>
Outcome fromStatus(const Request& request, RadioAccess& radio, Read read) {
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status) return done(request, Rprt::timeout);
    return read(*reading.status);
}

Outcome getMode(const Request& request, Session&, RadioAccess& radio) {
    const bool tx = request.verb == Verb::getSplitMode;
    if (tx && radio.receiverOnly()) return done(request, Rprt::notAvailable);
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        // The radio reports one mode: the one of the VFO in use.
        const auto mode = modeOfDigit(status.modeDigit);
        if (!mode) return done(request, Rprt::timeout);
        return values(request, {{tx ? "TX Mode" : "Mode", std::string(modeName(*mode))},
                                {tx ? "TX Passband" : "Passband", std::to_string(passbandOf(*mode))}});
    });
}

Outcome getVfo(const Request& request, Session&, RadioAccess& radio) {
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        return values(request, {{"VFO", std::string(vfoOfSelection(status.selection))}});
    });
}

Outcome getSplitVfo(const Request& request, Session&, RadioAccess& radio) {
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        // A receiver has no split to speak of.
        const bool split = status.split && !radio.receiverOnly();
        const std::string_view txVfo = split ? vfoOfSelection(transmitVfo(status)) : vfoOfSelection(status.selection);
        return values(request, {{"Split", split ? "1" : "0"}, {"TX VFO", std::string(txVfo)}});
    });
}

Outcome getPtt(const Request& request, Session&, RadioAccess& radio) {
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        return values(request, {{"PTT", status.transmitting && !radio.receiverOnly() ? "1" : "0"}});
    });
}

Outcome getOffset(const Request& request, Session&, RadioAccess& radio) {
    if (request.verb == Verb::getXit && radio.receiverOnly()) return done(request, Rprt::notAvailable);
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        const auto hertz = offsetOf(status);
        if (!hertz) return done(request, Rprt::timeout);
        return values(request, {{request.verb == Verb::getXit ? "XIT" : "RIT", std::to_string(*hertz)}});
    });
}

// Each write carries up to this many offset steps: 48 characters, 100 ms at
// 4800 baud; a turn sends at most two such writes, so a long move goes on
// over the next turns and the screens keep their pace.
constexpr std::size_t stepsPerWrite = 16;
constexpr std::size_t writesPerTurn = 2;

// The offset RIT and XIT share moves in 10 Hz steps from where the status
// shows it; RC clears it in one. The radio moves it only while RIT or XIT
// is on, so a client setting an offset with both off switches its own on.
// A move left over is taken up at the client's next turn from the offset
// the status then shows; one that did not move the offset at all ends it.
Outcome setOffset(const Request& request, Session& session, RadioAccess& radio) {
    const bool xit = request.verb == Verb::setXit;
    if (xit && radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (waitsForTurn(radio)) return later;
    const StatusReading reading = readStatus(radio);
    const std::optional<std::int64_t> before = std::exchange(session.offsetMoving, std::nullopt);
    if (!reading.status) return done(request, Rprt::timeout);
    const radio::StatusView& status = *reading.status;
    const std::optional<std::int64_t> shown = offsetOf(status);
    if (!shown) return done(request, Rprt::timeout);
    const std::int64_t current = *shown;
    if (current == request.number) return done(request, Rprt::ok);
    // The radio stops the offset at its own limit.
    if (before && *before == current) return done(request, Rprt::rejected);
    std::vector<std::string> commands;
    if (!status.rit && !status.xit) commands.emplace_back(xit ? radio::command::xitOn : radio::command::ritOn);
    std::int64_t from = current;
    if (request.number == 0 || std::abs(request.number) < std::abs(request.number - current)) {
        commands.emplace_back(radio::command::offsetClear);
        from = 0;
    }
    const std::int64_t difference = request.number - from;
    const std::string_view step = difference > 0 ? radio::command::offsetUp : radio::command::offsetDown;
    auto steps = static_cast<std::size_t>(std::abs(difference) / radio::offsetStepHertz);
    for (std::size_t writes = 0; steps > 0 && writes < writesPerTurn; ++writes) {
        const std::size_t now = std::min(steps, stepsPerWrite);
        std::string batch;
        for (std::size_t i = 0; i < now; ++i) batch += step;
        commands.push_back(std::move(batch));
        steps -= now;
    }
    Confirmed confirmed = Confirmed::taken;
    for (const std::string& command : commands) {
        confirmed = radio.write(command);
        if (confirmed != Confirmed::taken) break;
    }
    // The status read next shows what the radio made of it.
    radio.model().forget();
    if (confirmed == Confirmed::taken && steps > 0) {
        session.offsetMoving = current;
        return later;
    }
    return done(request, codeOf(confirmed));
}

Outcome getFunc(const Request& request, Session&, RadioAccess& radio) {
    // The radio reports RIT and XIT in its status, but not its lock.
    if (!request.available || request.function == Function::lock) return done(request, Rprt::notAvailable);
    if (request.function == Function::xit && radio.receiverOnly()) return done(request, Rprt::notAvailable);
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        const bool on = request.function == Function::rit ? status.rit : status.xit;
        return values(request, {{"Func Status", on ? "1" : "0"}});
    });
}

std::string_view switchCommand(Function function, bool on) {
    switch (function) {
    case Function::xit: return on ? radio::command::xitOn : radio::command::xitOff;
    case Function::lock: return on ? radio::command::lockOn : radio::command::lockOff;
    case Function::rit:
    case Function::other: break;
    }
    return on ? radio::command::ritOn : radio::command::ritOff;
}

Outcome setFunc(const Request& request, Session&, RadioAccess& radio) {
    if (!request.available) return done(request, Rprt::notAvailable);
    if (request.function == Function::xit && radio.receiverOnly()) return done(request, Rprt::notAvailable);
    if (waitsForTurn(radio)) return later;
    const Confirmed confirmed = radio.write(switchCommand(request.function, request.on));
    if (request.function != Function::lock) radio.model().forget();
    return done(request, codeOf(confirmed));
}

Outcome getMem(const Request& request, Session&, RadioAccess& radio) {
    return fromStatus(request, radio, [&](const radio::StatusView& status) -> Outcome {
        if (!radio::isChannelDigits(status.channel)) return done(request, Rprt::timeout);
        return values(request, {{"Memory#", std::to_string(std::stoi(status.channel))}});
    });
}

Outcome setMem(const Request& request, Session&, RadioAccess& radio) {
    // A channel, a step or a scan would move the carrier.
    if (radio.transmitting()) return done(request, Rprt::rejected);
    if (waitsForTurn(radio)) return later;
    const Confirmed confirmed = radio.write(radio::command::selectChannel(static_cast<int>(request.number)));
    radio.model().forget();
    return done(request, codeOf(confirmed));
}

Outcome vfoOp(const Request& request, Session&, RadioAccess& radio) {
    if (!request.available) return done(request, Rprt::notAvailable);
    if (radio.transmitting()) return done(request, Rprt::rejected);
    if (waitsForTurn(radio)) return later;
    const Confirmed confirmed =
        radio.write(request.operation == Operation::up ? radio::command::stepUp : radio::command::stepDown);
    radio.model().forget();
    return done(request, codeOf(confirmed));
}

Outcome scan(const Request& request, Session&, RadioAccess& radio) {
    if (!request.available) return done(request, Rprt::notAvailable);
    if (radio.transmitting()) return done(request, Rprt::rejected);
    if (waitsForTurn(radio)) return later;
    const Confirmed confirmed = radio.write(request.on ? radio::command::scanOn : radio::command::scanOff);
    radio.model().forget();
    return done(request, codeOf(confirmed));
}

std::string_view modelName(RadioAccess& radio) { return radio.receiverOnly() ? "R-5000" : "TS-440S"; }

Outcome getInfo(const Request& request, Session&, RadioAccess& radio) {
    return values(request, {{"Info", "Kenwood " + std::string(modelName(radio))}});
}

// The mode of a VFO: the status tells the mode of the VFO in use only; the
// other's is not known without selecting it, which a read never does.
struct VfoMode {
    std::string name = "None";
    int passband = 0;
};

VfoMode modeOfVfo(const radio::StatusView& status, radio::Selection vfo) {
    if (status.selection != vfo) return {};
    const auto mode = modeOfDigit(status.modeDigit);
    if (!mode) return {};
    return {std::string(modeName(*mode)), passbandOf(*mode)};
}

Outcome getVfoInfo(const Request& request, Session&, RadioAccess& radio) {
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status) return done(request, Rprt::timeout);
    const radio::StatusView& status = *reading.status;
    const radio::Selection vfo = selectionOfVfo(request.vfo).value_or(status.selection);
    // A channel's frequency is read only while memory is in use, as f MEM.
    if (vfo == radio::Selection::memory && status.selection != vfo) return done(request, Rprt::notAvailable);
    std::int64_t hertz = status.hertz;
    if (vfo != radio::Selection::memory && vfo != status.selection) {
        const HertzReading frequency = readVfo(radio, vfo);
        if (frequency.waiting) return later;
        if (!frequency.hertz) return done(request, Rprt::timeout);
        hertz = *frequency.hertz;
    }
    const VfoMode mode = modeOfVfo(status, vfo);
    const bool split = status.split && !radio.receiverOnly();
    return values(request, {{"Freq", std::to_string(hertz)},
                            {"Mode", mode.name},
                            {"Width", std::to_string(mode.passband)},
                            {"Split", split ? "1" : "0"},
                            {"SatMode", "0"}});
}

// CRC-32 (the reflected polynomial 0xEDB88320) of \get_rig_info's text,
// which its readers check.
std::uint32_t crc32Of(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Outcome getRigInfo(const Request& request, Session&, RadioAccess& radio) {
    const HertzReading a = readVfo(radio, radio::Selection::vfoA);
    if (a.waiting) return later;
    const HertzReading b = readVfo(radio, radio::Selection::vfoB);
    if (b.waiting) return later;
    const StatusReading reading = readStatus(radio);
    if (reading.waiting) return later;
    if (!reading.status || !a.hertz || !b.hertz) return done(request, Rprt::timeout);
    const radio::StatusView& status = *reading.status;
    const bool split = status.split && !radio.receiverOnly();
    // Receive on the VFO in use; transmit there too, or on the other in split.
    const auto line = [&](radio::Selection vfo, std::int64_t hertz) {
        const VfoMode mode = modeOfVfo(status, vfo);
        const bool inUse = status.selection == vfo;
        const bool transmits = !radio.receiverOnly() && (split ? !inUse : inUse);
        return "VFO=" + std::string(vfoOfSelection(vfo)) + " Freq=" + std::to_string(hertz) + " Mode=" + mode.name +
               " Width=" + std::to_string(mode.passband) + " RX=" + (inUse ? "1" : "0") +
               " TX=" + (transmits ? "1" : "0") + "\n";
    };
    std::string text = line(radio::Selection::vfoA, *a.hertz) + line(radio::Selection::vfoB, *b.hertz) +
                       "Split=" + (split ? "1" : "0") + " SatMode=0\nRig=" + std::string(modelName(radio)) +
                       "\nApp=ts440ctl\nVersion=20210506 1.0.0\n";
    std::array<char, 16> crc{};
    std::snprintf(crc.data(), crc.size(), "0x%08x", crc32Of(text));
    // Hamlib's rigctld ends the block with an empty line.
    text += "CRC=" + std::string(crc.data()) + "\n\n";
    return block(request, text);
}

Outcome getVfoList(const Request& request, Session&, RadioAccess&) {
    return values(request, {{"VFOs", "VFOA VFOB MEM"}});
}

Outcome quit(const Request&, Session&, RadioAccess&) {
    // As Hamlib's rigctld: a code, then the connection ends.
    return Answer{report(Rprt::ok) + "\n", true};
}

Outcome checkVfo(const Request& request, Session& session, RadioAccess&) {
    // Hamlib answers this one alone without a header or a code.
    const std::string mode = session.vfoMode ? "1" : "0";
    return Answer{request.form.extended ? "ChkVFO: " + mode + "\n" : mode + "\n"};
}

Outcome setVfoOpt(const Request& request, Session& session, RadioAccess&) {
    session.vfoMode = request.number == 1;
    return done(request, Rprt::ok);
}

Outcome getLockMode(const Request& request, Session& session, RadioAccess&) {
    Answer answer = values(request, {{"Locked", session.lockMode ? "1" : "0"}});
    // Hamlib's rigctld ends this plain answer with a code too, and its
    // client reads it.
    if (!request.form.extended) answer.text += report(Rprt::ok) + "\n";
    return answer;
}

Outcome setLockMode(const Request& request, Session& session, RadioAccess&) {
    session.lockMode = request.number == 1;
    return done(request, Rprt::ok);
}

Outcome getPowerStat(const Request& request, Session&, RadioAccess& radio) {
    return values(request, {{"Power Status", radio.ready() ? "1" : "0"}});
}

// The radio has no power command: on is what it is while it answers.
Outcome setPowerStat(const Request& request, Session&, RadioAccess&) {
    return done(request, request.number == 1 ? Rprt::ok : Rprt::notAvailable);
}

Outcome dumpStateRow(const Request& request, Session&, RadioAccess& radio) {
    return block(request, dumpState(radio.receiverOnly()));
}

Outcome dumpCapsRow(const Request& request, Session&, RadioAccess& radio) {
    return block(request, dumpCaps(radio.receiverOnly()));
}

Outcome unavailable(const Request& request, Session&, RadioAccess&) { return done(request, Rprt::notAvailable); }

Outcome deprecated(const Request& request, Session&, RadioAccess&) { return done(request, Rprt::deprecated); }

// The one table of the control port's commands, in Hamlib's order.
// needsRadio: answered only once the radio has identified; changesRadio:
// refused to a read-only client.
constexpr int any = anyArguments;
constexpr std::array<Command, 112> commands{{
    // letter, name, verb, arguments, needs the radio, changes the radio, handler
    {'F', "set_freq", Verb::setFreq, 1, true, true, setFreq},
    {'f', "get_freq", Verb::getFreq, 0, true, false, getFreq},
    {'M', "set_mode", Verb::setMode, 2, true, true, setModeRow},
    {'m', "get_mode", Verb::getMode, 0, true, false, getMode},
    {'I', "set_split_freq", Verb::setSplitFreq, 1, true, true, setSplitFreq},
    {'i', "get_split_freq", Verb::getSplitFreq, 0, true, false, getSplitFreq},
    {'X', "set_split_mode", Verb::setSplitMode, 2, true, true, setSplitModeRow},
    {'x', "get_split_mode", Verb::getSplitMode, 0, true, false, getMode},
    {'K', "set_split_freq_mode", Verb::setSplitFreqMode, 3, true, true, setSplitFreqMode},
    {'k', "get_split_freq_mode", Verb::getSplitFreqMode, 0, true, false, getSplitFreqMode},
    {'S', "set_split_vfo", Verb::setSplitVfo, 2, true, true, setSplitVfo},
    {'s', "get_split_vfo", Verb::getSplitVfo, 0, true, false, getSplitVfo},
    {'N', "set_ts", Verb::unavailable, any, false, false, unavailable},
    {'n', "get_ts", Verb::unavailable, any, false, false, unavailable},
    {'L', "set_level", Verb::unavailable, any, false, false, unavailable},
    {'l', "get_level", Verb::unavailable, any, false, false, unavailable},
    {'U', "set_func", Verb::setFunc, 2, true, true, setFunc},
    {'u', "get_func", Verb::getFunc, 1, true, false, getFunc},
    {'P', "set_parm", Verb::unavailable, any, false, false, unavailable},
    {'p', "get_parm", Verb::unavailable, any, false, false, unavailable},
    {'G', "vfo_op", Verb::vfoOp, 1, true, true, vfoOp},
    {'g', "scan", Verb::scan, 2, true, true, scan},
    // Hamlib has given up transceive (RPRT -18); the radio's AI would
    // also send status unasked into the shared line.
    {'A', "set_trn", Verb::deprecated, any, false, false, deprecated},
    {'a', "get_trn", Verb::deprecated, any, false, false, deprecated},
    {'R', "set_rptr_shift", Verb::unavailable, any, false, false, unavailable},
    {'r', "get_rptr_shift", Verb::unavailable, any, false, false, unavailable},
    {'O', "set_rptr_offs", Verb::unavailable, any, false, false, unavailable},
    {'o', "get_rptr_offs", Verb::unavailable, any, false, false, unavailable},
    {'C', "set_ctcss_tone", Verb::unavailable, any, false, false, unavailable},
    {'c', "get_ctcss_tone", Verb::unavailable, any, false, false, unavailable},
    {'D', "set_dcs_code", Verb::unavailable, any, false, false, unavailable},
    {'d', "get_dcs_code", Verb::unavailable, any, false, false, unavailable},
    {0, "set_ctcss_sql", Verb::unavailable, any, false, false, unavailable},
    {0, "get_ctcss_sql", Verb::unavailable, any, false, false, unavailable},
    {0, "set_dcs_sql", Verb::unavailable, any, false, false, unavailable},
    {0, "get_dcs_sql", Verb::unavailable, any, false, false, unavailable},
    {'V', "set_vfo", Verb::setVfo, 1, true, true, setVfo},
    {'v', "get_vfo", Verb::getVfo, 0, true, false, getVfo},
    {'T', "set_ptt", Verb::setPtt, 1, true, true, setPttRow},
    {'t', "get_ptt", Verb::getPtt, 0, true, false, getPtt},
    {'E', "set_mem", Verb::setMem, 1, true, true, setMem},
    {'e', "get_mem", Verb::getMem, 0, true, false, getMem},
    // Whole channels are the memory read-out's and the loading's.
    {'H', "set_channel", Verb::unavailable, any, false, false, unavailable},
    {'h', "get_channel", Verb::unavailable, any, false, false, unavailable},
    {'B', "set_bank", Verb::unavailable, any, false, false, unavailable},
    {'_', "get_info", Verb::getInfo, 0, true, false, getInfo},
    {'J', "set_rit", Verb::setRit, 1, true, true, setOffset},
    {'j', "get_rit", Verb::getRit, 0, true, false, getOffset},
    {'Z', "set_xit", Verb::setXit, 1, true, true, setOffset},
    {'z', "get_xit", Verb::getXit, 0, true, false, getOffset},
    {'Y', "set_ant", Verb::unavailable, any, false, false, unavailable},
    {'y', "get_ant", Verb::unavailable, any, false, false, unavailable},
    {0, "set_powerstat", Verb::setPowerStat, 1, true, false, setPowerStat},
    {0, "get_powerstat", Verb::getPowerStat, 0, false, false, getPowerStat},
    {0, "send_dtmf", Verb::unavailable, any, false, false, unavailable},
    {0, "recv_dtmf", Verb::unavailable, any, false, false, unavailable},
    // Raw commands would pass the checks every value here gets.
    {'w', "send_cmd", Verb::unavailable, any, false, false, unavailable},
    {'W', "send_cmd_rx", Verb::unavailable, any, false, false, unavailable},
    {0, "send_raw", Verb::unavailable, any, false, false, unavailable},
    {'*', "reset", Verb::unavailable, any, false, false, unavailable},
    {'b', "send_morse", Verb::unavailable, any, false, false, unavailable},
    {0, "stop_morse", Verb::unavailable, any, false, false, unavailable},
    {0, "wait_morse", Verb::unavailable, any, false, false, unavailable},
    {0, "send_voice_mem", Verb::unavailable, any, false, false, unavailable},
    {0, "stop_voice_mem", Verb::unavailable, any, false, false, unavailable},
    {0, "get_dcd", Verb::unavailable, any, false, false, unavailable},
    {0, "uplink", Verb::unavailable, any, false, false, unavailable},
    {0, "set_twiddle", Verb::unavailable, any, false, false, unavailable},
    {0, "get_twiddle", Verb::unavailable, any, false, false, unavailable},
    {0, "set_cache", Verb::unavailable, any, false, false, unavailable},
    {0, "get_cache", Verb::unavailable, any, false, false, unavailable},
    {'2', "power2mW", Verb::unavailable, any, false, false, unavailable},
    {'4', "mW2power", Verb::unavailable, any, false, false, unavailable},
    {'1', "dump_caps", Verb::dumpCaps, 0, false, false, dumpCapsRow},
    {'3', "dump_conf", Verb::unavailable, any, false, false, unavailable},
    {0, "dump_state", Verb::dumpState, 0, false, false, dumpStateRow},
    {0, "chk_vfo", Verb::checkVfo, 0, false, false, checkVfo},
    {0, "set_vfo_opt", Verb::setVfoOpt, 1, false, false, setVfoOpt},
    {0, "get_vfo_info", Verb::getVfoInfo, 1, true, false, getVfoInfo},
    {0, "get_rig_info", Verb::getRigInfo, 0, true, false, getRigInfo},
    {0, "get_vfo_list", Verb::getVfoList, 0, false, false, getVfoList},
    {0, "get_modes", Verb::unavailable, any, false, false, unavailable},
    {0, "get_clock", Verb::unavailable, any, false, false, unavailable},
    {0, "set_clock", Verb::unavailable, any, false, false, unavailable},
    {0, "halt", Verb::unavailable, any, false, false, unavailable},
    {0, "pause", Verb::unavailable, any, false, false, unavailable},
    {0, "password", Verb::unavailable, any, false, false, unavailable},
    {0, "set_separator", Verb::unavailable, any, false, false, unavailable},
    {0, "get_separator", Verb::unavailable, any, false, false, unavailable},
    {0, "set_lock_mode", Verb::setLockMode, 1, false, false, setLockMode},
    // Hamlib's set_mode asks this first and sets nothing unless the answer is 0.
    {0, "get_lock_mode", Verb::getLockMode, 0, false, false, getLockMode},
    {0, "get_mode_bandwidths", Verb::unavailable, any, false, false, unavailable},
    {0, "client_version", Verb::unavailable, any, false, false, unavailable},
    {0, "hamlib_version", Verb::unavailable, any, false, false, unavailable},
    {0, "set_gpio", Verb::unavailable, any, false, false, unavailable},
    {0, "get_gpio", Verb::unavailable, any, false, false, unavailable},
    {0, "set_conf", Verb::unavailable, any, false, false, unavailable},
    {0, "get_conf", Verb::unavailable, any, false, false, unavailable},
    {0, "test", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_caps", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_open", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_close", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_status", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_pause", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_resume", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_mute", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_unmute", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_metadata_read", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_drain", Verb::unavailable, any, false, false, unavailable},
    {0, "stream_list", Verb::unavailable, any, false, false, unavailable},
    {'q', "quit", Verb::quit, 0, false, false, quit},
    {'Q', "quit", Verb::quit, 0, false, false, quit},
}};

}  // namespace

const Command* findCommand(std::string_view word) {
    if (word.starts_with('\\')) word.remove_prefix(1);
    for (const Command& entry : commands) {
        if (word.size() == 1 ? entry.letter != 0 && entry.letter == word.front() : entry.name == word) return &entry;
    }
    return nullptr;
}

std::string_view longName(Verb verb) {
    for (const Command& entry : commands) {
        if (entry.verb == verb) return entry.name;
    }
    return "unknown";
}

Confirmed switchTo(radio::Selection selection, RadioAccess& radio) {
    if (const auto status = radio.knownStatus(); status && status->selection == selection) return Confirmed::taken;
    // Switching while the carrier is up would move it.
    if (radio.transmitting()) return Confirmed::refused;
    const Confirmed confirmed = radio.write(radio::command::select(selection));
    if (confirmed == Confirmed::taken) radio.model().selected(selection);
    return confirmed;
}

namespace {

// A read by a client whose chosen VFO is not the one in use, served for the
// chosen VFO; nothing for a request that is not such a read.
std::optional<Outcome> readForChoice(const Request& request, radio::Selection chosen, RadioAccess& radio) {
    const Vfo named = chosen == radio::Selection::vfoB ? Vfo::b : Vfo::a;
    switch (request.verb) {
    case Verb::getFreq: {
        if (request.target != Vfo::current) return std::nullopt;
        Request targeted = request;
        targeted.target = named;
        return frequencyRead(targeted, radio);
    }
    case Verb::getVfo: return values(request, {{"VFO", std::string(vfoName(named))}});
    case Verb::getMode: {
        // The radio shows the mode of the VFO in use only: the chosen one's
        // as a status last showed it, else the one in use.
        const auto digit = radio.knownMode(chosen);
        const auto mode = digit ? modeOfDigit(*digit) : std::nullopt;
        if (!mode) return std::nullopt;
        return values(request,
                      {{"Mode", std::string(modeName(*mode))}, {"Passband", std::to_string(passbandOf(*mode))}});
    }
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<Answer> answer(const Parsed& parsed, Session& session, RadioAccess& radio) {
    if (std::holds_alternative<Blank>(parsed)) return Answer{};
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) return Answer{report(refusal->code) + "\n"};
    const Request& request = std::get<Request>(parsed);
    const Command& command = request.command ? *request.command : *findCommand(longName(request.verb));
    if (session.readOnly && command.changesRadio) return done(request, Rprt::security);
    if (command.needsRadio && !radio.ready()) return done(request, Rprt::timeout);
    if (session.chosen && request.verb != Verb::setVfo) {
        if (!command.changesRadio) {
            session.chosenAt = std::chrono::steady_clock::now();
            if (auto served = readForChoice(request, *session.chosen, radio)) return std::move(*served);
        } else {
            // The client changes something: the radio takes its choice first.
            if (!radio.free()) return later;
            const Confirmed switched = switchTo(*session.chosen, radio);
            session.chosen.reset();
            if (switched != Confirmed::taken) return done(request, codeOf(switched));
        }
    }
    return command.handler(request, session, radio);
}
}  // namespace rigctld

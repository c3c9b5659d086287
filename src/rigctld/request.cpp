// SPDX-License-Identifier: GPL-3.0-or-later
// The command table and the value checks of the rigctld protocol.
#include "rigctld/request.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "radio/protocol.h"

namespace rigctld {
namespace {

// The radio's mode table, in the order of Mode.
constexpr std::array<Mode, 6> modeOrder{Mode::lsb, Mode::usb, Mode::cw, Mode::fm, Mode::am, Mode::fsk};
// Checks the sizes only. The order must be kept by hand, because entryOf, modeOf and modeOfDigit
// use one index for both tables.
static_assert(modeOrder.size() == radio::modes.size());

// Always gives a valid entry: a value outside the six modes falls back to the second, USB's place
// in modeOrder.
const radio::ModeName& entryOf(Mode mode) {
    for (std::size_t i = 0; i < modeOrder.size(); ++i) {
        if (modeOrder[i] == mode) return radio::modes[i];
    }
    return radio::modes[1];
}

struct VfoName {
    Vfo vfo;
    std::string_view name;
};
// Names a client may give; the first of each VFO is the one answered.
constexpr std::array<VfoName, 6> vfoNames{{
    {Vfo::a, "VFOA"},
    {Vfo::b, "VFOB"},
    {Vfo::memory, "MEM"},
    {Vfo::current, "currVFO"},
    {Vfo::current, "VFO"},
    {Vfo::a, "Main"},
}};

// Names marked `other` are still listed, so that a function the radio lacks can be told from a
// misspelt name.
struct FunctionName {
    Function function;
    std::string_view name;
};
// Hamlib's function names: the three the radio has, then those it lacks.
constexpr std::array<FunctionName, 40> functionNames{{
    {Function::rit, "RIT"},          {Function::xit, "XIT"},          {Function::lock, "LOCK"},
    {Function::other, "FAGC"},       {Function::other, "NB"},         {Function::other, "COMP"},
    {Function::other, "VOX"},        {Function::other, "TONE"},       {Function::other, "TSQL"},
    {Function::other, "SBKIN"},      {Function::other, "FBKIN"},      {Function::other, "ANF"},
    {Function::other, "NR"},         {Function::other, "AIP"},        {Function::other, "APF"},
    {Function::other, "MON"},        {Function::other, "MN"},         {Function::other, "RF"},
    {Function::other, "ARO"},        {Function::other, "MUTE"},       {Function::other, "VSC"},
    {Function::other, "REV"},        {Function::other, "SQL"},        {Function::other, "ABM"},
    {Function::other, "BC"},         {Function::other, "MBC"},        {Function::other, "AFC"},
    {Function::other, "SATMODE"},    {Function::other, "SCOPE"},      {Function::other, "RESUME"},
    {Function::other, "TBURST"},     {Function::other, "TUNER"},      {Function::other, "NB2"},
    {Function::other, "CSQL"},       {Function::other, "AFLT"},       {Function::other, "ANL"},
    {Function::other, "BC2"},        {Function::other, "DUAL_WATCH"}, {Function::other, "DIVERSITY"},
    {Function::other, "TRANSCEIVE"},
}};

// As with the functions, a known operation the radio lacks is kept apart from an unknown word.
struct OperationName {
    Operation operation;
    std::string_view name;
};
// Hamlib's VFO operations: the radio's UP and DN, then those it lacks.
constexpr std::array<OperationName, 14> operationNames{{
    {Operation::up, "UP"},
    {Operation::down, "DOWN"},
    {Operation::other, "CPY"},
    {Operation::other, "XCHG"},
    {Operation::other, "FROM_VFO"},
    {Operation::other, "TO_VFO"},
    {Operation::other, "MCL"},
    {Operation::other, "BAND_UP"},
    {Operation::other, "BAND_DOWN"},
    {Operation::other, "LEFT"},
    {Operation::other, "RIGHT"},
    {Operation::other, "TUNE"},
    {Operation::other, "TOGGLE"},
    {Operation::other, "STOP"},
}};

// Hamlib's scan functions: VFO scans, STOP ends it; the rest the radio lacks.
constexpr std::array<std::string_view, 7> otherScans{"MEM", "SLCT", "PRIO", "PROG", "DELTA", "VFO_SCAN", "PLT"};

constexpr std::string_view blanks = " \t";
// Each of these asks for the extended answer form; parseRequest also takes the separator of the
// answer from it.
constexpr std::string_view prefixes = "+;|,";
// Counts the whole text, fraction included: "14074000.000000" has 15 characters.
constexpr std::size_t longestNumber = 24;

// Runs of blanks count as one and no word is empty. The words are views into the line, which must
// outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (;;) {
        const std::size_t start = text.find_first_not_of(blanks);
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // The last word has no blank after it, so the search gives npos; the minimum turns that
        // into the text's end, for the removal below.
        const std::size_t end = std::min(text.find_first_of(blanks), text.size());
        found.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return found;
}

// A whole number of Hz, as Hamlib writes it ("14074000" or "14074000.000000");
// fractions of a Hz are dropped.
std::optional<std::int64_t> hertzOf(std::string_view text) {
    if (text.empty() || text.size() > longestNumber) return std::nullopt;
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        // A lone "." is refused, while ".5" passes and gives 0 below.
        if (whole.empty() && fraction.empty()) return std::nullopt;
    }
    std::int64_t value = 0;
    if (whole.empty()) return std::int64_t{0};
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    // The end test refuses trailing text such as "14k", of which from_chars would take the 14. A
    // number too large for 64 bits comes back as an error.
    if (error != std::errc{} || end != whole.data() + whole.size()) return std::nullopt;
    return value;
}

// Stricter than hertzOf: "5.0" is refused, because the conversion stops at the point. A minus sign
// is taken, a plus sign is not.
std::optional<std::int64_t> integerOf(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || text.size() > longestNumber) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The spelling must match the radio table's Hamlib name exactly, case included.
std::optional<Mode> modeOf(std::string_view text) {
    for (std::size_t i = 0; i < modeOrder.size(); ++i) {
        if (radio::modes[i].hamlib == text) return modeOrder[i];
    }
    return std::nullopt;
}

std::optional<Vfo> vfoOf(std::string_view text) {
    for (const VfoName& entry : vfoNames) {
        if (entry.name == text) return entry.vfo;
    }
    return std::nullopt;
}

// "0" or "1"; PTT also takes Hamlib's 2 and 3 (mic, data), both keying.
std::optional<bool> flagOf(std::string_view text, bool keyingForms) {
    if (text == "0") return false;
    if (text == "1") return true;
    // Which of the keying forms was asked for is not kept; 1, 2 and 3 all become true.
    if (keyingForms && (text == "2" || text == "3")) return true;
    return std::nullopt;
}

// Nothing means an unknown name; Function::other means a known one that the radio lacks.
std::optional<Function> functionOf(std::string_view text) {
    for (const FunctionName& entry : functionNames) {
        if (entry.name == text) return entry.function;
    }
    return std::nullopt;
}

std::optional<Operation> operationOf(std::string_view text) {
    for (const OperationName& entry : operationNames) {
        if (entry.name == text) return entry.operation;
    }
    return std::nullopt;
}

// A whole number within limits.
std::optional<std::int64_t> boundedOf(std::string_view text, std::int64_t lowest, std::int64_t highest) {
    // Both limits are themselves allowed.
    const auto value = integerOf(text);
    if (!value || *value < lowest || *value > highest) return std::nullopt;
    return value;
}

// Fills the request's values from its arguments; false when one is invalid.
bool takeArguments(Request& request, const std::vector<std::string_view>& arguments) {
    // The arguments are indexed without a look at their number, so parseRequest must have checked
    // the count first. On false the request may be partly filled and must be dropped.
    switch (request.verb) {
    case Verb::setFreq:
    case Verb::setSplitFreq: {
        const auto hertz = hertzOf(arguments[0]);
        // The range is tested on the value as given, before it is rounded.
        if (!hertz || *hertz < lowestHertz || *hertz > highestHertz) return false;
        // Rounds to the nearest step, halves up: 14074004 gives 14074000 and 14074005 gives
        // 14074010.
        request.hertz = (*hertz + 5) / 10 * 10;  // the radio tunes in 10 Hz steps
        // Rounding up can pass the limit when the limit is no multiple of ten.
        if (request.hertz > highestHertz) request.hertz = highestHertz;
        return true;
    }
    case Verb::setMode:
    case Verb::setSplitMode: {
        const auto mode = modeOf(arguments[0]);
        const auto passband = integerOf(arguments[1]);
        // The passband need only be a whole number; no range is checked here.
        if (!mode || !passband) return false;
        request.mode = *mode;
        request.passband = *passband;
        return true;
    }
    case Verb::setVfo: {
        const auto vfo = vfoOf(arguments[0]);
        if (!vfo) return false;
        request.vfo = *vfo;
        return true;
    }
    case Verb::setSplitVfo: {
        const auto on = flagOf(arguments[0], false);
        const auto vfo = vfoOf(arguments[1]);
        // MEM is refused here although setVfo takes it; currVFO passes.
        if (!on || !vfo || *vfo == Vfo::memory) return false;
        request.on = *on;
        request.vfo = *vfo;
        return true;
    }
    case Verb::setPtt: {
        const auto on = flagOf(arguments[0], true);
        if (!on) return false;
        request.on = *on;
        return true;
    }
    case Verb::setSplitFreqMode: {
        const auto hertz = hertzOf(arguments[0]);
        const auto mode = modeOf(arguments[1]);
        const auto passband = integerOf(arguments[2]);
        // All three values are checked before any is stored.
        if (!hertz || *hertz < lowestHertz || *hertz > highestHertz || !mode || !passband) return false;
        request.hertz = std::min((*hertz + 5) / 10 * 10, highestHertz);
        request.mode = *mode;
        request.passband = *passband;
        return true;
    }
    case Verb::setRit:
    case Verb::setXit: {
        // Hz, to the radio's 10 Hz steps and within its offset range.
        const auto hertz = boundedOf(arguments[0], -radio::offsetLimitHertz, radio::offsetLimitHertz);
        if (!hertz) return false;
        // Division drops the remainder towards zero, so the 5 must carry the value's sign: -14
        // becomes -19 / 10 = -1, thus -10, and -15 becomes -20. A plain +5 would turn -14 into 0.
        request.number = (*hertz + (*hertz < 0 ? -5 : 5)) / 10 * 10;
        return true;
    }
    case Verb::setFunc:
    case Verb::getFunc: {
        const auto function = functionOf(arguments[0]);
        if (!function) return false;
        request.function = *function;
        // A function the radio lacks still parses; this flag tells the caller, who can then answer
        // it differently from a bad argument.
        request.available = *function != Function::other;
        // A get has no second argument, so it must leave before arguments[1] is read.
        if (request.verb == Verb::getFunc) return true;
        const auto on = flagOf(arguments[1], false);
        if (!on) return false;
        request.on = *on;
        return true;
    }
    case Verb::setMem: {
        // Channels count from 0, so the highest is one less than their number.
        const auto channel = boundedOf(arguments[0], 0, radio::channelCount - 1);
        if (!channel) return false;
        request.number = *channel;
        return true;
    }
    case Verb::vfoOp: {
        const auto operation = operationOf(arguments[0]);
        if (!operation) return false;
        request.operation = *operation;
        request.available = *operation != Operation::other;
        return true;
    }
    case Verb::scan: {
        // The second argument must be a whole number, but its value is not kept.
        if (!integerOf(arguments[1])) return false;
        request.on = arguments[0] == "VFO";
        // STOP passes with `on` false, which is how it differs from a VFO scan.
        if (request.on || arguments[0] == "STOP") return true;
        // Reached only for other words: those in otherScans are valid but not available, the rest
        // are invalid.
        request.available = false;
        return std::find(otherScans.begin(), otherScans.end(), arguments[0]) != otherScans.end();
    }
    case Verb::getVfoInfo: {
        const auto vfo = vfoOf(arguments[0]);
        if (!vfo) return false;
        request.vfo = *vfo;
        return true;
    }
    case Verb::setPowerStat:
    case Verb::setVfoOpt:
    case Verb::setLockMode: {
        // The power state takes 0 to 3, the two switches 0 or 1.
        const auto value = boundedOf(arguments[0], 0, request.verb == Verb::setPowerStat ? 3 : 1);
        if (!value) return false;
        request.number = *value;
        return true;
    }
    // These verbs need no value check; their arguments, if any, are only in the request's echo.
    default: return true;
    }
}

}  // namespace

// Gives one of three results: Blank for a line with no command, Refusal with the error to answer,
// or a Request whose values are checked. Once the prefix is read, refusals carry its form, so that
// an error can be answered in the form the client asked for.
Parsed parseRequest(std::string_view line) {
    // LineSplitter cuts at the LF and leaves the CR of a CR LF ending in place.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A NUL is no part of any command: a line of them is no command at all.
    if (line.find('\0') != std::string_view::npos) {
        // The length is given because the literal starts with a NUL, which would otherwise end it
        // at once. The refusal has an empty form, as no prefix has been read yet.
        return line.find_first_not_of(std::string_view("\0 \t", 3)) == std::string_view::npos
                   ? Parsed{Blank{}}
                   : Parsed{Refusal{Rprt::invalidArgument, {}}};
    }
    const std::size_t start = line.find_first_not_of(blanks);
    if (start == std::string_view::npos) return Blank{};
    line.remove_prefix(start);
    Form form;
    if (prefixes.find(line.front()) != std::string_view::npos) {
        form.extended = true;
        // "+" puts each part of the answer on its own line; the other prefixes are themselves the
        // separator.
        form.separator = line.front() == '+' ? '\n' : line.front();
        line.remove_prefix(1);
    }
    std::vector<std::string_view> parts = words(line);
    // A prefix with nothing after it, such as "+" alone, is refused and not taken as blank.
    if (parts.empty()) return Refusal{Rprt::notImplemented, form};
    // A short command may stand right against its first argument ("F14074000").
    const Command* command = findCommand(parts.front());
    // The whole word was looked up first, so a known name is never split. Names with a backslash
    // are long ones and are not split either.
    if (!command && !parts.front().starts_with('\\') && parts.front().size() > 1) {
        const std::string_view glued = parts.front();
        // Only a command that takes arguments is split, since what follows the letter has to be
        // one. "F14074000" becomes "F" and "14074000".
        if (const Command* letter = findCommand(glued.substr(0, 1)); letter && letter->arguments != 0) {
            command = letter;
            parts.front() = glued.substr(1);
            parts.insert(parts.begin(), glued.substr(0, 1));
        }
    }
    if (!command) return Refusal{Rprt::notImplemented, form};
    std::vector<std::string_view> arguments(parts.begin() + 1, parts.end());
    Request request;
    // A negative count would become a huge number in the cast, hence the minimum of 0.
    const auto taken = static_cast<std::size_t>(std::max(command->arguments, 0));
    // One argument too many means that the first names a VFO. "F VFOB 14074000" has two where F
    // takes one, so VFOB becomes the target and 14074000 stays. Quit has no target, so an extra
    // word is left to the count check.
    if (command->arguments != anyArguments && arguments.size() == taken + 1 && command->verb != Verb::quit) {
        const auto target = vfoOf(arguments.front());
        if (!target) return Refusal{Rprt::invalidArgument, form};
        request.target = *target;
        arguments.erase(arguments.begin());
    }
    // takeArguments relies on this exact count when it indexes.
    if (command->arguments != anyArguments && arguments.size() != taken) return Refusal{Rprt::invalidArgument, form};
    request.verb = command->verb;
    request.command = command;
    request.form = form;
    // Joined with single blanks, however the client spaced them, and without the VFO taken off
    // above.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) request.echo += ' ';
        request.echo += arguments[i];
    }
    if (!takeArguments(request, arguments)) return Refusal{Rprt::invalidArgument, form};
    return request;
}

std::string_view modeName(Mode mode) { return entryOf(mode).hamlib; }

char modeDigit(Mode mode) { return entryOf(mode).digit; }

// Unlike entryOf there is no fallback: an unknown digit gives nothing.
std::optional<Mode> modeOfDigit(char digit) {
    for (std::size_t i = 0; i < modeOrder.size(); ++i) {
        if (radio::modes[i].digit == digit) return modeOrder[i];
    }
    return std::nullopt;
}

// The first match wins, so Vfo::a gives "VFOA" and never "Main", and Vfo::current gives "currVFO".
std::string_view vfoName(Vfo vfo) {
    for (const VfoName& entry : vfoNames) {
        if (entry.vfo == vfo) return entry.name;
    }
    return "";
}

// A line may arrive over several calls: its start waits in partial_, and skipping_ remembers that
// the rest of an overlong line is still to be dropped.
void LineSplitter::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte == '\n') {
            // This newline ends an overlong line, which was reported when it passed the limit;
            // adding it here would report it twice.
            if (skipping_) {
                skipping_ = false;
            } else {
                lines_.push_back({std::move(partial_), false});
            }
            // Also needed after the move above, which leaves the string's content unspecified.
            partial_.clear();
        } else if (!skipping_) {
            // The CR of a CR LF ending is no part of the line's length.
            if (partial_.size() >= limit_ + (byte == '\r' ? 1 : 0)) {
                // Reported at once and not at the newline, which may never come; memory for the
                // line stays bounded too.
                lines_.push_back({{}, true});
                partial_.clear();
                skipping_ = true;
            } else {
                partial_ += byte;
            }
        }
    }
}

std::optional<LineSplitter::Line> LineSplitter::next() {
    // Nothing here means that no whole line is waiting; an unfinished one stays in partial_.
    if (head_ >= lines_.size()) return std::nullopt;
    Line line = std::move(lines_[head_++]);
    // Lines are taken by moving an index, not by erasing at the front. The list is emptied once
    // all are taken, and lines fed before that are appended and keep their order.
    if (head_ == lines_.size()) {
        lines_.clear();
        head_ = 0;
    }
    return line;
}

}  // namespace rigctld

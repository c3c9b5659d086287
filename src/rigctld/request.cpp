// The command table and the value checks of the rigctld protocol.
#include "rigctld/request.h"

#include <array>
#include <charconv>

#include "radio/protocol.h"

namespace rigctld {
namespace {

// Turns one line of the protocol into a checked request, a refusal or a blank, and separately cuts
// a byte stream into such lines. The command table drives the parsing: a word is looked up there,
// its argument count is checked against the row, and only then are the values read by verb. That
// reading indexes the arguments without checking, so a row's count and its case in takeArguments
// must change together. Modes are translated through two arrays that share an index. The splitter
// keeps an unfinished line between calls, so its bytes must be fed in order.
struct CommandName {
    char letter;  // 0: no short form
    std::string_view name;
    Verb verb;
    std::size_t arguments;
};

// The one table of commands: short letter, long name, arguments taken.
constexpr std::array<CommandName, 21> commandNames{{
    {'f', "get_freq", Verb::getFreq, 0},
    {'F', "set_freq", Verb::setFreq, 1},
    {'m', "get_mode", Verb::getMode, 0},
    {'M', "set_mode", Verb::setMode, 2},
    {'v', "get_vfo", Verb::getVfo, 0},
    {'V', "set_vfo", Verb::setVfo, 1},
    {'s', "get_split_vfo", Verb::getSplitVfo, 0},
    {'S', "set_split_vfo", Verb::setSplitVfo, 2},
    {'i', "get_split_freq", Verb::getSplitFreq, 0},
    {'I', "set_split_freq", Verb::setSplitFreq, 1},
    {'x', "get_split_mode", Verb::getSplitMode, 0},
    {'X', "set_split_mode", Verb::setSplitMode, 2},
    {'t', "get_ptt", Verb::getPtt, 0},
    {'T', "set_ptt", Verb::setPtt, 1},
    {'q', "quit", Verb::quit, 0},
    {'Q', "quit", Verb::quit, 0},
    {0, "chk_vfo", Verb::checkVfo, 0},
    {0, "dump_state", Verb::dumpState, 0},
    {0, "get_powerstat", Verb::getPowerStat, 0},
    {'1', "dump_caps", Verb::dumpCaps, 0},
    // Hamlib's set_mode asks this first and sets nothing unless the answer is 0.
    {0, "get_lock_mode", Verb::getLockMode, 0},
}};

// The radio's mode table, in the order of Mode.
constexpr std::array<Mode, 6> modeOrder{Mode::lsb, Mode::usb, Mode::cw, Mode::fm, Mode::am, Mode::fsk};
// Checks the count only. The lookups use one index for both arrays, so a mode must also stand at
// the same place in each.
static_assert(modeOrder.size() == radio::modes.size());

const radio::ModeName& entryOf(Mode mode) {
    for (std::size_t i = 0; i < modeOrder.size(); ++i) {
        if (modeOrder[i] == mode) return radio::modes[i];
    }
    // Reached only for a value outside the enumeration, since modeOrder holds every mode; the
    // entry is the one paired with usb.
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

constexpr std::string_view blanks = " \t";
constexpr std::string_view prefixes = "+;|,";
// Also bounds the digits after a decimal point. A 64-bit integer needs at most 20 characters with
// its sign.
constexpr std::size_t longestNumber = 24;

// Runs of blanks give no empty words. The words are views into the caller's line and are valid
// only as long as its text is.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (;;) {
        const std::size_t start = text.find_first_not_of(blanks);
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // For the last word the search finds nothing and returns the largest size, which the
        // minimum turns into the end of the text.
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
        // A point needs a digit on at least one side: "." is refused, "14074000." passes and ".5"
        // gives 0.
        if (whole.empty() && fraction.empty()) return std::nullopt;
    }
    std::int64_t value = 0;
    if (whole.empty()) return std::int64_t{0};
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    // The conversion stops without an error at the first character that is no digit, so the end
    // must be compared too, or "14074000x" would pass. A value too large for 64 bits is reported
    // through the error.
    if (error != std::errc{} || end != whole.data() + whole.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integerOf(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || text.size() > longestNumber) return std::nullopt;
    // A leading minus is accepted and a plus is not. No range is checked here or in takeArguments,
    // so a passband of -1 goes through.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Mode> modeOf(std::string_view text) {
    for (std::size_t i = 0; i < modeOrder.size(); ++i) {
        // The match is exact, upper and lower case included.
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
    if (keyingForms && (text == "2" || text == "3")) return true;
    return std::nullopt;
}

const CommandName* commandOf(std::string_view word) {
    // The backslash is optional for letters as well as long names, so "\f" is the same as "f".
    if (word.starts_with('\\')) word.remove_prefix(1);
    for (const CommandName& entry : commandNames) {
        // A single character is compared with the letters only, anything else with the long names
        // only. Rows whose letter is 0 are therefore reached by name alone.
        if (word.size() == 1 ? entry.letter != 0 && entry.letter == word.front() : entry.name == word) return &entry;
    }
    return nullptr;
}

// Fills the request's values from its arguments; false when one is invalid.
bool takeArguments(Request& request, const std::vector<std::string_view>& arguments) {
    // The indexes below rely on parseRequest having matched the argument count to the verb's row.
    switch (request.verb) {
    case Verb::setFreq:
    case Verb::setSplitFreq: {
        const auto hertz = hertzOf(arguments[0]);
        if (!hertz || *hertz < lowestHertz || *hertz > highestHertz) return false;
        // Rounds to the nearest step, halves upwards: 14074004 gives 14074000 and 14074005 gives
        // 14074010.
        request.hertz = (*hertz + 5) / 10 * 10;  // the radio tunes in 10 Hz steps
        // Rounding comes after the range check and may step over the top, so the result is capped
        // again.
        if (request.hertz > highestHertz) request.hertz = highestHertz;
        return true;
    }
    case Verb::setMode:
    case Verb::setSplitMode: {
        const auto mode = modeOf(arguments[0]);
        const auto passband = integerOf(arguments[1]);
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
        // The memory is refused as the transmit VFO, while the current VFO is accepted.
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
    default: return true;
    }
}

}  // namespace

Parsed parseRequest(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A NUL is no part of any command: a line of them is no command at all.
    if (line.find('\0') != std::string_view::npos) {
        // The length is given because a literal taken without it would end at its first NUL. The
        // refusal has the plain form, as no prefix has been read yet.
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
        // The other prefix characters are themselves the separator; only '+' stands for a line
        // feed.
        form.separator = line.front() == '+' ? '\n' : line.front();
        line.remove_prefix(1);
    }
    std::vector<std::string_view> parts = words(line);
    // A prefix with nothing after it is refused, not blank. From here on refusals carry the form
    // the client asked for.
    if (parts.empty()) return Refusal{Rprt::notImplemented, form};
    // A short command may stand right against its first argument ("F14074000").
    const CommandName* command = commandOf(parts.front());
    if (!command && !parts.front().starts_with('\\') && parts.front().size() > 1) {
        const std::string_view glued = parts.front();
        // Tried only after the whole word failed, so long names come first. "MUSB 2400" becomes M,
        // USB and 2400, while "fx" stays unknown because f takes no argument.
        if (const CommandName* letter = commandOf(glued.substr(0, 1)); letter && letter->arguments > 0) {
            command = letter;
            // The word is shortened before the letter is inserted ahead of it; glued is a view of
            // its own, so overwriting the element does not change it.
            parts.front() = glued.substr(1);
            parts.insert(parts.begin(), glued.substr(0, 1));
        }
    }
    if (!command) return Refusal{Rprt::notImplemented, form};
    std::vector<std::string_view> arguments(parts.begin() + 1, parts.end());
    Request request;
    // One argument too many can only mean a leading VFO. "F VFOB 7074000" has two where F takes
    // one, so VFOB becomes the target and 7074000 remains. For quit an extra argument is refused
    // below.
    if (arguments.size() == command->arguments + 1 && command->verb != Verb::quit) {
        const auto target = vfoOf(arguments.front());
        if (!target) return Refusal{Rprt::invalidArgument, form};
        request.target = *target;
        arguments.erase(arguments.begin());
    }
    if (arguments.size() != command->arguments) return Refusal{Rprt::invalidArgument, form};
    request.verb = command->verb;
    request.form = form;
    // The target has been removed by now, so the echo leaves it out. Arguments are joined by one
    // blank, however many stood between them.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) request.echo += ' ';
        request.echo += arguments[i];
    }
    if (!takeArguments(request, arguments)) return Refusal{Rprt::invalidArgument, form};
    return request;
}

std::string_view longName(Verb verb) {
    // The first row with the verb answers; the two rows of quit share one name, so their order
    // does not matter.
    for (const CommandName& entry : commandNames) {
        if (entry.verb == verb) return entry.name;
    }
    return "unknown";
}

std::string_view modeName(Mode mode) { return entryOf(mode).hamlib; }

char modeDigit(Mode mode) { return entryOf(mode).digit; }

std::optional<Mode> modeOfDigit(char digit) {
    for (std::size_t i = 0; i < modeOrder.size(); ++i) {
        if (radio::modes[i].digit == digit) return modeOrder[i];
    }
    return std::nullopt;
}

std::string_view vfoName(Vfo vfo) {
    for (const VfoName& entry : vfoNames) {
        if (entry.vfo == vfo) return entry.name;
    }
    return "";
}

void LineSplitter::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte == '\n') {
            if (skipping_) {
                // This LF ends a line already reported as overlong, so no second entry is made for
                // it.
                skipping_ = false;
            } else {
                lines_.push_back({std::move(partial_), false});
            }
            // Needed after the move too, which leaves the string in an unspecified state.
            partial_.clear();
        } else if (!skipping_) {
            // The CR of a CR LF ending is no part of the line's length.
            if (partial_.size() >= limit_ + (byte == '\r' ? 1 : 0)) {
                // Reported as soon as the limit is passed, without waiting for the LF. With a
                // limit of 4, "abcd" and a CR are kept, but the e of "abcde" lands here. The
                // unfinished line thus never holds more than the limit plus one byte.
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
    if (head_ >= lines_.size()) return std::nullopt;
    // An index moves on instead of erasing the front, which would shift the remaining lines at
    // each call.
    Line line = std::move(lines_[head_++]);
    if (head_ == lines_.size()) {
        // Lines already taken keep their slots until the last one is read, so a caller should call
        // this until it returns nothing; otherwise the vector keeps growing.
        lines_.clear();
        head_ = 0;
    }
    return line;
}

}  // namespace rigctld

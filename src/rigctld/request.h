// SPDX-License-Identifier: GPL-3.0-or-later
// The rigctld text protocol's requests: one line in, one validated request out.
//
// A line is an optional response-form prefix (+ ; | ,), then a short command
// letter or a long name (with or without a leading backslash), then blank-
// separated arguments. Every value a request carries is checked here: a
// frequency within the radio's range, a mode from the mode table, a VFO name,
// a 0/1 flag. Pure: no I/O; LineSplitter cuts a byte stream into capped lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "radio/protocol.h"

namespace rigctld {

// Hamlib's result codes as the protocol carries them (RPRT -n).
enum class Rprt : int {
    ok = 0,
    invalidArgument = -1,
    notImplemented = -4,
    timeout = -5,
    rejected = -9,
    notAvailable = -11,
    deprecated = -18,
    security = -19,
};

enum class Verb {
    getFreq,
    setFreq,
    getMode,
    setMode,
    getVfo,
    setVfo,
    getSplitVfo,
    setSplitVfo,
    getSplitFreq,
    setSplitFreq,
    getSplitMode,
    setSplitMode,
    getPtt,
    setPtt,
    quit,
    checkVfo,
    dumpState,
    getPowerStat,
    dumpCaps,
    getLockMode,
    setLockMode,
    setPowerStat,
    setVfoOpt,
    getSplitFreqMode,
    setSplitFreqMode,
    getRit,
    setRit,
    getXit,
    setXit,
    getFunc,
    setFunc,
    getMem,
    setMem,
    vfoOp,
    scan,
    getInfo,
    getVfoInfo,
    getRigInfo,
    getVfoList,
    // A command Hamlib knows that this radio cannot do (RPRT -11), or one
    // Hamlib itself has given up (RPRT -18).
    unavailable,
    deprecated,
};

// The radio's switches a set_func/get_func names; `other`: a function Hamlib
// knows that this radio lacks.
enum class Function { rit, xit, lock, other };
// The VFO operations of vfo_op that the radio has (UP, DN); `other`: the rest.
enum class Operation { up, down, other };

struct Request;
struct Session;
struct Answer;
class RadioAccess;
using CommandHandler = std::optional<Answer> (*)(const Request&, Session&, RadioAccess&);

// One command of the control port: its short letter (0: none), long name,
// the arguments it takes (anyArguments: not checked, for what it refuses
// anyway), whether it needs the radio and whether it changes the radio,
// and what answers it. The one table of them is the dispatcher's.
inline constexpr int anyArguments = -1;
struct Command {
    char letter;
    std::string_view name;
    Verb verb;
    int arguments;
    bool needsRadio;
    bool changesRadio;
    CommandHandler handler;
};
// The command of a short letter or a long name (with or without its
// backslash); nothing for a word no row names.
const Command* findCommand(std::string_view word);

// The radio's modes; the digit is what its MD command and IF status carry.
enum class Mode { lsb, usb, cw, fm, am, fsk };
enum class Vfo { a, b, memory, current };

// How the answer is laid out: plain values one per line, or the extended form
// with its separator ('\n' for the '+' prefix).
struct Form {
    bool extended = false;
    char separator = '\n';
};

struct Request {
    Verb verb = Verb::getFreq;
    const Command* command = nullptr;  // its row of the table
    Form form;
    std::string echo;                        // the arguments as given, for the extended form's first line
    std::int64_t hertz = 0;                  // setFreq, setSplitFreq: in range, rounded to 10 Hz
    Mode mode = Mode::usb;                   // setMode, setSplitMode
    std::int64_t passband = 0;               // setMode, setSplitMode (the radio has no filter command)
    Vfo vfo = Vfo::current;                  // setVfo, setSplitVfo (the TX VFO)
    bool on = false;                         // setSplitVfo, setPtt, setFunc, scan (VFO: on, STOP: off)
    std::int64_t number = 0;                 // setRit, setXit (Hz); setMem (channel); the 0/1 of the daemon's settings
    Function function = Function::other;     // setFunc, getFunc
    Operation operation = Operation::other;  // vfoOp
    bool available = true;                   // false: a function, operation or scan this radio lacks
    // The VFO a request names before its own arguments ("f VFOB", as Hamlib
    // sends them once \chk_vfo has said 1); current when none is named.
    Vfo target = Vfo::current;
};

// What a line that is not a valid request answers.
struct Refusal {
    Rprt code;
    Form form;
};

// An empty line (only blanks, or NUL bytes) is nothing at all: no answer.
struct Blank {};

using Parsed = std::variant<Request, Refusal, Blank>;

using radio::highestHertz;
using radio::lowestHertz;

// One line without its LF (a trailing CR is dropped). A request may name
// its VFO first: one argument more than it takes, the first a VFO name.
Parsed parseRequest(std::string_view line);

// The long name of a verb ("get_freq"), for the extended form: its first row.
std::string_view longName(Verb);
// Hamlib's mode name ("USB", "RTTY" for FSK) and the radio's MD digit.
std::string_view modeName(Mode);
char modeDigit(Mode);
// The mode of an MD/IF digit; nothing for a digit outside the table.
std::optional<Mode> modeOfDigit(char digit);
std::string_view vfoName(Vfo);

// Cuts received bytes into lines of at most `limit` bytes. A longer line is
// reported once as overlong and its rest skipped up to the next LF.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t limit) : limit_(limit) {}
    struct Line {
        std::string text;
        bool overlong = false;
    };
    void feed(std::string_view bytes);
    // The next complete line, oldest first.
    std::optional<Line> next();
    std::size_t buffered() const { return partial_.size(); }
    bool hasLines() const { return head_ < lines_.size(); }

private:
    std::size_t limit_;
    std::string partial_;
    bool skipping_ = false;
    std::vector<Line> lines_;
    std::size_t head_ = 0;
};

}  // namespace rigctld

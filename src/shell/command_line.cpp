// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"

#include <charconv>
#include <optional>
#include <system_error>

#ifndef TS440_VERSION
// Stands in when the build sets no version. versionText() joins it to its neighbours as adjacent
// string literals, so a value the build gives must be a quoted string too.
#define TS440_VERSION "0.0.0"
#endif

namespace shell {

namespace {

// A longer link delay than this is surely a typing error (ten minutes).
constexpr long longestLinkDelay = 600000;

// Whole milliseconds 0..longestLinkDelay, nothing else.
std::optional<std::chrono::milliseconds> delayValue(std::string_view text) {
    // Signed, so "-5" is read as a whole number and has to be refused by the value < 0 test below.
    long value = 0;
    // from_chars skips no leading blanks and takes no plus sign. It reports where it stopped, and
    // a number too big for the type comes back as an error rather than wrapped.
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text must be used up to its end: "250ms" stops at the "m" and is refused, though 250 was
    // read. 600000 passes, 600001 does not.
    if (text.empty() || problem != std::errc{} || end != text.data() + text.size() || value < 0 ||
        value > longestLinkDelay) {
        // Nothing, rather than a clamped value: parsed() then leaves the field as it was and
        // answers with what the option needs.
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

// A day: longer than any transmission an operator means to make.
constexpr std::chrono::seconds longestTxLimit{86400};

// Whole seconds from 0 to longestTxLimit. 0 is let through on purpose, since the option's help
// gives it the meaning of no limit.
std::optional<std::chrono::seconds> txLimitValue(std::string_view text) {
    // Unsigned, so from_chars matches no minus sign at all: "-1" fails as no number, and no test
    // for negatives is needed.
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 86400 passes and 86401 is refused; a number too long for the type is caught by the error,
    // not by the comparison.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value > static_cast<unsigned long long>(longestTxLimit.count())) {
        return std::nullopt;
    }
    // At most 86400 by now, so the change to the signed count of seconds loses nothing.
    return std::chrono::seconds(value);
}

// What the scan fills: the command line, and which ports were named.
struct Parsing {
    // The option table's setters write straight into this. Which ports were named is not kept
    // here: parseCommandLine asks the scan for it.
    CommandLine line;
};

// Builds a refusal such as "--com1 needs a device path". The row's phrase follows the option's
// name directly, so it has to start with its verb ("needs", "takes"). A missing value and a bad
// one get the same words.
std::string needs(const cli::Entry& entry) { return "--" + std::string(entry.name) + " " + std::string(entry.needs); }

// A required text: "" is refused like a missing one.
template <std::string CommandLine::*field>
std::string text(Parsing& p, const cli::Entry& entry, std::optional<std::string_view> value) {
    // The field is a template argument, so one function serves each plain text option. The value
    // is stored even when it is empty; the text returned below is what refuses it.
    p.line.*field = std::string(value.value_or(""));
    // A setter answers with its refusal, and "" means the value was taken. The other setters keep
    // to the same rule.
    return value.value_or("").empty() ? needs(entry) : "";
}

// A value a parser reads (nothing: refused with what the option needs).
template <auto field, auto parse>
std::string parsed(Parsing& p, const cli::Entry& entry, std::optional<std::string_view> value) {
    // A missing value reaches the parser as "", so a parser used here must refuse empty text
    // itself, as delayValue and txLimitValue do.
    const auto read = parse(value.value_or(""));
    // Written only on success: a refused value leaves the field's default or earlier value
    // standing.
    if (read) p.line.*field = *read;
    return read ? std::string() : needs(entry);
}

// For options without a value: the other arguments are there only to fit the setter's signature,
// and nothing can be refused.
template <bool CommandLine::*field>
std::string flag(Parsing& p, const cli::Entry&, std::optional<std::string_view>) {
    p.line.*field = true;
    return {};
}

// One setter for both --allow and --read-only, told apart by the row's name. Any name but "allow"
// fills the read-only list, so renaming that row without changing the comparison would put full
// clients among the read-only ones.
std::string networks(Parsing& p, const cli::Entry& entry, std::optional<std::string_view> value) {
    const rigctld::NetworkList list = rigctld::parseNetworkList(value.value_or(""));
    auto& into = entry.name == "allow" ? p.line.reach.allow : p.line.reach.readOnly;
    // Appended, not assigned, so an option given twice adds its networks to the earlier ones.
    into.insert(into.end(), list.networks.begin(), list.networks.end());
    // The parser's own words follow the option's name, which tells more than the row's general
    // phrase could.
    return list.error.empty() ? "" : "--" + std::string(entry.name) + ": " + list.error;
}

// One bit for each way of running, so that a row can name several and outOfMode can test them with
// &. A further mode needs a free bit, the next being 8.
constexpr cli::Modes screens = 1;
constexpr cli::Modes checking = 2;  // --check
constexpr cli::Modes serving = 4;   // --serve
// 1 | 2 | 4 = 7: options about the radio's line, which the link check needs as well.
constexpr cli::Modes linkModes = screens | checking | serving;
// 1 | 4 = 5, without the bit of --check: "--check --trace=FILE" is accepted, "--check
// --pace=reply" is not.
constexpr cli::Modes portModes = screens | serving;

// The options, one row each, in the order --help gives them.
const cli::Option<Parsing> optionTable[] = {
    {{"com1", cli::Value::required, "DEVICE", "the serial device answering to port 1 (default /dev/ttyS0)", linkModes,
      0, false, "needs a device path"},
     text<&CommandLine::com1>},
    {{"com2", cli::Value::required, "DEVICE", "the serial device answering to port 2 (default /dev/ttyS1)", linkModes,
      0, false, "needs a device path"},
     text<&CommandLine::com2>},
    {{"simulate", cli::Value::none, "", "start the simulated radio (ts440sim) and bind both ports to it", linkModes},
     flag<&CommandLine::simulate>},
    {{"link-delay", cli::Value::required, "MS",
      "wait up to MS milliseconds longer than usual for a reply that\n"
      "has not ended when its pause is over (default 0): for a radio\n"
      "behind a slow or remote link, e.g. ser2net or socat",
      linkModes, 0, false, "needs whole milliseconds from 0 to 600000"},
     parsed<&CommandLine::linkDelay, delayValue>},
    {{"pace", cli::Value::required, "fixed|reply",
      "fixed (default; with --serve, reply is): every exchange waits\n"
      "its whole pause, as the radio was always driven; reply: each\n"
      "goes on as soon as the radio's answer is in (writes confirmed\n"
      "by ID;), the pause plus the link delay only its deadline:\n"
      "faster, and a slow link needs no --link-delay for its reads",
      portModes, 0, false, "takes fixed or reply"},
     [](Parsing& p, const cli::Entry& entry, std::optional<std::string_view> value) {
         // Noted apart from the value, because an explicit "fixed" looks the same as the default.
         // servicePacing needs the difference.
         p.line.pacingGiven = true;
         return parsed<&CommandLine::pacing, radio::pacingNamed>(p, entry, value);
     }},
    {{"trace", cli::Value::required, "FILE",
      "write every byte sent to and received from the radio to FILE,\n"
      "with its time in ms, one exchange a line, control bytes escaped",
      linkModes, 0, false, "needs a file"},
     text<&CommandLine::trace>},
    {{"handshake", cli::Value::required, "full|cts|none",
      "the modem lines waited for: full (default) DSR after opening,\n"
      "CTS and DSR before each byte; cts: CTS only; none: no line\n"
      "(three-wire cables, TTL interfaces, adapters without them)",
      linkModes, 0, false, "takes full, cts or none"},
     parsed<&CommandLine::handshake, radio::handshakeNamed>},
    {{"check", cli::Value::none, "",
      "check the link without the screens: open the port, show the\n"
      "modem lines, ask the radio who it is and say what was found;\n"
      "exit status 0 only when the radio identified",
      checking},
     [](Parsing& p, const cli::Entry&, std::optional<std::string_view>) {
         // A checkPort that is not empty is what marks the check mode further on. COM1 is
         // provisional: a --com2 may still follow on the command line, so parseCommandLine settles
         // the port after the scan.
         p.line.checkPort = "COM1";
         return std::string();
     }},
    {{"rigctld", cli::Value::optional, "[ADDR:]PORT",
      "share the radio with Hamlib clients (WSJT-X, fldigi: model 2\n"
      "\"NET rigctl\", host:port) at ADDR:PORT, default 127.0.0.1:4532",
      portModes},
     [](Parsing& p, const cli::Entry&, std::optional<std::string_view> value) {
         // "--rigctld" alone serves the default endpoint; "--rigctld=" names none.
         p.line.rigctld = !value || !value->empty() ? rigctld::parseEndpoint(value.value_or("")) : std::nullopt;
         // A refused endpoint leaves the field empty, just as if the option had not been given;
         // only the text returned here tells the two apart.
         return p.line.rigctld ? std::string() : "--rigctld takes [ADDR:]PORT, e.g. --rigctld=127.0.0.1:4532";
     }},
    {{"flrig", cli::Value::optional, "[ADDR:]PORT",
      "share the radio with flrig's clients (fldigi, Hamlib model 4\n"
      "\"FLRig\") over XML-RPC at ADDR:PORT, default 127.0.0.1:12345;\n"
      "beside --rigctld or alone, under the same rules",
      portModes},
     [](Parsing& p, const cli::Entry&, std::optional<std::string_view> value) {
         // As for --rigctld, no value and an empty one differ: "--flrig" hands "" to the parser,
         // while "--flrig=" skips it and is refused.
         p.line.flrig = !value || !value->empty() ? flrig::parseEndpoint(value.value_or("")) : std::nullopt;
         return p.line.flrig ? std::string() : "--flrig takes [ADDR:]PORT, e.g. --flrig=127.0.0.1:12345";
     }},
    {{"tx-limit", cli::Value::required, "SECONDS",
      "the longest a control-port client may keep the transmitter\n"
      "keyed before it is put back on receive (default 300, 0: none)",
      portModes, 0, false, "needs whole seconds from 0 to 86400"},
     parsed<&CommandLine::txLimit, txLimitValue>},
    {{"allow", cli::Value::required, "NET[,NET...]",
      "the control port's clients beyond this machine (addresses or\n"
      "CIDR networks, IPv4 or IPv6, no host names): served in full and\n"
      "may transmit; 127.0.0.1 and ::1 always are. A listen address\n"
      "beyond loopback needs it (or --read-only)",
      portModes, 0, false, "needs NET[,NET...], e.g. 192.168.1.0/24"},
     networks},
    {{"read-only", cli::Value::required, "NET[,NET...]",
      "clients served every read; their writes and PTT get RPRT -19\n"
      "and never reach the radio",
      portModes, 0, false, "needs NET[,NET...], e.g. 192.168.1.0/24"},
     networks},
    {{"lock-dir", cli::Value::required, "DIR",
      "the folder of the serial ports' UUCP lock files (LCK..ttyUSB0),\n"
      "default /var/lock, else /run/lock",
      linkModes, 0, false, "needs a folder"},
     text<&CommandLine::lockDir>},
    {{"port", cli::Value::required, "1|2", "answer the port question at the start with 1 or 2", screens, 0, false,
      "takes 1 or 2"},
     [](Parsing& p, const cli::Entry& entry, std::optional<std::string_view> value) {
         // An optional without a value equals neither text, so a missing value leaves here too and
         // *value below is never read empty.
         if (value != "1" && value != "2") return needs(entry);
         p.line.port = "COM" + std::string(*value);
         return std::string();
     }},
    {{"vfo-mode", cli::Value::none, "",
      "the control port starts each client in Hamlib's VFO mode\n"
      "(\\chk_vfo answers 1, as rigctld -o): Hamlib's library then\n"
      "names the VFO of every request, so VFO B reads right; plain\n"
      "rigctl forms (F 14074000) then need a VFO (F currVFO ...)",
      portModes},
     flag<&CommandLine::vfoMode>},
    {{"serve", cli::Value::none, "",
      "serve the control port (--rigctld) with no screen until SIGTERM\n"
      "or SIGINT, on the one port named; a lost link is reopened with\n"
      "backoff while clients stay; one log line per event on stderr\n"
      "(with --flrig and no --rigctld: the flrig port alone)",
      serving},
     flag<&CommandLine::serve>},
    {{"help", cli::Value::none, "", "show this text", cli::everywhere, 'h', true}, flag<&CommandLine::help>},
    {{"version", cli::Value::none, "", "show the version", cli::everywhere, 0, true}, flag<&CommandLine::version>},
};

// The synopsis's lines: the screens, the link check, the service.
const cli::Mode modeTable[] = {
    {"", screens},
    {"--check", checking, {"com1", "com2"}, false},
    {"--serve", serving, {"com1", "com2", "simulate"}, true},
};

// The mode the options given ask for, and one they do not go with.
std::string outOfMode(const cli::Scan& scan, const CommandLine& line) {
    // --serve is looked at first, but the order decides nothing: serveProblem has already refused
    // it together with --check when this runs.
    const cli::Modes mode = line.serve ? serving : !line.checkPort.empty() ? checking : screens;
    // The screens need no name here. The rows without the screens bit are --check and --serve,
    // apart from the standalone ones, and giving either of those leaves the screens mode, so no
    // option can clash with it.
    const std::string_view running = mode == serving ? "--serve" : "--check";
    for (const cli::Entry* entry : scan.given) {
        // For example --pace carries 5: under --check 5 & 2 is 0 and it is told below, under
        // --serve 5 & 4 is 4 and it passes. Standalone options go with everything.
        if (entry->standalone || (entry->modes & mode) != 0) continue;
        // --port gets its own words, because the user did mean to choose a port and should learn
        // which options do that here.
        if (entry->name == "port") {
            return "--port answers the screens' port question; " + std::string(running) +
                   " uses the port --com1 or --com2 names";
        }
        return std::string(running) + " runs alone, without --" + std::string(entry->name);
    }
    return {};
}

}  // namespace

// The table's rows without their setters, so that callers need not know Parsing, which is private
// to these definitions.
std::span<const cli::Entry> optionEntries() {
    // Static because the span returned points into it: a plain local would be gone before the
    // caller read it.
    static const std::vector<cli::Entry> entries = cli::entriesOf(std::span<const cli::Option<Parsing>>(optionTable));
    return entries;
}

std::span<const cli::Mode> synopsisModes() { return modeTable; }

namespace {

// The control port's reach: only with the port, without a network in both
// lists, and given whenever the port listens beyond loopback.
std::string reachError(const CommandLine& line) {
    // --serve always runs the port, at its default endpoint unless told
    // (or unless it serves the flrig port alone).
    const std::optional<rigctld::Endpoint> endpoint = line.rigctld ? line.rigctld
                                                      : line.serve && !line.flrig
                                                          ? std::optional<rigctld::Endpoint>{rigctld::Endpoint{}}
                                                          : std::nullopt;
    // Neither port will run, so options about its clients have nothing to act on. "--serve" alone
    // does not come here, as it has the default endpoint, nor does "--serve --flrig", which has
    // the flrig one.
    if (!endpoint && !line.flrig) {
        if (line.reach.beyondLoopback()) return "--allow and --read-only go with --rigctld or --serve";
        if (line.vfoMode) return "--vfo-mode goes with --rigctld or --serve";
        return {};
    }
    // Told before the listening checks, since a contradictory pair of lists is wrong wherever the
    // port listens.
    if (std::string conflict = line.reach.conflict(); !conflict.empty()) return conflict;
    // Either list is enough to pass. Both ports share the one reach, so a single --allow covers
    // --flrig and --rigctld together.
    if (line.flrig && !rigctld::onLoopback(*line.flrig) && !line.reach.beyondLoopback()) {
        return "--flrig=" + rigctld::endpointText(*line.flrig) +
               " listens beyond this machine: name who may connect with --allow NET[,NET...] (or --read-only)";
    }
    if (endpoint && !rigctld::onLoopback(*endpoint) && !line.reach.beyondLoopback()) {
        return "--rigctld=" + rigctld::endpointText(*endpoint) +
               " listens beyond this machine: name who may connect with --allow NET[,NET...] (or --read-only),"
               " or keep the port on loopback and reach it through an ssh tunnel (ssh -L 4532:127.0.0.1:4532 station)";
    }
    return {};
}

// What --serve cannot run with, in the order it is told; "" when it can run.
std::string serveProblem(const CommandLine& line, bool com1Given, bool com2Given) {
    if (!line.checkPort.empty()) return "--serve and --check each run alone: give one of them";
    // Counts the ports named: "--com1 DEVICE --simulate" gives 1 + 0 + 1 = 2 and is refused.
    if (static_cast<int>(com1Given) + static_cast<int>(com2Given) + static_cast<int>(line.simulate) > 1) {
        return "--serve uses one port: give --com1 DEVICE, --com2 DEVICE or --simulate, only one of them";
    }
    // With more than one refused above and none refused here, exactly one port is left, which lets
    // parseCommandLine derive servePort from com2Given alone.
    if (!com1Given && !com2Given && !line.simulate) {
        return "--serve needs its port: give --com1 DEVICE, --com2 DEVICE or --simulate";
    }
    return {};
}

}  // namespace

// Reads the options first, then checks how they go together. The result's error is empty when all
// is well; otherwise it holds one text and the other fields may be only partly filled, so a caller
// must look at error first.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    Parsing parsing;
    // The scan calls the rows' setters on parsing and keeps the list of options given, which the
    // checks below need as well as the values.
    const cli::Scan scan = cli::scan(std::span<const cli::Option<Parsing>>(optionTable), arguments, parsing);
    CommandLine& line = parsing.line;
    const cli::Problem& problem = scan.problem;
    switch (problem.kind) {
    case cli::Problem::none: break;
    case cli::Problem::unknownOption: line.error = "unknown option: " + problem.argument; break;
    case cli::Problem::missingValue: line.error = needs(*problem.option); break;
    case cli::Problem::badValue: line.error = problem.message; break;
    case cli::Problem::unexpectedArgument:
        if (problem.previous != nullptr && problem.previous->value == cli::Value::optional &&
            !problem.previousHadValue && rigctld::parseEndpoint(problem.argument)) {
            // getopt takes an optional value only after "=": "--rigctld 4600" serves the default.
            const std::string bare = "--" + std::string(problem.previous->name);
            // "--rigctld 4600" is answered with "--rigctld takes its value after '=':
            // --rigctld=4600". The hint is given only if the stray argument reads as an endpoint;
            // another word gets the plain text below.
            line.error = bare + " takes its value after '=': " + bare + "=" + problem.argument;
        } else {
            line.error = "unexpected argument: " + problem.argument;
        }
        break;
    }
    // After a scanning error the line may be incomplete, and the checks below could replace the
    // true cause with a misleading one.
    if (!line.error.empty()) return line;
    // Asked of the scan and not of line.com1: the device has a default, so its text does not show
    // whether the option was given.
    const bool com1Given = cli::given(scan, "com1");
    const bool com2Given = cli::given(scan, "com2");
    if (!line.checkPort.empty()) {
        if (com1Given && com2Given) line.error = "--check tries one port: give --com1 or --com2, not both";
        // The simulated radio takes both ports: the device would go unchecked.
        if (line.simulate && (com1Given || com2Given)) {
            // With both ports and --simulate given, this text replaces the one set just above and
            // names --com1.
            const std::string port = com1Given ? "--com1" : "--com2";
            line.error =
                "--check checks either the simulated radio or a device: give --simulate or " + port + ", not both";
        }
        // Only --com2 alone moves the check to the second port; --com1, --simulate or no port at
        // all keep the COM1 set by the option's setter.
        if (com2Given && !com1Given) line.checkPort = "COM2";
    }
    if (line.error.empty() && line.serve) {
        line.error = serveProblem(line, com1Given, com2Given);
        // --simulate names no port of its own and is served as COM1.
        line.servePort = com2Given ? "COM2" : "COM1";
    }
    // Before outOfMode, so the more telling text wins: "--check --vfo-mode" is told what
    // --vfo-mode goes with, not merely that --check runs alone.
    if (line.error.empty()) line.error = reachError(line);
    // Last, as it relies on --serve and --check not both being set.
    if (line.error.empty()) line.error = outOfMode(scan, line);
    return line;
}

// The service paces by reply unless told otherwise: "--serve --pace=fixed" stays fixed, while
// without --pace the default held in the line is passed over.
radio::Pacing servicePacing(const CommandLine& line) { return line.pacingGiven ? line.pacing : radio::Pacing::reply; }

// Synopsis and option list both come from the tables above, so a new row shows up in the help
// without a change here.
std::string usageText() {
    return cli::synopsisText("ts440ctl", optionEntries(), synopsisModes()) +
           "\n"
           "Controls a Kenwood TS-440S (or R-5000) through its computer interface.\n"
           "The program asks for port 1 or 2 at every start, unless --port answers.\n"
           "\n" +
           cli::optionsText(optionEntries(), 17);
}

std::string tryHelpText() { return "Try 'ts440ctl --help' for more information.\n"; }

// Joined when compiled; with the fallback version it reads "ts440ctl 0.0.0".
std::string versionText() { return "ts440ctl " TS440_VERSION "\n"; }

}  // namespace shell

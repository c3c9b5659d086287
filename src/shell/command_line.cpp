#include "shell/command_line.h"

#include <getopt.h>
#include <charconv>
#include <optional>
#include <system_error>

#ifndef TS440_VERSION
#define TS440_VERSION "0.0.0"
#endif

namespace shell {

namespace {

// A longer link delay than this is surely a typing error (ten minutes).
constexpr long longestLinkDelay = 600000;

// Whole milliseconds 0..longestLinkDelay, nothing else.
std::optional<std::chrono::milliseconds> delayValue(std::string_view text) {
    long value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc{} || end != text.data() + text.size() || value < 0 ||
        value > longestLinkDelay) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

// A day: longer than any transmission an operator means to make.
constexpr std::chrono::seconds longestTxLimit{86400};

std::optional<std::chrono::seconds> txLimitValue(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value > static_cast<unsigned long long>(longestTxLimit.count())) {
        return std::nullopt;
    }
    return std::chrono::seconds(value);
}

// getopt_long's answers: -h is the one short option; the long ones have keys
// clear of the characters getopt returns itself (1, ':' and '?').
enum Key : int {
    help = 'h',
    com1 = 256,
    com2,
    simulate,
    linkDelay,
    trace,
    rigctldPort,
    handshake,
    pace,
    check,
    lockDir,
    version,
    txLimit,
    allow,
    readOnly,
    serve,
    port,
    flrigPort,
    vfoMode
};

const option longOptions[] = {
    {"com1", required_argument, nullptr, com1},
    {"com2", required_argument, nullptr, com2},
    {"simulate", no_argument, nullptr, simulate},
    {"link-delay", required_argument, nullptr, linkDelay},
    {"trace", required_argument, nullptr, trace},
    {"rigctld", optional_argument, nullptr, rigctldPort},
    {"flrig", optional_argument, nullptr, flrigPort},
    {"handshake", required_argument, nullptr, handshake},
    {"pace", required_argument, nullptr, pace},
    {"check", no_argument, nullptr, check},
    {"lock-dir", required_argument, nullptr, lockDir},
    {"help", no_argument, nullptr, help},
    {"version", no_argument, nullptr, version},
    {"tx-limit", required_argument, nullptr, txLimit},
    {"allow", required_argument, nullptr, allow},
    {"read-only", required_argument, nullptr, readOnly},
    {"serve", no_argument, nullptr, serve},
    {"port", required_argument, nullptr, port},
    {"vfo-mode", no_argument, nullptr, vfoMode},
    {nullptr, 0, nullptr, 0},
};

// "-": non-options come back in order as 1 (none are taken); ":": a missing
// value comes back as ':' instead of a message on stderr.
constexpr char shortOptions[] = "-:h";

// getopt_long takes any unambiguous abbreviation; this program takes only the
// full spelling, so that a later option cannot change what a short one means.
bool spelledInFull(std::string_view argument, int key) {
    if (key == help && argument == "-h") return true;
    for (const option& known : longOptions) {
        if (known.name == nullptr || known.val != key) continue;
        const std::string_view name = known.name;
        const std::string_view given = argument.substr(0, argument.find('='));
        return given.starts_with("--") && given.substr(2) == name;
    }
    return false;
}

std::string_view nameOf(int key) {
    for (const option& known : longOptions) {
        if (known.name != nullptr && known.val == key) return known.name;
    }
    return {};
}

std::string needs(int key) {
    const std::string name = "--" + std::string(nameOf(key));
    switch (key) {
    case com1:
    case com2: return name + " needs a device path";
    case trace: return name + " needs a file";
    case lockDir: return name + " needs a folder";
    case linkDelay: return name + " needs whole milliseconds from 0 to " + std::to_string(longestLinkDelay);
    case handshake: return name + " takes full, cts or none";
    case pace: return name + " takes fixed or reply";
    case txLimit: return name + " needs whole seconds from 0 to " + std::to_string(longestTxLimit.count());
    case allow:
    case readOnly: return name + " needs NET[,NET...], e.g. 192.168.1.0/24";
    case port: return name + " takes 1 or 2";
    default: return name + " needs a value";
    }
}

// Applies one recognised option and its value (null: none given).
void apply(CommandLine& line, int key, const char* value) {
    const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
    switch (key) {
    case com1:
    case com2:
        if (text.empty()) line.error = needs(key);
        (key == com1 ? line.com1 : line.com2) = std::string(text);
        break;
    case simulate: line.simulate = true; break;
    case linkDelay:
        if (const auto delay = delayValue(text)) {
            line.linkDelay = *delay;
        } else {
            line.error = needs(key);
        }
        break;
    case trace:
        if (text.empty()) line.error = needs(key);
        line.trace = std::string(text);
        break;
    case rigctldPort:
        // "--rigctld" alone serves the default endpoint; "--rigctld=" names none.
        line.rigctld = value == nullptr || !text.empty() ? rigctld::parseEndpoint(text) : std::nullopt;
        if (!line.rigctld) line.error = "--rigctld takes [ADDR:]PORT, e.g. --rigctld=127.0.0.1:4532";
        break;
    case flrigPort:
        line.flrig = value == nullptr || !text.empty() ? flrig::parseEndpoint(text) : std::nullopt;
        if (!line.flrig) line.error = "--flrig takes [ADDR:]PORT, e.g. --flrig=127.0.0.1:12345";
        break;
    case handshake:
        if (const auto chosen = radio::handshakeNamed(text)) {
            line.handshake = *chosen;
        } else {
            line.error = needs(key);
        }
        break;
    case pace:
        line.pacingGiven = true;
        if (const auto chosen = radio::pacingNamed(text)) {
            line.pacing = *chosen;
        } else {
            line.error = needs(key);
        }
        break;
    case check: line.checkPort = "COM1"; break;
    case lockDir:
        if (text.empty()) line.error = needs(key);
        line.lockDir = std::string(text);
        break;
    case help: line.help = true; break;
    case version: line.version = true; break;
    case txLimit:
        if (const auto limit = txLimitValue(text)) {
            line.txLimit = *limit;
        } else {
            line.error = needs(key);
        }
        break;
    case allow:
    case readOnly: {
        const rigctld::NetworkList list = rigctld::parseNetworkList(text);
        if (!list.error.empty()) line.error = "--" + std::string(nameOf(key)) + ": " + list.error;
        auto& networks = key == allow ? line.reach.allow : line.reach.readOnly;
        networks.insert(networks.end(), list.networks.begin(), list.networks.end());
        break;
    }
    case serve: line.serve = true; break;
    case vfoMode: line.vfoMode = true; break;
    case port:
        if (text == "1" || text == "2") {
            line.port = "COM" + std::string(text);
        } else {
            line.error = needs(key);
        }
        break;
    default: break;
    }
}

// The control port's reach: only with the port, without a network in both
// lists, and given whenever the port listens beyond loopback.
std::string reachError(const CommandLine& line) {
    // --serve always runs the port, at its default endpoint unless told
    // (or unless it serves the flrig port alone).
    const std::optional<rigctld::Endpoint> endpoint = line.rigctld ? line.rigctld
                                                      : line.serve && !line.flrig
                                                          ? std::optional<rigctld::Endpoint>{rigctld::Endpoint{}}
                                                          : std::nullopt;
    if (!endpoint && !line.flrig) {
        if (line.reach.beyondLoopback()) return "--allow and --read-only go with --rigctld or --serve";
        if (line.vfoMode) return "--vfo-mode goes with --rigctld or --serve";
        return {};
    }
    if (std::string conflict = line.reach.conflict(); !conflict.empty()) return conflict;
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
    if (!line.port.empty())
        return "--port answers the screens' port question; --serve uses the port --com1 or --com2 names";
    if (static_cast<int>(com1Given) + static_cast<int>(com2Given) + static_cast<int>(line.simulate) > 1) {
        return "--serve uses one port: give --com1 DEVICE, --com2 DEVICE or --simulate, only one of them";
    }
    if (!com1Given && !com2Given && !line.simulate) {
        return "--serve needs its port: give --com1 DEVICE, --com2 DEVICE or --simulate";
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    // getopt_long wants a mutable, NUL-terminated argv with the program's name first.
    std::vector<std::string> texts{"ts440ctl"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    CommandLine line;
    bool com1Given = false;
    bool com2Given = false;
    std::string bare;  // the last option was "--rigctld" or "--flrig" without "="
    optind = 0;        // a fresh scan: getopt keeps its place in globals between calls
    opterr = 0;
    while (line.error.empty()) {
        const int element = optind == 0 ? 1 : optind;
        const int key = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        if (key == -1) break;
        const std::string_view argument = argv[static_cast<std::size_t>(element)];
        if (key == ':' && spelledInFull(argument, optopt)) {
            line.error = needs(optopt);
        } else if (key == 1 && !bare.empty() && rigctld::parseEndpoint(argument)) {
            // getopt takes an optional value only after "=": "--rigctld 4600" serves the default.
            line.error = bare;
            line.error.append(" takes its value after '=': ").append(bare).append("=").append(argument);
        } else if (key == 1) {
            line.error = "unexpected argument: " + std::string(argument);
        } else if (key == ':' || key == '?' || !spelledInFull(argument, key)) {
            line.error = "unknown option: " + std::string(argument);
        } else {
            com1Given = com1Given || key == com1;
            com2Given = com2Given || key == com2;
            apply(line, key, optarg);
        }
        bare = optarg != nullptr ? "" : key == rigctldPort ? "--rigctld" : key == flrigPort ? "--flrig" : "";
    }
    // After "--": the program takes no operands.
    if (line.error.empty() && optind < argc) {
        line.error = "unexpected argument: " + texts[static_cast<std::size_t>(optind)];
    }
    optind = 0;
    if (line.error.empty() && !line.checkPort.empty()) {
        if (com1Given && com2Given) line.error = "--check tries one port: give --com1 or --com2, not both";
        if (line.rigctld) line.error = "--check runs alone, without --rigctld";
        if (line.flrig) line.error = "--check runs alone, without --flrig";
        // The simulated radio takes both ports: the device would go unchecked.
        if (line.simulate && (com1Given || com2Given)) {
            const std::string port = com1Given ? "--com1" : "--com2";
            line.error =
                "--check checks either the simulated radio or a device: give --simulate or " + port + ", not both";
        }
        if (com2Given && !com1Given) line.checkPort = "COM2";
    }
    if (line.error.empty() && !line.checkPort.empty() && !line.port.empty() && !line.serve) {
        line.error = "--port answers the screens' port question; --check uses the port --com1 or --com2 names";
    }
    if (line.error.empty() && line.serve) {
        line.error = serveProblem(line, com1Given, com2Given);
        line.servePort = com2Given ? "COM2" : "COM1";
    }
    if (line.error.empty()) line.error = reachError(line);
    return line;
}

radio::Pacing servicePacing(const CommandLine& line) { return line.pacingGiven ? line.pacing : radio::Pacing::reply; }

std::string usageText() {
    return "usage: ts440ctl [--com1 DEVICE] [--com2 DEVICE] [--simulate] [--link-delay MS] [--trace FILE]\n"
           "                [--handshake full|cts|none] [--rigctld[=[ADDR:]PORT]] [--tx-limit SECONDS]\n"
           "                [--flrig[=[ADDR:]PORT]]\n"
           "                [--allow NET[,NET...]] [--read-only NET[,NET...]]\n"
           "                [--lock-dir DIR] [--port 1|2] [--pace fixed|reply] [--vfo-mode]\n"
           "                [--help] [--version]\n"
           "       ts440ctl --check [--com1 DEVICE | --com2 DEVICE] [--simulate] [--handshake ...]\n"
           "                [--link-delay MS] [--trace FILE] [--lock-dir DIR]\n"
           "       ts440ctl --serve (--com1 DEVICE | --com2 DEVICE | --simulate)\n"
           "                [--rigctld[=[ADDR:]PORT]] [--flrig[=[ADDR:]PORT]] [--tx-limit SECONDS]\n"
           "                [--handshake ...] [--allow NET,...] [--read-only NET,...]\n"
           "                [--pace fixed|reply] [--vfo-mode] [--link-delay MS] [--trace FILE]\n"
           "                [--lock-dir DIR]\n"
           "\n"
           "Controls a Kenwood TS-440S (or R-5000) through its computer interface.\n"
           "The program asks for port 1 or 2 at every start, unless --port answers.\n"
           "\n"
           "  --com1 DEVICE  the serial device answering to port 1 (default /dev/ttyS0)\n"
           "  --com2 DEVICE  the serial device answering to port 2 (default /dev/ttyS1)\n"
           "  --simulate     start the simulated radio (ts440sim) and bind both ports to it\n"
           "  --link-delay MS  wait up to MS milliseconds longer than usual for a reply that\n"
           "                 has not ended when its pause is over (default 0): for a radio\n"
           "                 behind a slow or remote link, e.g. ser2net or socat\n"
           "  --pace fixed|reply\n"
           "                 fixed (default; with --serve, reply is): every exchange waits\n"
           "                 its whole pause, as the radio was always driven; reply: each\n"
           "                 goes on as soon as the radio's answer is in (writes confirmed\n"
           "                 by ID;), the pause plus the link delay only its deadline:\n"
           "                 faster, and a slow link needs no --link-delay for its reads\n"
           "  --trace FILE   write every byte sent to and received from the radio to FILE,\n"
           "                 with its time in ms, one exchange a line, control bytes escaped\n"
           "  --handshake full|cts|none\n"
           "                 the modem lines waited for: full (default) DSR after opening,\n"
           "                 CTS and DSR before each byte; cts: CTS only; none: no line\n"
           "                 (three-wire cables, TTL interfaces, adapters without them)\n"
           "  --check        check the link without the screens: open the port, show the\n"
           "                 modem lines, ask the radio who it is and say what was found;\n"
           "                 exit status 0 only when the radio identified\n"
           "  --rigctld[=[ADDR:]PORT]\n"
           "                 share the radio with Hamlib clients (WSJT-X, fldigi: model 2\n"
           "                 \"NET rigctl\", host:port) at ADDR:PORT, default 127.0.0.1:4532\n"
           "  --flrig[=[ADDR:]PORT]\n"
           "                 share the radio with flrig's clients (fldigi, Hamlib model 4\n"
           "                 \"FLRig\") over XML-RPC at ADDR:PORT, default 127.0.0.1:12345;\n"
           "                 beside --rigctld or alone, under the same rules\n"
           "  --tx-limit SECONDS\n"
           "                 the longest a control-port client may keep the transmitter\n"
           "                 keyed before it is put back on receive (default 300, 0: none)\n"
           "  --allow NET[,NET...]\n"
           "                 the control port's clients beyond this machine (addresses or\n"
           "                 CIDR networks, IPv4 or IPv6, no host names): served in full and\n"
           "                 may transmit; 127.0.0.1 and ::1 always are. A listen address\n"
           "                 beyond loopback needs it (or --read-only)\n"
           "  --read-only NET[,NET...]\n"
           "                 clients served every read; their writes and PTT get RPRT -19\n"
           "                 and never reach the radio\n"
           "  --vfo-mode     the control port starts each client in Hamlib's VFO mode\n"
           "                 (\\chk_vfo answers 1, as rigctld -o): Hamlib's library then\n"
           "                 names the VFO of every request, so VFO B reads right; plain\n"
           "                 rigctl forms (F 14074000) then need a VFO (F currVFO ...)\n"
           "  --lock-dir DIR the folder of the serial ports' UUCP lock files (LCK..ttyUSB0),\n"
           "                 default /var/lock, else /run/lock\n"
           "  --port 1|2     answer the port question at the start with 1 or 2\n"
           "  --serve        serve the control port (--rigctld) with no screen until SIGTERM\n"
           "                 or SIGINT, on the one port named; a lost link is reopened with\n"
           "                 backoff while clients stay; one log line per event on stderr\n"
           "                 (with --flrig and no --rigctld: the flrig port alone)\n"
           "  --help         show this text\n"
           "  --version      show the version\n";
}

std::string tryHelpText() { return "Try 'ts440ctl --help' for more information.\n"; }

std::string versionText() { return "ts440ctl " TS440_VERSION "\n"; }

}  // namespace shell

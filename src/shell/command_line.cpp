#include "shell/command_line.h"

#include <charconv>
#include <getopt.h>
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
    txLimit
};

const option longOptions[] = {
    {"com1", required_argument, nullptr, com1},
    {"com2", required_argument, nullptr, com2},
    {"simulate", no_argument, nullptr, simulate},
    {"link-delay", required_argument, nullptr, linkDelay},
    {"trace", required_argument, nullptr, trace},
    {"rigctld", optional_argument, nullptr, rigctldPort},
    {"handshake", required_argument, nullptr, handshake},
    {"pace", required_argument, nullptr, pace},
    {"check", no_argument, nullptr, check},
    {"lock-dir", required_argument, nullptr, lockDir},
    {"help", no_argument, nullptr, help},
    {"version", no_argument, nullptr, version},
    {"tx-limit", required_argument, nullptr, txLimit},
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
        case handshake:
            if (const auto chosen = radio::handshakeNamed(text)) {
                line.handshake = *chosen;
            } else {
                line.error = needs(key);
            }
            break;
        case pace:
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
        default: break;
    }
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    // getopt_long wants a mutable, NUL-terminated argv with the program's name first.
    std::vector<std::string> texts{"ts440ctl"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    CommandLine line;
    bool com1Given = false;
    bool com2Given = false;
    optind = 0;  // a fresh scan: getopt keeps its place in globals between calls
    opterr = 0;
    while (line.error.empty()) {
        const int element = optind == 0 ? 1 : optind;
        const int key = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        if (key == -1) break;
        const std::string_view argument = argv[static_cast<std::size_t>(element)];
        if (key == ':' && spelledInFull(argument, optopt)) {
            line.error = needs(optopt);
        } else if (key == 1) {
            line.error = "unexpected argument: " + std::string(argument);
        } else if (key == ':' || key == '?' || !spelledInFull(argument, key)) {
            line.error = "unknown option: " + std::string(argument);
        } else {
            com1Given = com1Given || key == com1;
            com2Given = com2Given || key == com2;
            apply(line, key, optarg);
        }
    }
    // After "--": the program takes no operands.
    if (line.error.empty() && optind < argc) {
        line.error = "unexpected argument: " + texts[static_cast<std::size_t>(optind)];
    }
    optind = 0;
    if (line.error.empty() && !line.checkPort.empty()) {
        if (com1Given && com2Given) line.error = "--check tries one port: give --com1 or --com2, not both";
        if (line.rigctld) line.error = "--check runs alone, without --rigctld";
        if (com2Given && !com1Given) line.checkPort = "COM2";
    }
    return line;
}
std::string usageText() {
    return "usage: ts440ctl [--com1 DEVICE] [--com2 DEVICE] [--simulate] [--link-delay MS] [--trace FILE]\n"
           "                [--handshake full|cts|none] [--rigctld[=[ADDR:]PORT]] [--tx-limit SECONDS]\n"
           "                [--lock-dir DIR]\n"
           "                [--pace fixed|reply]\n"
           "                [--help] [--version]\n"
           "       ts440ctl --check [--com1 DEVICE | --com2 DEVICE] [--simulate] [--handshake ...]\n"
           "                [--link-delay MS] [--trace FILE] [--lock-dir DIR]\n"
           "\n"
           "Controls a Kenwood TS-440S (or R-5000) through its computer interface.\n"
           "The program asks for port 1 or 2 at every start.\n"
           "\n"
           "  --com1 DEVICE  the serial device answering to port 1 (default /dev/ttyS0)\n"
           "  --com2 DEVICE  the serial device answering to port 2 (default /dev/ttyS1)\n"
           "  --simulate     start the simulated radio (ts440sim) and bind both ports to it\n"
           "  --link-delay MS  wait up to MS milliseconds longer than usual for a reply that\n"
           "                 has not ended when its pause is over (default 0): for a radio\n"
           "                 behind a slow or remote link, e.g. ser2net or socat\n"
           "  --pace fixed|reply\n"
           "                 fixed (default): every exchange waits its whole pause, as the\n"
           "                 radio was always driven; reply: each goes on as soon as the\n"
           "                 radio's answer is in (writes confirmed by ID;), the pause plus\n"
           "                 the link delay only its deadline: faster, and a slow link\n"
           "                 needs no --link-delay for its reads\n"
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
           "  --tx-limit SECONDS\n"
           "                 the longest a control-port client may keep the transmitter\n"
           "                 keyed before it is put back on receive (default 300, 0: none)\n"
           "  --lock-dir DIR the folder of the serial ports' UUCP lock files (LCK..ttyUSB0),\n"
           "                 default /var/lock, else /run/lock\n"
           "  --help         show this text\n"
           "  --version      show the version\n";
}

std::string versionText() { return "ts440ctl " TS440_VERSION "\n"; }

}  // namespace shell

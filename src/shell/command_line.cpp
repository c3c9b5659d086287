#include "shell/command_line.h"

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

// "--trace" of "--trace=FILE"; the argument itself when it has no "=".
std::string_view optionName(std::string_view argument) { return argument.substr(0, argument.find('=')); }

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string_view argument = arguments[i];
        const bool isCom1 = argument == "--com1";
        if (isCom1 || argument == "--com2") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                line.error = std::string(argument) + " needs a device path";
            } else {
                (isCom1 ? line.com1 : line.com2) = std::string(arguments[++i]);
            }
        } else if (argument.starts_with("--com1=") || argument.starts_with("--com2=")) {
            const std::string_view device = argument.substr(7);
            if (device.empty()) {
                line.error = std::string(argument.substr(0, 6)) + " needs a device path";
            } else {
                (argument[5] == '1' ? line.com1 : line.com2) = std::string(device);
            }
        } else if (const std::string_view name = optionName(argument); name == "--link-delay" || name == "--trace") {
            std::string_view value;
            if (name.size() < argument.size()) {
                value = argument.substr(name.size() + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            }
            if (name == "--trace") {
                if (value.empty()) line.error = "--trace needs a file";
                line.trace = std::string(value);
            } else if (const auto delay = delayValue(value)) {
                line.linkDelay = *delay;
            } else {
                line.error = "--link-delay needs whole milliseconds from 0 to " + std::to_string(longestLinkDelay);
            }
        } else if (argument == "--simulate") {
            line.simulate = true;
        } else if (argument == "--rigctld" || argument.starts_with("--rigctld=")) {
            const std::string_view endpoint = argument.substr(std::min(argument.size(), std::size_t{10}));
            line.rigctld = rigctld::parseEndpoint(endpoint);
            if (!line.rigctld || (argument.size() == 10 && argument.back() == '=')) {
                line.rigctld.reset();
                line.error = "--rigctld takes [ADDR:]PORT, e.g. --rigctld=127.0.0.1:4532";
            }
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else {
            line.error = "unknown option: " + std::string(argument);
        }
    }
    return line;
}

std::string usageText() {
    return "usage: ts440ctl [--com1 DEVICE] [--com2 DEVICE] [--simulate] [--link-delay MS] [--trace FILE]\n"
           "                [--rigctld[=[ADDR:]PORT]] [--help] [--version]\n"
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
           "  --trace FILE   write every byte sent to and received from the radio to FILE,\n"
           "                 with its time in ms, one exchange a line, control bytes escaped\n"
           "  --rigctld[=[ADDR:]PORT]\n"
           "                 share the radio with Hamlib clients (WSJT-X, fldigi: model 2\n"
           "                 \"NET rigctl\", host:port) at ADDR:PORT, default 127.0.0.1:4532\n"
           "  --help         show this text\n"
           "  --version      show the version\n";
}

std::string versionText() { return "ts440ctl " TS440_VERSION "\n"; }

}  // namespace shell

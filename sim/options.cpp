#include "sim/options.h"

#include <getopt.h>
#include <charconv>
#include <optional>
#include <system_error>

namespace sim {

namespace {

constexpr std::string_view usage =
    "usage: ts440sim [options]\n"
    "A simulated Kenwood TS-440S on a pseudo-terminal; prints the device path.\n"
    "  --device PATH       serve on this serial device instead (set raw, 4800 8N2)\n"
    "  --path-file FILE    also write the device path to FILE\n"
    "  --model DIGIT       the identity digit: 4 TS-440S (default), 5 R-5000\n"
    "                      (a receiver: it refuses TX; and never transmits)\n"
    "  --turnaround MS     pause before each reply (default 20)\n"
    "  --no-pacing         send replies at once instead of at 4800 baud\n"
    "  --exit-with-parent  end when the process that started it ends\n"
    "  --dump FILE         keep the radio's state in FILE, rewritten on every change\n"
    "  --received FILE     log every byte the radio receives to FILE as it arrives\n"
    "  --silent            never answer\n"
    "  --cut N             cut every reply to N characters\n"
    "  --late MS           answer MS later than the turnaround (MIN..MAX: a time\n"
    "                      drawn from the range for each reply)\n"
    "  --gap MS            start each reply MS after the one before it ended\n"
    "  --slow MS           wait MS more between the characters of every reply\n"
    "  --garbage           answer with noise of the reply's length\n"
    "  --flood N           send N extra bytes after every reply\n"
    "  --noise N           send N bytes of noise (0xFF) before every reply\n"
    "  --escapes           put escape sequences and control bytes into replies\n"
    "  --panel PATH        the front panel: read operator actions from PATH, a FIFO\n"
    "                      (made when missing) or a file, one a line: vfo a 14074000,\n"
    "                      vfo b, tune +10, mode cw, mem 12, split on, rit off, key, unkey\n"
    "  --ignore-ai         take AI1; but never send the status on its own\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

std::optional<std::size_t> count(std::string_view text) {
    std::size_t value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::chrono::milliseconds> milliseconds(std::string_view text) {
    const auto value = count(text);
    if (!value) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long>(*value));
}

// Each option applies its value (empty for a flag); false: the value is not usable.
struct Option {
    const char* name;  // without the leading "--"
    bool takesValue;
    bool (*apply)(Options&, std::string_view value);
};

constexpr Option optionTable[] = {
    {"device", true,
     [](Options& o, std::string_view v) {
         o.device = std::string(v);
         return !v.empty();
     }},
    {"path-file", true,
     [](Options& o, std::string_view v) {
         o.pathFile = std::string(v);
         return !v.empty();
     }},
    {"model", true,
     [](Options& o, std::string_view v) {
         o.model = v.empty() ? '?' : v[0];
         return v.size() == 1 && v[0] >= '0' && v[0] <= '9';
     }},
    {"turnaround", true,
     [](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         if (ms) o.timing.turnaround = *ms;
         return ms.has_value();
     }},
    {"no-pacing", false,
     [](Options& o, std::string_view) {
         o.timing.pacing = false;
         return true;
     }},
    {"exit-with-parent", false,
     [](Options& o, std::string_view) {
         o.exitWithParent = true;
         return true;
     }},
    {"dump", true,
     [](Options& o, std::string_view v) {
         o.dumpFile = std::string(v);
         return !v.empty();
     }},
    {"received", true,
     [](Options& o, std::string_view v) {
         o.receivedFile = std::string(v);
         return !v.empty();
     }},
    {"silent", false,
     [](Options& o, std::string_view) {
         o.faults.silent = true;
         return true;
     }},
    {"cut", true,
     [](Options& o, std::string_view v) {
         const auto n = count(v);
         if (n) o.faults.cutRepliesTo = *n;
         return n.has_value();
     }},
    {"late", true,
     [](Options& o, std::string_view v) {
         // "MS", or "MIN..MAX": each reply late by a time drawn from the range.
         const std::size_t dots = v.find("..");
         const auto low = milliseconds(v.substr(0, dots));
         const auto high = dots == std::string_view::npos ? low : milliseconds(v.substr(dots + 2));
         if (!low || !high || *high < *low) return false;
         o.faults.lateBy = *low;
         o.faults.lateSpread = *high - *low;
         return true;
     }},
    {"gap", true,
     [](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         if (ms) o.faults.replyGap = *ms;
         return ms.has_value();
     }},
    {"slow", true,
     [](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         if (ms) o.faults.characterGap = *ms;
         return ms.has_value();
     }},
    {"garbage", false,
     [](Options& o, std::string_view) {
         o.faults.garbage = true;
         return true;
     }},
    {"flood", true,
     [](Options& o, std::string_view v) {
         const auto n = count(v);
         if (n) o.faults.floodBytes = *n;
         return n.has_value();
     }},
    {"noise", true,
     [](Options& o, std::string_view v) {
         const auto n = count(v);
         if (n) o.noiseBefore = *n;
         return n.has_value();
     }},
    {"escapes", false,
     [](Options& o, std::string_view) {
         o.faults.escapes = true;
         return true;
     }},
    {"panel", true,
     [](Options& o, std::string_view v) {
         o.panelFile = std::string(v);
         return !v.empty();
     }},
    {"ignore-ai", false,
     [](Options& o, std::string_view) {
         o.ignoreAutoInformation = true;
         return true;
     }},
    {"help", false,
     [](Options& o, std::string_view) {
         o.help = true;
         return true;
     }},
    {"version", false,
     [](Options& o, std::string_view) {
         o.version = true;
         return true;
     }},
};

constexpr std::size_t optionCount = std::size(optionTable);

// getopt_long's view of the table: an option's key is firstKey plus its index,
// clear of the characters getopt returns itself (1, ':' and '?').
constexpr int firstKey = 256;

std::vector<option> longOptions() {
    std::vector<option> options;
    for (std::size_t i = 0; i < optionCount; ++i) {
        options.push_back({optionTable[i].name, optionTable[i].takesValue ? required_argument : no_argument, nullptr,
                           firstKey + static_cast<int>(i)});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// "-": an operand comes back in order as 1 (none are taken);
// ":": a missing value comes back as ':' instead of a message on stderr.
constexpr char shortOptions[] = "-:";

// getopt_long takes any unambiguous abbreviation; ts440sim takes only the
// full spelling, so that a later option cannot change what a short one means.
const Option* spelledInFull(std::string_view argument, int key) {
    if (key < firstKey || key >= firstKey + static_cast<int>(optionCount)) return nullptr;
    const Option& known = optionTable[static_cast<std::size_t>(key - firstKey)];
    const std::string_view given = argument.substr(0, argument.find('='));
    return given.starts_with("--") && given.substr(2) == known.name ? &known : nullptr;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string_view>& arguments) {
    // getopt_long wants a mutable, NUL-terminated argv with the program's name first.
    std::vector<std::string> texts{"ts440sim"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());
    const std::vector<option> options = longOptions();

    ParsedOptions parsed;
    optind = 0;  // a fresh scan: getopt keeps its place in globals between calls
    opterr = 0;
    while (parsed.error.empty()) {
        const int element = optind == 0 ? 1 : optind;
        const int key = getopt_long(argc, argv.data(), shortOptions, options.data(), nullptr);
        if (key == -1) break;
        const std::string_view argument = argv[static_cast<std::size_t>(element)];
        if (const Option* missing = key == ':' ? spelledInFull(argument, optopt) : nullptr) {
            parsed.error = "--" + std::string(missing->name) + " needs a value";
        } else if (key == 1) {
            parsed.error = "unexpected argument " + std::string(argument);
        } else if (const Option* match = spelledInFull(argument, key); match == nullptr) {
            parsed.error = "unknown option " + std::string(argument);
        } else {
            const std::string_view value = optarg == nullptr ? std::string_view() : std::string_view(optarg);
            if (!match->apply(parsed.options, value)) {
                parsed.error = "bad value for --" + std::string(match->name) + ": " + std::string(value);
            }
        }
    }
    // After "--": ts440sim takes no operands.
    if (parsed.error.empty() && optind < argc) {
        parsed.error = "unexpected argument " + texts[static_cast<std::size_t>(optind)];
    }
    optind = 0;
    return parsed;
}

std::string_view usageText() { return usage; }

std::string_view tryHelpText() { return "Try 'ts440sim --help' for more information.\n"; }

}  // namespace sim

// ts440sim: a simulated TS-440S on a fresh pseudo-terminal (or on a serial
// device), for running ts440ctl without the radio. Prints the device path on
// stdout, serves until SIGTERM, SIGINT or SIGHUP, then exits 0.
// Exit status 2: options not understood; 1: the system refused something.
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "sim/line_server.h"
#include "sim/radio.h"

namespace {

constexpr int exitSignalled = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usageText =
    "usage: ts440sim [options]\n"
    "A simulated Kenwood TS-440S on a pseudo-terminal; prints the device path.\n"
    "  --device PATH       serve on this serial device instead (set raw, 4800 8N2)\n"
    "  --path-file FILE    also write the device path to FILE\n"
    "  --model DIGIT       the identity digit: 4 TS-440S (default), 5 R-5000\n"
    "  --turnaround MS     pause before each reply (default 20)\n"
    "  --no-pacing         send replies at once instead of at 4800 baud\n"
    "  --exit-with-parent  end when the process that started it ends\n"
    "  --dump FILE         keep the radio's state in FILE, rewritten on every change\n"
    "  --silent            never answer\n"
    "  --cut N             cut every reply to N characters\n"
    "  --late MS           answer MS later than the turnaround\n"
    "  --slow MS           wait MS more between the characters of every reply\n"
    "  --garbage           answer with noise of the reply's length\n"
    "  --flood N           send N extra bytes after every reply\n"
    "  --escapes           put escape sequences and control bytes into replies\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

#ifndef TS440_VERSION
#define TS440_VERSION "0.0.0"
#endif
constexpr std::string_view versionText = "ts440sim " TS440_VERSION "\n";

struct Options {
    std::string device;  // empty: a fresh pseudo-terminal
    std::string pathFile;
    char model = '4';
    sim::LineTiming timing;
    bool exitWithParent = false;
    std::string dumpFile;
    sim::Faults faults;
    bool help = false;
    bool version = false;
};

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
    std::string_view name;
    bool takesValue;
    bool (*apply)(Options&, std::string_view value);
};

constexpr Option optionTable[] = {
    {"--device", true, [](Options& o, std::string_view v) { o.device = std::string(v); return !v.empty(); }},
    {"--path-file", true, [](Options& o, std::string_view v) { o.pathFile = std::string(v); return !v.empty(); }},
    {"--model", true,
     [](Options& o, std::string_view v) {
         o.model = v.empty() ? '?' : v[0];
         return v.size() == 1 && v[0] >= '0' && v[0] <= '9';
     }},
    {"--turnaround", true,
     [](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         if (ms) o.timing.turnaround = *ms;
         return ms.has_value();
     }},
    {"--no-pacing", false, [](Options& o, std::string_view) { o.timing.pacing = false; return true; }},
    {"--exit-with-parent", false, [](Options& o, std::string_view) { o.exitWithParent = true; return true; }},
    {"--dump", true, [](Options& o, std::string_view v) { o.dumpFile = std::string(v); return !v.empty(); }},
    {"--silent", false, [](Options& o, std::string_view) { o.faults.silent = true; return true; }},
    {"--cut", true,
     [](Options& o, std::string_view v) {
         const auto n = count(v);
         if (n) o.faults.cutRepliesTo = *n;
         return n.has_value();
     }},
    {"--late", true,
     [](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         if (ms) o.faults.lateBy = *ms;
         return ms.has_value();
     }},
    {"--slow", true,
     [](Options& o, std::string_view v) {
         const auto ms = milliseconds(v);
         if (ms) o.faults.characterGap = *ms;
         return ms.has_value();
     }},
    {"--garbage", false, [](Options& o, std::string_view) { o.faults.garbage = true; return true; }},
    {"--flood", true,
     [](Options& o, std::string_view v) {
         const auto n = count(v);
         if (n) o.faults.floodBytes = *n;
         return n.has_value();
     }},
    {"--escapes", false, [](Options& o, std::string_view) { o.faults.escapes = true; return true; }},
    {"--help", false, [](Options& o, std::string_view) { o.help = true; return true; }},
    {"--version", false, [](Options& o, std::string_view) { o.version = true; return true; }},
};

// The options, or the reason they were not understood.
struct Parsed {
    Options options;
    std::string error;
};

Parsed parseOptions(const std::vector<std::string_view>& arguments) {
    Parsed parsed;
    for (std::size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i) {
        const Option* match = nullptr;
        for (const Option& option : optionTable) {
            if (option.name == arguments[i]) match = &option;
        }
        if (match == nullptr) {
            parsed.error = "unknown option " + std::string(arguments[i]);
        } else if (match->takesValue && i + 1 >= arguments.size()) {
            parsed.error = std::string(match->name) + " needs a value";
        } else {
            const std::string_view value = match->takesValue ? arguments[++i] : std::string_view();
            if (!match->apply(parsed.options, value)) {
                parsed.error = "bad value for " + std::string(match->name) + ": " + std::string(value);
            }
        }
    }
    return parsed;
}

// ---- signals: a flag and a self-pipe, so the server's poll wakes at once.

volatile std::sig_atomic_t stopRequested = 0;
int wakeWriteEnd = -1;

extern "C" void onStopSignal(int) {
    const int savedErrno = errno;
    stopRequested = 1;
    const char byte = 0;
    if (::write(wakeWriteEnd, &byte, 1) < 0) {
        // The pipe is full: a wake-up is already pending.
    }
    errno = savedErrno;
}

std::system_error systemFailure(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Installs the handlers without SA_RESTART; returns the pipe's read end.
sim::Descriptor catchStopSignals(sim::Descriptor& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw systemFailure("cannot create a pipe");
    sim::Descriptor readEnd(ends[0]);
    writeEnd = sim::Descriptor(ends[1]);
    wakeWriteEnd = writeEnd.get();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    if (::sigemptyset(&action.sa_mask) != 0) throw systemFailure("sigemptyset");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) throw systemFailure("cannot catch signals");
    }
    // A reader of our stdout that has gone away must not kill us silently.
    if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) throw systemFailure("cannot ignore SIGPIPE");
    return readEnd;
}

// The parent may already be gone by the time the death signal is armed.
void endWithParent() {
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) throw systemFailure("cannot follow the parent process");
    if (::getppid() != parent) stopRequested = 1;
}

// Writes a temporary file beside `path` and renames it over `path`, so that
// a reader sees either the old text or the new one, never half of it.
void replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        sim::Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.get() < 0) throw systemFailure("cannot create " + temporary);
        std::string_view left = text;
        while (!left.empty()) {
            const ssize_t written = ::write(file.get(), left.data(), left.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw systemFailure("cannot write " + temporary);
            left.remove_prefix(static_cast<std::size_t>(written));
        }
        if (!file.close()) throw systemFailure("cannot write " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw systemFailure("cannot replace " + path);
}

void announcePath(const Options& options, const std::string& path) {
    if (std::printf("%s\n", path.c_str()) < 0 || std::fflush(stdout) != 0) {
        throw systemFailure("cannot print the device path");
    }
    if (!options.pathFile.empty()) replaceFile(options.pathFile, path + "\n");
}

int serve(const Options& options) {
    sim::Descriptor wakeWrite;
    const sim::Descriptor wakeRead = catchStopSignals(wakeWrite);
    if (options.exitWithParent) endWithParent();

    const sim::Line line = options.device.empty() ? sim::openPseudoTerminal() : sim::openDevice(options.device);
    sim::Radio radio = sim::startingRadio();
    radio.modelDigit = options.model;
    const auto dump = [&] {
        if (!options.dumpFile.empty()) replaceFile(options.dumpFile, sim::stateText(radio));
    };
    dump();
    announcePath(options, line.path);

    sim::LineServer server(line, options.timing, [&](std::string_view command) {
        const sim::Radio before = radio;
        sim::Answer answer{sim::respond(radio, command), options.faults};
        if (radio != before) dump();
        return answer;
    });
    server.run(wakeRead.get(), [] { return stopRequested != 0; });
    dump();
    return exitSignalled;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Parsed parsed = parseOptions(arguments);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ts440sim: %s\n%s", parsed.error.c_str(), std::string(usageText).c_str());
        return exitUsage;
    }
    if (parsed.options.help) {
        std::fputs(std::string(usageText).c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::fputs(std::string(versionText).c_str(), stdout);
        return 0;
    }
    try {
        return serve(parsed.options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ts440sim: %s\n", failure.what());
        return exitFailure;
    }
}

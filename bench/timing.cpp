// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time figures of the radio exchanges, against the simulated radio on a
// pseudo-terminal with 4800-baud pacing and a 20 ms turnaround:
//   - one live-display cycle against the sum of its four pauses,
//   - the memory read-out against 110 x its pause,
//   - the load against 110 x its pause and the identity query's after them,
//   - the read-out over a link that answers 300 ms late, with --link-delay 400,
//     against 110 x (its pause + the time the reply's end comes after it).
// The goal for each is within 2 %.
// `pacing` runs fixed and reply pacing side by side: the read-out, the load
// and a live-display cycle, on a prompt radio and over --late 100, each
// against its line time: every byte sent and received at 11 bits a
// character at 4800 baud, plus the radio's turnaround (and lateness) for
// each reply. The goal for reply pacing is within 1.10x of it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "console/console.h"
#include "display/live_display.h"
#include "memory/file_store.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_file.h"
#include "memory/memory_load_screen.h"
#include "memory/memory_record.h"
#include "radio/link.h"
#include "radio/protocol.h"
#include "radio/termios_port.h"
#include "sim/line_server.h"
#include "sim/radio.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts what goes through the ports it opens: bytes written and read, and
// the replies (each ended by ";") among those read.
struct LineCount {
    std::size_t sent = 0;
    std::size_t received = 0;
    std::size_t replies = 0;
};

class CountingPort : public radio::SerialPort {
public:
    CountingPort(std::unique_ptr<radio::SerialPort> inner, LineCount& count)
        : inner_(std::move(inner)), count_(count) {}
    radio::ModemStatus modemStatus() override { return inner_->modemStatus(); }
    std::size_t write(std::string_view bytes) override {
        const std::size_t taken = inner_->write(bytes);
        count_.sent += taken;
        return taken;
    }
    std::size_t pendingInput() override { return inner_->pendingInput(); }
    std::string read(std::size_t count) override {
        std::string bytes = inner_->read(count);
        count_.received += bytes.size();
        for (const char byte : bytes) count_.replies += byte == ';' ? 1 : 0;
        return bytes;
    }
    radio::LineErrors takeLineErrors() override { return inner_->takeLineErrors(); }
    void drain() override { inner_->drain(); }

private:
    std::unique_ptr<radio::SerialPort> inner_;
    LineCount& count_;
};

class CountingOpener : public radio::PortOpener {
public:
    CountingOpener(std::unique_ptr<radio::PortOpener> inner, LineCount& count)
        : inner_(std::move(inner)), count_(count) {}
    radio::OpenResult open(std::string_view portName, const radio::LineSettings& settings) override {
        radio::OpenResult result = inner_->open(portName, settings);
        if (auto* port = std::get_if<std::unique_ptr<radio::SerialPort>>(&result)) {
            return std::unique_ptr<radio::SerialPort>(std::make_unique<CountingPort>(std::move(*port), count_));
        }
        return result;
    }

private:
    std::unique_ptr<radio::PortOpener> inner_;
    LineCount& count_;
};
using Milliseconds = std::chrono::duration<double, std::milli>;

// What a terminal sends for Alt S and Alt X.
const std::string altS = "\x1bs";
const std::string altX = "\x1bx";

constexpr auto livePauses = 4 * radio::pollPause;
constexpr auto readOutPauses = 110 * radio::readPause;
constexpr auto loadPauses = 110 * radio::writePause + radio::identifyPause;

// The pauses the figures are measured against, as the program has them.
void showPauses() {
    struct Shown {
        const char* what;
        std::chrono::milliseconds pause;
    };
    const Shown pauses[] = {{"identification", radio::identifyPause},
                            {"live display", radio::pollPause},
                            {"memory read", radio::readPause},
                            {"memory write", radio::writePause}};
    for (const auto& [what, pause] : pauses) {
        std::printf("pause: %-15s %4lld ms  (%lld steps of %lld ms)\n", what, static_cast<long long>(pause.count()),
                    static_cast<long long>(pause / radio::pauseStep), static_cast<long long>(radio::pauseStep.count()));
    }
}

support::PtyRadioOptions pacedRadio() {
    support::PtyRadioOptions options;
    options.pacing = true;
    options.turnaround = std::chrono::milliseconds(20);
    return options;
}

void report(const char* what, Milliseconds measured, Milliseconds pauses) {
    std::printf("%-22s %10.1f ms   pauses %10.1f ms   ratio %.4f (%+.2f %%)\n", what, measured.count(), pauses.count(),
                measured / pauses, (measured / pauses - 1.0) * 100.0);
}

// Times the IF queries the radio receives, while the live display runs.
void liveCycle(int cycles) {
    support::RadioOnPty radioOnPty(pacedRadio());
    support::FakeTerminal terminal(support::ClockMode::realTime);
    console::Console console(terminal);
    const auto opener = radio::makeTermiosOpener({radioOnPty.devicePath(), radioOnPty.devicePath()});
    radio::RadioLink link(console, *opener);

    std::vector<Clock::time_point> statusQueries;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        std::size_t seen = 0;
        while (!done) {
            const std::string wire = radioOnPty.received();
            std::size_t count = 0;
            for (auto at = wire.find("IF;"); at != std::string::npos; at = wire.find("IF;", at + 1)) ++count;
            if (count > seen) {
                seen = count;
                statusQueries.push_back(Clock::now());
                if (static_cast<int>(seen) > cycles + 1) done = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    bool leaving = false;
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen&) {
        if (done && !leaving) {
            leaving = true;
            t.type(altX);
        }
    });
    link.bindPort("COM1");
    display::runLiveDisplay(console, link);
    done = true;
    watcher.join();
    // The first cycle includes the screen's drawing; time the ones after it.
    const Milliseconds total = statusQueries.back() - statusQueries[1];
    report("live display cycle", total / static_cast<double>(statusQueries.size() - 2), Milliseconds(livePauses));
}

void memoryRoundTrip() {
    const support::ScratchDirectory here;
    const auto files = memory::makeDiskFileStore();

    support::RadioOnPty radioOnPty(pacedRadio());
    support::FakeTerminal terminal(support::ClockMode::realTime);
    terminal.setIdleLimit(std::chrono::minutes(5));
    console::Console console(terminal);
    const auto opener = radio::makeTermiosOpener({radioOnPty.devicePath(), radioOnPty.devicePath()});
    radio::RadioLink link(console, *opener);

    Clock::time_point ended{};
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        if (ended == Clock::time_point{} && support::rowUtf8(screen, 2).starts_with("CH  Frequency")) {
            ended = Clock::now();
            t.type(altS + altX);
        }
    });
    auto started = Clock::now();
    link.bindPort("COM1");
    memory::runMemoryDisplay(console, link, *files);
    report("memory read-out", ended - started, Milliseconds(readOutPauses));

    ended = {};
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        if (ended == Clock::time_point{} &&
            support::rowUtf8(screen, 18).find("Memories are now loaded") != std::string::npos) {
            ended = Clock::now();
            t.type(" ");
        }
    });
    started = Clock::now();
    link.bindPort("COM1");
    memory::runMemoryLoad(console, link, *files);
    report("memory load", ended - started, Milliseconds(loadPauses));
}

// The read-out over a remote link: every reply 300 ms late, the program
// waiting up to 400 ms past each pause. Each exchange should last as long as
// the reply takes to end, whatever the delay allows, and every record must
// be the radio's own.
void lateReadOut() {
    constexpr auto lateness = std::chrono::milliseconds(300);
    constexpr auto linkDelay = std::chrono::milliseconds(400);
    constexpr auto readPause = radio::readPause;
    constexpr int replyCharacters = 24;  // "MR0 cc" + 11 digits, mode, lockout, 4 blanks, ";"
    const support::ScratchDirectory here;
    const auto files = memory::makeDiskFileStore();

    support::PtyRadioOptions options = pacedRadio();
    options.faults.lateBy = lateness;
    support::RadioOnPty radioOnPty(options);
    const sim::Radio radio = radioOnPty.snapshot();
    support::FakeTerminal terminal(support::ClockMode::realTime);
    terminal.setIdleLimit(std::chrono::minutes(5));
    console::Console console(terminal);
    const auto opener = radio::makeTermiosOpener({radioOnPty.devicePath(), radioOnPty.devicePath()});
    radio::RadioLink link(console, *opener, radio::LinkOptions{linkDelay});

    Clock::time_point ended{};
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        if (ended == Clock::time_point{} && support::rowUtf8(screen, 2).starts_with("CH  Frequency")) {
            ended = Clock::now();
            t.type(altS + altX);
        }
    });
    const auto started = Clock::now();
    link.bindPort("COM1");
    memory::runMemoryDisplay(console, link, *files);

    // When the reply's ";" is in, counted from the command: the turnaround,
    // the lateness and the characters at the line rate.
    const auto replyEnd = options.turnaround + lateness + replyCharacters * sim::characterTime(2);
    const Milliseconds delay = replyEnd - readPause;
    const Milliseconds expected = 110 * (Milliseconds(readPause) + delay);
    char what[64];
    std::snprintf(what, sizeof what, "late read-out (+%.1f)", delay.count());
    report(what, ended - started, expected);
    std::printf("%-22s %10.1f ms   (110 x (pause + link delay), the most it may take)\n", "  bound",
                (110 * Milliseconds(readPause + linkDelay)).count());

    std::string saved;
    if (files->readAll(memory::memoryFileName, saved) != memory::FileProblem::none) {
        throw std::runtime_error("the read-out was not saved");
    }
    sim::Radio asked = radio;
    std::vector<std::string> truth;
    for (int channel = memory::firstChannel; channel <= memory::lastChannel; ++channel) {
        truth.push_back(sim::respond(asked, "MR00" + radio::channelLabel(channel)));
    }
    for (int channel = memory::firstSplitChannel; channel <= memory::lastChannel; ++channel) {
        truth.push_back(sim::respond(asked, "MR10" + radio::channelLabel(channel)));
    }
    memory::MemoryFileCursor cursor{saved};
    std::size_t right = 0;
    for (const std::string& own : truth) {
        const auto record = memory::readMemoryRecord(cursor);
        if (record && *record == own) ++right;
    }
    std::printf("%-22s %zu of %zu records right\n", "  saved", right, truth.size());
}

// ---- fixed and reply pacing side by side ------------------------------------

constexpr auto benchTurnaround = std::chrono::milliseconds(20);
// 11 bits a character at 4800 baud.
constexpr Milliseconds lineCharacter{11.0 * 1000.0 / 4800.0};

// The line time of what was counted: every byte at the line rate, and the
// radio's turnaround and lateness before each reply.
Milliseconds lineTime(const LineCount& count, std::chrono::milliseconds lateness) {
    return static_cast<double>(count.sent + count.received) * lineCharacter +
           static_cast<double>(count.replies) * Milliseconds(benchTurnaround + lateness);
}

// What the simulated radio itself spends: its replies' bytes at its own
// character time (the stop bits of the line as set) and the turnaround and
// lateness before each. It takes the commands at once (a pseudo-terminal
// carries them without the line's delay), so this is the least any pacing
// can take against it.
Milliseconds radiosPart(const LineCount& count, std::chrono::milliseconds lateness, int stopBits) {
    return static_cast<double>(count.received) * Milliseconds(sim::characterTime(stopBits)) +
           static_cast<double>(count.replies) * Milliseconds(benchTurnaround + lateness);
}

struct PacedFigures {
    Milliseconds readOut{}, readOutLine{}, readOutRadio{};
    Milliseconds load{}, loadLine{}, loadRadio{};
    Milliseconds cycle{}, cycleLine{}, cycleRadio{};
    std::size_t recordsRight = 0;
    bool loaded = false;
};

// The read-out, the load and `cycles` live-display cycles under one pacing,
// the radio `lateness` late.
PacedFigures pacedRun(radio::Pacing pacing, std::chrono::milliseconds lateness, std::chrono::milliseconds linkDelay,
                      int cycles) {
    PacedFigures figures;
    const support::ScratchDirectory here;
    const auto files = memory::makeDiskFileStore();
    support::PtyRadioOptions options = pacedRadio();
    options.faults.lateBy = lateness;
    support::RadioOnPty radioOnPty(options);
    const sim::Radio original = radioOnPty.snapshot();
    support::FakeTerminal terminal(support::ClockMode::realTime);
    terminal.setIdleLimit(std::chrono::minutes(5));
    console::Console console(terminal);
    LineCount count;
    CountingOpener opener(radio::makeTermiosOpener({radioOnPty.devicePath(), radioOnPty.devicePath()}), count);
    radio::LinkOptions linkOptions;
    linkOptions.linkDelay = linkDelay;
    linkOptions.pacing = pacing;
    radio::RadioLink link(console, opener, linkOptions);

    // The read-out.
    Clock::time_point ended{};
    LineCount at{};
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        if (ended == Clock::time_point{} && support::rowUtf8(screen, 2).starts_with("CH  Frequency")) {
            ended = Clock::now();
            at = count;
            t.type(altS + altX);
        }
    });
    count = {};
    auto started = Clock::now();
    link.bindPort("COM1");
    memory::runMemoryDisplay(console, link, *files);
    figures.readOut = ended - started;
    figures.readOutLine = lineTime(at, lateness);
    figures.readOutRadio = radiosPart(at, lateness, 2);

    std::string saved;
    if (files->readAll(memory::memoryFileName, saved) != memory::FileProblem::none) {
        throw std::runtime_error("the read-out was not saved");
    }
    sim::Radio asked = original;
    memory::MemoryFileCursor cursor{saved};
    for (int half = 0; half < 2; ++half) {
        for (int channel = half == 0 ? memory::firstChannel : memory::firstSplitChannel; channel <= memory::lastChannel;
             ++channel) {
            const std::string own = sim::respond(asked, (half == 0 ? "MR00" : "MR10") + radio::channelLabel(channel));
            const auto record = memory::readMemoryRecord(cursor);
            if (record && *record == own) ++figures.recordsRight;
        }
    }

    // The load, into a radio whose channels were lost.
    radioOnPty.update([](sim::Radio& radio) { radio.memory.fill(sim::MemoryChannel{}); });
    ended = {};
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen& screen) {
        if (ended == Clock::time_point{} &&
            support::rowUtf8(screen, 18).find("Memories are now loaded") != std::string::npos) {
            ended = Clock::now();
            at = count;
            figures.loaded = true;
            t.type(" ");
        } else if (ended == Clock::time_point{} &&
                   support::rowUtf8(screen, 19).find("Press Any Key") != std::string::npos) {
            ended = Clock::now();
            at = count;
            t.type(" ");
        }
    });
    count = {};
    started = Clock::now();
    link.bindPort("COM1");
    memory::runMemoryLoad(console, link, *files);
    figures.load = ended - started;
    figures.loadLine = lineTime(at, lateness);
    figures.loadRadio = radiosPart(at, lateness, 1);
    if (radioOnPty.snapshot().memory != original.memory) figures.loaded = false;

    // Live-display cycles: the IF queries as the radio receives them.
    std::vector<Clock::time_point> statusQueries;
    std::vector<LineCount> counts;
    bool done = false;
    std::size_t seenOnWire = 0;
    const std::size_t wireBefore = radioOnPty.received().size();
    terminal.onRead([&](support::FakeTerminal& t, const console::Screen&) {
        const std::string wire = radioOnPty.received().substr(wireBefore);
        std::size_t seen = 0;
        for (auto found = wire.find("IF;"); found != std::string::npos; found = wire.find("IF;", found + 1)) ++seen;
        if (seen > seenOnWire) {
            seenOnWire = seen;
            statusQueries.push_back(Clock::now());
            counts.push_back(count);
        }
        if (static_cast<int>(seenOnWire) > cycles + 1 && !done) {
            done = true;
            t.type(altX);
        }
    });
    count = {};
    link.bindPort("COM1");
    display::runLiveDisplay(console, link);
    if (statusQueries.size() < 3) throw std::runtime_error("too few live-display cycles");
    const double timed = static_cast<double>(statusQueries.size() - 2);
    figures.cycle = (statusQueries.back() - statusQueries[1]) / timed;
    LineCount between;
    between.sent = counts.back().sent - counts[1].sent;
    between.received = counts.back().received - counts[1].received;
    between.replies = counts.back().replies - counts[1].replies;
    figures.cycleLine = lineTime(between, lateness) / timed;
    figures.cycleRadio = radiosPart(between, lateness, 2) / timed;
    return figures;
}

void pacedRow(const char* what, const char* pacing, long long late, Milliseconds measured, Milliseconds line,
              Milliseconds radio, const std::string& note) {
    std::printf("| %-10s | %4lld | %-6s | %9.1f | %9.1f | %5.2fx | %9.1f | %5.2fx | %s |\n", what, late, pacing,
                measured.count(), line.count(), measured / line, radio.count(), measured / radio, note.c_str());
    std::fflush(stdout);
}

// The table of bench/README.md's section on pacing, one row a figure.
void pacingSideBySide(int cycles) {
    std::printf(
        "\n| what | late ms | pacing | measured ms | line time ms | ratio | radio's part ms | ratio | notes |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto lateness : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
        for (const auto pacing : {radio::Pacing::fixed, radio::Pacing::reply}) {
            // A late radio needs --link-delay under fixed pacing; reply pacing goes without.
            const auto linkDelay = pacing == radio::Pacing::fixed && lateness.count() > 0
                                       ? std::chrono::milliseconds(400)
                                       : std::chrono::milliseconds(0);
            const PacedFigures f = pacedRun(pacing, lateness, linkDelay, cycles);
            const char* name = pacing == radio::Pacing::fixed ? "fixed" : "reply";
            const std::string delay = linkDelay.count() > 0 ? ", --link-delay 400" : "";
            pacedRow("read-out", name, lateness.count(), f.readOut, f.readOutLine, f.readOutRadio,
                     std::to_string(f.recordsRight) + " of 110 records right" + delay);
            pacedRow("load", name, lateness.count(), f.load, f.loadLine, f.loadRadio,
                     (f.loaded ? "every channel loaded" : "NOT loaded") + delay);
            pacedRow("live cycle", name, lateness.count(), f.cycle, f.cycleLine, f.cycleRadio,
                     delay.empty() ? "" : delay.substr(2));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;
    try {
        const std::string only = argc > 2 ? argv[2] : "";
        showPauses();
        if (only.empty() || only == "live") liveCycle(cycles);
        if (only.empty() || only == "memory") memoryRoundTrip();
        if (only.empty() || only == "late") lateReadOut();
        if (only.empty() || only == "pacing") pacingSideBySide(cycles);
    } catch (const console::ProgramEnd& end) {
        std::fprintf(stderr, "ended: %d %s\n", end.exitStatus, end.diagnostic.c_str());
        return 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "failed: %s\n", failure.what());
        return 1;
    }
    return 0;
}

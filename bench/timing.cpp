// Real-time figures of the radio exchanges, against the simulated radio on a
// pseudo-terminal with 4800-baud pacing and a 20 ms turnaround:
//   - one live-display cycle against the sum of its four pauses,
//   - the memory read-out against 110 x its pause,
//   - the load against 110 x its pause and the identity query's after them,
//   - the read-out over a link that answers 300 ms late, with --link-delay 400,
//     against 110 x (its pause + the time the reply's end comes after it).
// The goal for each is within 2 %.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "display/live_display.h"
#include "memory/file_store.h"
#include "memory/memory_display_screen.h"
#include "memory/memory_load_screen.h"
#include "radio/link.h"
#include "radio/termios_port.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"
#include "memory/memory_file.h"
#include "memory/memory_record.h"
#include "radio/protocol.h"
#include "sim/line_server.h"
#include "sim/radio.h"

namespace {

using Clock = std::chrono::steady_clock;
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
    std::printf("%-22s %10.1f ms   pauses %10.1f ms   ratio %.4f (%+.2f %%)\n", what, measured.count(),
                pauses.count(), measured / pauses, (measured / pauses - 1.0) * 100.0);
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
    report("live display cycle", total / static_cast<double>(statusQueries.size() - 2),
           Milliseconds(livePauses));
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
        if (ended == Clock::time_point{} && support::rowUtf8(screen, 18).find("Memories are now loaded") != std::string::npos) {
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

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;
    try {
        const std::string only = argc > 2 ? argv[2] : "";
        showPauses();
        if (only.empty() || only == "live") liveCycle(cycles);
        if (only.empty() || only == "memory") memoryRoundTrip();
        if (only.empty() || only == "late") lateReadOut();
    } catch (const console::ProgramEnd& end) {
        std::fprintf(stderr, "ended: %d %s\n", end.exitStatus, end.diagnostic.c_str());
        return 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "failed: %s\n", failure.what());
        return 1;
    }
    return 0;
}

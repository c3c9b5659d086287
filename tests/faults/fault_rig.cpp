// SPDX-License-Identifier: GPL-3.0-or-later
#include "fault_rig.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "memory/memory_bank.h"
#include "memory/memory_record.h"
#include "radio/protocol.h"
#include "radio/termios_port.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

// Generous: the machine may be busy with other tests.
constexpr auto lineLimit = 5s;      // a sent line to reach the radio and be answered
// Spent in full only when no answer turns up, as catchUp stops waiting as soon as a byte is ready
// for the program.
constexpr auto answerGrace = 50ms;  // an answer to cross the pty once the radio has given it
constexpr auto lookAgain = 100us;
// Longer than runLimit so that the check made at each screen read throws first, with a proper test
// failure; the watchdog is left for a program that has stopped reading the screen.
constexpr auto watchdogLimit = std::chrono::seconds(runLimit) + 20s;
// The failure report ignores keys typed in its first moments; the rig
// answers once the report has been up this long on the terminal's clock.
constexpr auto reportKeyAfter = 1s;

// Passes every call to the wrapped port and notes in the shared log which lines went out and which
// bytes came back after each.
class LoggingPort : public radio::SerialPort {
public:
    LoggingPort(std::unique_ptr<radio::SerialPort> inner, std::shared_ptr<PortLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    radio::ModemStatus modemStatus() override { return inner_->modemStatus(); }
    std::size_t write(std::string_view bytes) override {
        // The port may take fewer bytes than offered. Only those taken are logged, so a caller
        // that offers the rest again does not have them counted twice.
        const std::size_t taken = inner_->write(bytes);
        for (const char byte : bytes.substr(0, taken)) {
            if (byte != '\r') {
                log_->sending += byte;
                continue;
            }
            // A line may be spread over several writes: "MR0" and then "01;\r" count as one line,
            // "MR001;". The exchange also empties the buffer for the next line. A bare '\r' counts
            // too, which keeps linesSent in step with the '\r' count catchUp takes from the wire.
            log_->lastLine = std::exchange(log_->sending, {});
            ++log_->linesSent;
        }
        return taken;
    }
    std::size_t pendingInput() override { return inner_->pendingInput(); }
    std::string read(std::size_t count) override {
        std::string bytes = inner_->read(count);
        // Bytes are filed under the last finished line; text still waiting for its '\r' does not
        // change that. Empty reads are dropped, so polling does not fill the log.
        if (!bytes.empty()) log_->reads.push_back({log_->lastLine, bytes});
        return bytes;
    }
    radio::LineErrors takeLineErrors() override { return inner_->takeLineErrors(); }
    void drain() override { inner_->drain(); }

private:
    std::unique_ptr<radio::SerialPort> inner_;
    std::shared_ptr<PortLog> log_;
};

class LoggingOpener : public radio::PortOpener {
public:
    LoggingOpener(std::unique_ptr<radio::PortOpener> inner, std::shared_ptr<PortLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    radio::OpenResult open(std::string_view portName, const radio::LineSettings& settings) override {
        radio::OpenResult result = inner_->open(portName, settings);
        // Only a successful open is wrapped. Any other outcome goes back to the caller unchanged.
        if (auto* port = std::get_if<std::unique_ptr<radio::SerialPort>>(&result)) {
            return std::unique_ptr<radio::SerialPort>(std::make_unique<LoggingPort>(std::move(*port), log_));
        }
        return result;
    }

private:
    std::unique_ptr<radio::PortOpener> inner_;
    std::shared_ptr<PortLog> log_;
};

// The condition is tested before the clock, so one that already holds succeeds even when the
// deadline has passed.
template <typename Condition>
bool waitUntil(Condition condition, RealClock::time_point deadline) {
    while (!condition()) {
        if (RealClock::now() >= deadline) return false;
        std::this_thread::sleep_for(lookAgain);
    }
    return true;
}

}  // namespace

// Kept on the heap and used by the thread through a reference, so it must stay alive until the
// thread has been joined.
struct Watchdog::State {
    std::mutex lock;
    std::condition_variable disarmed;
    bool done = false;
    std::thread thread;
};

Watchdog::Watchdog(std::chrono::seconds limit, std::string what) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.thread = std::thread([&state, limit, what = std::move(what)] {
        std::unique_lock hold(state.lock);
        // The predicate covers both a spurious wake and a disarm that comes before the thread
        // starts waiting. The result is false only if done is still unset when the limit runs out.
        if (!state.disarmed.wait_for(hold, limit, [&state] { return state.done; })) {
            std::fprintf(stderr, "%s: still running after %lld s, taken as a hang\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            // An exception thrown here could not unwind the thread that hangs, so the whole
            // process is ended.
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        // Setting done under the lock keeps the change from slipping in between the thread's test
        // and its sleep, where the notification would be lost.
        const std::lock_guard hold(state_->lock);
        state_->done = true;
    }
    state_->disarmed.notify_all();
    state_->thread.join();
}

std::unique_ptr<radio::PortOpener> loggingPorts(std::unique_ptr<radio::PortOpener> inner,
                                                std::shared_ptr<PortLog> log) {
    return std::make_unique<LoggingOpener>(std::move(inner), std::move(log));
}

radio::LinkOptions pacedBy(radio::Pacing pacing, std::chrono::milliseconds linkDelay) {
    radio::LinkOptions options;
    options.linkDelay = linkDelay;
    options.pacing = pacing;
    return options;
}

std::string pacingTestName(radio::Pacing pacing) {
    std::string name(radio::nameOf(pacing));
    // Expects a non-empty name starting with a lower-case ASCII letter: 'r' becomes 'R'.
    name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

PtyStation::PtyStation(support::PtyRadioOptions options, support::ClockMode clock, radio::LinkOptions linkOptions)
    : pty(std::move(options)),
      terminal(clock),
      opener(loggingPorts(radio::makeTermiosOpener({pty.devicePath(), pty.devicePath()}), portLog)),
      link(console, *opener, linkOptions),
      virtualClock_(clock == support::ClockMode::virtualTime),
      started_(RealClock::now()),
      watchdog_(std::chrono::duration_cast<std::chrono::seconds>(watchdogLimit), "fault test") {
    // The real-time guard below ends a run that goes on too long; the
    // terminal's own idle limit must not end it first.
    terminal.setIdleLimit(std::chrono::hours(24));
    // The order matters: the radio is brought up to date before anything looks at the screen, and
    // the script is not called while a failure report is showing. The callback holds this, so the
    // station must stay where it was built.
    terminal.onRead([this](support::FakeTerminal& keyboard, const console::Screen& screen) {
        if (RealClock::now() - started_ > runLimit) {
            throw std::runtime_error("the screen was still running after the rig's time limit");
        }
        if (virtualClock_ && !hungUp_) catchUp();
        if (!report_(keyboard, screen) && script_) script_(keyboard, screen);
    });
}

void PtyStation::script(Script script) { script_ = std::move(script); }

// Splits what the radio received at each '\r'. Text after the last '\r' is an unfinished line and
// is left out: "FA;\rIF" gives just "FA;".
std::vector<std::string> PtyStation::lines() const {
    std::vector<std::string> lines;
    const std::string wire = pty.received();
    std::size_t start = 0;
    for (std::size_t end = wire.find('\r'); end != std::string::npos; end = wire.find('\r', start)) {
        lines.push_back(wire.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void PtyStation::hangUp() {
    hungUp_ = true;
    pty.hangUp();
}

// Every line sent has reached the radio, the radio has answered every
// command, and its answer (if it gave one) waits for the program.
void PtyStation::catchUp() {
    // One deadline covers both the arrival and the answering, so together they take at most
    // lineLimit.
    const auto deadline = RealClock::now() + lineLimit;
    std::string wire;
    const bool arrived = waitUntil(
        [&] {
            // The snapshot that satisfies the wait is kept, and the commands are counted from it
            // below.
            wire = pty.received();
            return countOf(wire, "\r") >= portLog->linesSent;
        },
        deadline);
    if (!arrived) throw std::runtime_error("a line the program sent never reached the radio");
    // Commands are counted by ';' and not by line, since one line may hold several: "FA;IF;\r"
    // needs two answers.
    const std::size_t commands = countOf(wire, ";");
    if (!waitUntil([&] { return pty.answered() >= commands; }, deadline)) {
        throw std::runtime_error("the radio did not answer");
    }
    // Once the grace has passed for these answers with nothing coming and
    // the radio has nothing more to send, polls that follow (a reply-paced
    // wait for an answer that never comes) need not wait again.
    const std::size_t answers = pty.answered();
    // A new answer makes the grace due again.
    if (answers != graceFor_) {
        graceFor_ = answers;
        graceSpent_ = false;
    }
    if (graceSpent_ && pty.idle()) return;
    // Running out of time is no error here, as a command may have no reply. Remembering it means a
    // hundred polls for a missing answer cost 50 ms and not 5 s.
    if (!waitUntil([&] { return pty.waitingAtProgram() > 0; }, RealClock::now() + answerGrace)) graceSpent_ = true;
}

// Returns true as long as the prompt is showing, which holds the script back. The key is typed
// once per object: with the prompt first seen at 12.0 s, at the first read from 13.0 s on.
bool ReportKey::operator()(support::FakeTerminal& keyboard, const console::Screen& screen) {
    if (!showsText(screen, failurePrompt)) return false;
    const auto now = keyboard.now();
    if (!shownAt_) shownAt_ = now;
    if (!typed_ && now - *shownAt_ >= reportKeyAfter) {
        keyboard.type("x");
        typed_ = true;
    }
    return true;
}

// Gives the ProgramEnd that run threw, or nothing if run returned normally. Other exceptions, such
// as the rig's own runtime_error, pass through to the test.
std::optional<console::ProgramEnd> endOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const console::ProgramEnd& end) {
        return end;
    }
    return std::nullopt;
}

// Rows are searched one at a time, so text that continues on the next row is not found.
bool showsText(const console::Screen& screen, std::string_view cp437) {
    for (int row = 1; row <= console::screenRows; ++row) {
        if (console::rowText(screen, row).find(cp437) != std::string::npos) return true;
    }
    return false;
}

std::string cells(const console::Screen& screen, int row, int column, int length) {
    return console::cellsAt(screen, row, column, length);
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty,
// because the search moves on by its length.
std::size_t countOf(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string fileOf(const std::vector<std::string>& records) {
    std::string file;
    for (const auto& text : records) file += memory::memoryRecord(text);
    return file;
}

// The order is fixed: the MR00 command for every channel, then MR10 from firstSplitChannel up.
// repliesOf keeps it, so a reply and its command share an index.
std::vector<std::string> readOutCommands() {
    std::vector<std::string> commands;
    for (int channel = memory::firstChannel; channel <= memory::lastChannel; ++channel) {
        commands.push_back("MR00" + radio::channelLabel(channel));
    }
    for (int channel = memory::firstSplitChannel; channel <= memory::lastChannel; ++channel) {
        commands.push_back("MR10" + radio::channelLabel(channel));
    }
    return commands;
}

// The radio is taken by value and the same object answers all the commands in turn.
std::vector<std::string> repliesOf(sim::Radio radio) {
    std::vector<std::string> replies;
    for (const std::string& command : readOutCommands()) replies.push_back(sim::respond(radio, command));
    return replies;
}

std::vector<std::string> recordsOf(std::string_view bytes) {
    std::vector<std::string> records;
    memory::MemoryFileCursor cursor{bytes};
    // Each read moves the cursor on. The loop ends at the first read that yields no record, so the
    // result is empty if the first one fails.
    for (auto record = memory::readMemoryRecord(cursor); record; record = memory::readMemoryRecord(cursor)) {
        records.push_back(*record);
    }
    return records;
}

}  // namespace faults

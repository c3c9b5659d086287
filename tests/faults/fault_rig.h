// SPDX-License-Identifier: GPL-3.0-or-later
// What the fault tests share: the program's screens against the simulated
// radio on a pseudo-terminal, through the real Console, RadioLink, termios
// port and disk store, with the keyboard scripted from what the screen shows.
//
// By default the terminal runs on the virtual clock and each wait of the
// program lasts, in real time, only until the radio has caught up with the
// line: every command line the program has sent has reached the radio and
// been answered, and the answer waits on the program's side (or a short
// grace has passed for an answer that never comes). So a pause of 300 ms
// ends with the reply in after a millisecond or two. The port is the real
// termios port; the rig only logs what is written and read through it. The
// failure report's key is typed by the rig; a watchdog ends the whole test
// process when a run stops calling back (a hang).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "radio/link.h"
#include "sim/radio.h"
#include "support/fake_terminal.h"
#include "support/radio_on_pty.h"
#include "support/scratch_directory.h"

// How a pacing shows in a test's parameter: its name (found by argument-dependent lookup).
namespace radio {
inline void PrintTo(Pacing pacing, std::ostream* out) { *out << nameOf(pacing); }
}  // namespace radio

namespace faults {

using support::ScratchDirectory;

// The link's options under a pacing, with a link delay; the rest as by default.
radio::LinkOptions pacedBy(radio::Pacing, std::chrono::milliseconds linkDelay = {});
// For tests run under each pacing: the pacings, and their names in test names.
inline constexpr radio::Pacing bothPacings[] = {radio::Pacing::fixed, radio::Pacing::reply};
std::string pacingTestName(radio::Pacing);

// Ends the test process (abort, with a line on stderr) unless disarmed, by
// destruction, within `limit`: a program that hangs in a system call never
// reaches the script again, so nothing else could stop it.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the program sent and read through the ports it opened, as seen at
// the SerialPort interface. Used on the program's thread only.
struct PortLog {
    // A read that returned bytes, and the command line sent last before it.
    struct Read {
        std::string after;
        std::string bytes;
    };
    std::size_t linesSent = 0;
    std::string lastLine;  // without its CR
    std::vector<Read> reads;
    std::string sending;  // the line being written
};

// Opens through `inner` and writes into `log` what each opened port is
// given to send and what it reads; every operation is the inner port's own.
std::unique_ptr<radio::PortOpener> loggingPorts(std::unique_ptr<radio::PortOpener> inner, std::shared_ptr<PortLog> log);

using Script = std::function<void(support::FakeTerminal&, const console::Screen&)>;
using TerminalTime = console::Terminal::Clock::time_point;

// Types the key the failure report waits for, once the report has been up
// past its first moments (keys typed before that are discarded by design).
class ReportKey {
public:
    // True when the screen shows the report; then the key is typed (once).
    bool operator()(support::FakeTerminal&, const console::Screen&);
    // When the report first showed, on the terminal's clock.
    std::optional<TerminalTime> shownAt() const { return shownAt_; }

private:
    std::optional<TerminalTime> shownAt_;
    bool typed_ = false;
};

inline constexpr std::string_view failurePrompt = "Hit any key to return to system";
// Longest real time one run of a screen may take before the rig fails it: a
// guard against a hang, so generous enough for a sanitizer build on two busy
// cores (a silent radio's load under reply pacing takes 18 s under
// ThreadSanitizer on an idle machine, and over 40 s on a loaded one).
inline constexpr std::chrono::seconds runLimit{120};

// One run's world: the radio on a pty, the scripted terminal, the Console,
// the termios opener bound to the pty as COM1 and COM2, and the RadioLink.
class PtyStation {
public:
    // `link` paced as `linkOptions` say (the fixed pauses by default).
    explicit PtyStation(support::PtyRadioOptions = {}, support::ClockMode = support::ClockMode::virtualTime,
                        radio::LinkOptions linkOptions = {});
    PtyStation(const PtyStation&) = delete;
    PtyStation& operator=(const PtyStation&) = delete;

    // Runs at every read of the keyboard, after the rig's own part, with the
    // screen last shown (not while the failure report is up).
    void script(Script);
    // When the failure report first showed, if it did.
    std::optional<TerminalTime> reportShownAt() const { return report_.shownAt(); }
    // The command lines the radio has received so far, without their CR.
    std::vector<std::string> lines() const;

    // Pulls the plug on the radio (RadioOnPty::hangUp); the rig stops waiting
    // for it to catch up.
    void hangUp();

    support::RadioOnPty pty;
    support::FakeTerminal terminal;
    console::Console console{terminal};
    // What went through every port the program opened here.
    std::shared_ptr<PortLog> portLog = std::make_shared<PortLog>();
    std::unique_ptr<radio::PortOpener> opener;
    radio::RadioLink link;

private:
    void catchUp();

    Script script_;
    ReportKey report_;
    bool virtualClock_;
    bool hungUp_ = false;
    // The answer count the last grace was given for, and whether it passed
    // with nothing arriving.
    std::size_t graceFor_ = 0;
    bool graceSpent_ = false;
    std::chrono::steady_clock::time_point started_;
    Watchdog watchdog_;
};

// The end of a run that ended the program, or nothing when it returned.
std::optional<console::ProgramEnd> endOf(const std::function<void()>& run);

bool showsText(const console::Screen&, std::string_view cp437);
// The cells of a row from a column, as CP437 bytes.
std::string cells(const console::Screen&, int row, int column, int length);
std::size_t countOf(std::string_view text, std::string_view part);

// Every record of a memory file as the loading reads it, in order.
std::vector<std::string> recordsOf(std::string_view fileBytes);
// The memory file holding these records, in order.
std::string fileOf(const std::vector<std::string>& records);
// The 110 commands of a full read-out in order (without ";"): channels
// 0..99, then the transmit halves of 90..99; and the radio's replies to them.
std::vector<std::string> readOutCommands();
std::vector<std::string> repliesOf(sim::Radio radio);

// The keys and screen texts the fault tests drive and wait for.
inline constexpr std::string_view altS = "\x1bs";
inline constexpr std::string_view altX = "\x1bx";
inline constexpr std::string_view pageHeader = "CH  Frequency  Mode";
inline constexpr std::string_view loadDone = "Press Any Key to Continue";

}  // namespace faults

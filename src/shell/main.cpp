// SPDX-License-Identifier: GPL-3.0-or-later
// ts440ctl: control program for a Kenwood TS-440S through its computer interface.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/ncurses_terminal.h"
#include "console/signals.h"
#include "console/unattended_terminal.h"
#include "flrig/framing.h"
#include "memory/file_store.h"
#include "radio/link.h"
#include "radio/radio_state.h"
#include "radio/scheduler.h"
#include "radio/termios_port.h"
#include "radio/trace.h"
#include "rigctld/station.h"
#include "service/service.h"
#include "shell/command_line.h"
#include "shell/link_check.h"
#include "shell/run_end.h"
#include "shell/safe_text.h"
#include "shell/simulator_child.h"
#include "shell/startup.h"

namespace {

constexpr int usageExitStatus = 2;

// One line on stderr; a path or a reason may hold bytes that must not reach
// the terminal raw.
void tell(std::string_view said) { std::cerr << "ts440ctl: " << shell::safeText(said) << "\n"; }

// The trace header's words for this run: the program, how it runs, its ports.
std::string traceAbout(const shell::CommandLine& line) {
    std::string about = shell::versionText();
    while (!about.empty() && about.back() == '\n') about.pop_back();
    const std::string ports = line.simulate ? "the simulated radio" : "COM1 " + line.com1 + ", COM2 " + line.com2;
    if (line.serve) {
        about += " --serve " +
                 (line.simulate ? ports : line.servePort + " " + (line.servePort == "COM2" ? line.com2 : line.com1));
    } else {
        about += (line.checkPort.empty() ? "" : " --check " + line.checkPort) + ", " + ports;
    }
    return radio::escapeTraceBytes(about);
}

// What both ways of running share, acquired before any terminal is touched
// so that a refusal is one plain line: the simulated radio when asked for,
// the devices behind the port names, the trace file.
struct RadioSide {
    // A trace `held` gets its first line when the caller says: once the
    // ports are taken.
    explicit RadioSide(const shell::CommandLine& line, radio::TraceStart start = radio::TraceStart::now)
        : ports{line.com1, line.com2} {
        if (line.simulate) {
            simulator.emplace(shell::simulatorBesideProgram());
            ports = {simulator->devicePath(), simulator->devicePath()};
        }
        if (!line.trace.empty()) trace = radio::openTraceFile(line.trace, traceAbout(line), start);
    }
    // Declared before the terminal, this ends after it: the screen is restored.
    ~RadioSide() {
        if (trace && !trace->lossReport().empty()) tell(trace->lossReport());
    }
    RadioSide(const RadioSide&) = delete;
    RadioSide& operator=(const RadioSide&) = delete;

    std::optional<shell::SimulatorChild> simulator;
    radio::PortMap ports;
    std::unique_ptr<radio::TraceSink> trace;
};

// The Station's listeners: the control port, the flrig port, or both.
std::vector<rigctld::Listener> listenersOf(const shell::CommandLine& line) {
    std::vector<rigctld::Listener> listeners;
    if (line.rigctld) listeners.push_back(rigctld::controlPortListener(*line.rigctld));
    if (line.flrig) listeners.push_back(flrig::listener(*line.flrig));
    return listeners;
}

// How the screens ended, and the port they used (empty before the port
// question was answered).
struct StationEnd {
    console::ProgramEnd end;
    bool noRadio = false;
    shell::TriedPort port;
};

// Opens as `inner` does; a held trace gets its first line once a port is
// taken, so that a run refused its port (held by a running service) leaves
// that service's trace alone.
class TraceOnceOpened final : public radio::PortOpener {
public:
    TraceOnceOpened(radio::PortOpener& inner, radio::TraceSink* trace) : inner_(inner), trace_(trace) {}
    radio::OpenResult open(std::string_view portName, const radio::LineSettings& settings) override {
        radio::OpenResult opened = inner_.open(portName, settings);
        if (trace_ != nullptr && std::holds_alternative<std::unique_ptr<radio::SerialPort>>(opened)) trace_->begin();
        return opened;
    }

private:
    radio::PortOpener& inner_;
    radio::TraceSink* trace_;
};

// Everything the program acquires lives in this scope, so that by the time
// main prints a diagnostic the port is released, the terminal restored and
// the simulated radio ended. `lockNotice` gets why a port was opened
// without its lock file, for main to print then too.
StationEnd runStation(const shell::CommandLine& line, std::string& lockNotice) {
    RadioSide side(line, radio::TraceStart::held);
    console::NcursesTerminal terminal;
    rigctld::ServingTerminal serving(terminal, STDIN_FILENO);
    const bool serves = line.rigctld || line.flrig;
    console::Console console(serves ? static_cast<console::Terminal&>(serving) : terminal);
    // Kept for later: while ncurses owns the screen nothing may go to stderr.
    const auto opener = radio::makeTermiosOpener(
        side.ports,
        radio::LockSettings{line.lockDir, [&lockNotice](std::string notice) { lockNotice = std::move(notice); }});
    TraceOnceOpened traced(*opener, side.trace.get());
    radio::RadioLink link(console, traced,
                          radio::LinkOptions{line.linkDelay, side.trace.get(), line.handshake, line.pacing});
    // Everything that speaks to the radio goes through the one scheduler,
    // which feeds the one model of the radio's state.
    radio::RadioState radioState;
    radio::Scheduler scheduler(console, link, radioState);
    // Declared after the link: it ends first, and a keyed radio is unkeyed through it.
    std::optional<rigctld::Station> station;
    if (serves) {
        station.emplace(console, scheduler, listenersOf(line),
                        rigctld::StationOptions{line.txLimit, {}, line.reach, line.vfoMode});
        serving.attach(&*station);
    }
    struct Detach {
        rigctld::ServingTerminal& serving;
        ~Detach() { serving.attach(nullptr); }
    } detach{serving};
    const auto files = memory::makeDiskFileStore();
    StationEnd result;
    result.port.simulated = line.simulate;
    std::string portName;
    try {
        result.noRadio = shell::runProgram(console, scheduler, *files, line.port, &portName) == shell::RunEnd::noRadio;
        if (result.noRadio) result.end.exitStatus = shell::noRadioExitStatus;
    } catch (const console::ProgramEnd& end) {
        result.end = end;
    }
    result.port.portName = portName;
    result.port.device = portName == "COM2" ? side.ports.com2 : side.ports.com1;
    return result;
}

// The link check: the same link and opening as the screens, reported in
// plain lines on stdout; the terminal is left as it is.
int runCheck(const shell::CommandLine& line) {
    RadioSide side(line, radio::TraceStart::held);
    console::UnattendedTerminal terminal;
    console::Console console(terminal);
    // No screen here: a notice can go out at once.
    const auto opener = radio::makeTermiosOpener(
        side.ports, radio::LockSettings{line.lockDir, [](const std::string& notice) { tell(notice); }});
    TraceOnceOpened traced(*opener, side.trace.get());
    radio::RadioLink link(console, traced,
                          radio::LinkOptions{line.linkDelay, side.trace.get(), line.handshake, line.pacing});
    const std::string device = line.checkPort == "COM2" ? side.ports.com2 : side.ports.com1;
    return shell::runLinkCheck(console, link, {line.checkPort, device, line.handshake, line.linkDelay}, std::cout);
}

// The control port with no screen: the log goes to stderr at once, one
// line per event, nothing in it that could drive a terminal.
int runService(const shell::CommandLine& line) {
    RadioSide side(line, radio::TraceStart::held);
    std::string lastNotice;
    const service::Log log = [](const std::string& said) {
        std::string oneLine = said;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        tell(oneLine);
    };
    // The same notice at every reopening is told once.
    const auto opener =
        radio::makeTermiosOpener(side.ports, radio::LockSettings{line.lockDir, [&lastNotice, &log](std::string notice) {
                                                                     if (notice != lastNotice) log(notice);
                                                                     lastNotice = std::move(notice);
                                                                 }});
    service::Settings settings{
        line.servePort,
        line.servePort == "COM2" ? side.ports.com2 : side.ports.com1,
        line.rigctld.value_or(rigctld::Endpoint{}),
        line.txLimit,
        radio::LinkOptions{line.linkDelay, side.trace.get(), line.handshake, shell::servicePacing(line)},
        line.reach,
        true,
        std::nullopt,
        line.vfoMode};
    // --flrig alone serves the flrig port alone.
    settings.rigctld = line.rigctld || !line.flrig;
    settings.flrig = line.flrig;
    return service::run(*opener, settings, log);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const shell::CommandLine line = shell::parseCommandLine(arguments);
    if (!line.error.empty()) {
        tell(line.error);
        std::cerr << shell::tryHelpText();
        return usageExitStatus;
    }
    if (line.help) {
        std::cout << shell::usageText();
        return 0;
    }
    if (line.version) {
        std::cout << shell::versionText();
        return 0;
    }
    console::installTerminationHandlers();
    if (line.serve) {
        try {
            // SIGHUP reopens the trace (log rotation) rather than ending the service.
            console::installReopenHandler();
            return runService(line);
        } catch (const std::exception& failure) {
            tell(failure.what());
            return service::badSetupStatus;
        }
    }
    if (!line.checkPort.empty()) {
        try {
            return runCheck(line);
        } catch (const std::exception& failure) {
            tell(failure.what());
            return console::failureExitStatus;
        }
    }
    std::string lockNotice;
    const auto tellLockNotice = [&lockNotice] {
        if (!lockNotice.empty()) tell(lockNotice);
    };
    try {
        const StationEnd station = runStation(line, lockNotice);
        const console::ProgramEnd& end = station.end;
        tellLockNotice();
        std::string said = end.failure;
        if (!end.diagnostic.empty()) said += (said.empty() ? "" : ": ") + end.diagnostic;
        if (!said.empty()) tell(said + shell::failureHint(end.failure, station.port));
        if (station.noRadio) tell(shell::noRadioLine(station.port));
        return end.exitStatus;
    } catch (const std::exception& failure) {
        tellLockNotice();
        tell(failure.what());
        return console::failureExitStatus;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// ts440sim: a simulated TS-440S on a fresh pseudo-terminal (or on a serial
// device), for running ts440ctl without the radio. Prints the device path on
// stdout, serves until SIGTERM, SIGINT or SIGHUP, then takes in and acts on
// what is still waiting on its line and exits 0.
// Exit status 2: options not understood; 1: the system refused something.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/line_server.h"
#include "sim/options.h"
#include "sim/panel.h"
#include "sim/radio.h"

namespace {

constexpr int exitSignalled = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

#ifndef TS440_VERSION
#define TS440_VERSION "0.0.0"
#endif
constexpr std::string_view versionText = "ts440sim " TS440_VERSION "\n";
// What --noise sends before a reply: a byte no reply holds.
constexpr char lineNoise = static_cast<char>(0xff);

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

void writeAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw systemFailure("cannot write " + path);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Writes a temporary file beside `path` and renames it over `path`, so that
// a reader sees either the old text or the new one, never half of it.
void replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        sim::Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.get() < 0) throw systemFailure("cannot create " + temporary);
        writeAll(file.get(), text, temporary);
        if (!file.close()) throw systemFailure("cannot write " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw systemFailure("cannot replace " + path);
}

void announcePath(const sim::Options& options, const std::string& path) {
    if (std::printf("%s\n", path.c_str()) < 0 || std::fflush(stdout) != 0) {
        throw systemFailure("cannot print the device path");
    }
    if (!options.pathFile.empty()) replaceFile(options.pathFile, path + "\n");
}

// The front panel's input: a FIFO (made when missing) held open for reading
// and writing, so that a writer coming and going never ends it; a file is
// read to its end once.
sim::Descriptor openPanel(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) throw systemFailure("cannot make the FIFO " + path);
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) throw systemFailure("cannot look at " + path);
    const int mode = S_ISFIFO(seen.st_mode) ? O_RDWR : O_RDONLY;
    sim::Descriptor panel(::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC));
    if (panel.get() < 0) throw systemFailure("cannot open " + path);
    return panel;
}

// A taken setting (a command with no reply) changes what the status says, or
// may: with AI1 the radio then sends it, as after a change at its panel. AI
// itself changes nothing the status says.
bool sendsStatusAfter(const sim::Radio& radio, std::string_view command, const sim::Answer& answer) {
    return radio.autoInformation && answer.reply.empty() && !command.starts_with("AI");
}

int serve(const sim::Options& options) {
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

    sim::LineServer* serving = nullptr;
    // `byCommand`: a status asked for before the push goes out shows the change too.
    const auto pushIfAsked = [&](bool byCommand) {
        if (radio.autoInformation && !options.ignoreAutoInformation && serving) serving->requestPush(byCommand);
    };
    sim::LineServer server(line, options.timing, [&](std::string_view command) {
        const sim::Radio before = radio;
        sim::Answer answer{sim::respond(radio, command), options.faults};
        if (!answer.reply.empty()) answer.reply.insert(0, options.noiseBefore, lineNoise);
        if (radio != before) dump();
        if (sendsStatusAfter(radio, command, answer)) pushIfAsked(true);
        // AI0 stops a status that waits for the line too.
        if (!radio.autoInformation && serving) serving->cancelPush();
        return answer;
    });
    serving = &server;
    sim::Descriptor panel;
    sim::PanelReader panelLines;
    if (!options.panelFile.empty()) {
        panel = openPanel(options.panelFile);
        server.watch(panel.get(), [&](std::string_view bytes) {
            for (const std::string& action : panelLines.take(bytes)) {
                const sim::Radio before = radio;
                const std::string wrong = sim::applyPanelLine(radio, action);
                if (!wrong.empty()) std::fprintf(stderr, "ts440sim: panel: %s\n", wrong.c_str());
                if (radio == before) continue;
                dump();
                pushIfAsked(false);
            }
        });
    }
    sim::Descriptor received;
    if (!options.receivedFile.empty()) {
        received = sim::Descriptor(
            ::open(options.receivedFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
        if (received.get() < 0) throw systemFailure("cannot create " + options.receivedFile);
        // Unbuffered: a test reads the file while the radio runs.
        server.onReceived([&](std::string_view bytes) { writeAll(received.get(), bytes, options.receivedFile); });
    }
    server.run(wakeRead.get(), [] { return stopRequested != 0; });
    dump();
    return exitSignalled;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const sim::ParsedOptions parsed = sim::parseOptions(arguments);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ts440sim: %s\n%s", parsed.error.c_str(), std::string(sim::tryHelpText()).c_str());
        return exitUsage;
    }
    if (parsed.options.help) {
        std::fputs(std::string(sim::usageText()).c_str(), stdout);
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

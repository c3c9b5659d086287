// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/simulator_child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "console/unique_fd.h"

// Starts the simulator with its stdout on a pipe, waits a limited time for the line that names its
// device, and keeps the process id so that the destructor can end and reap it. Once the spawn has
// succeeded the constructor must clean up by itself, because no destructor runs for an object
// whose constructor threw. Failures to start, from the pipe to the path line, leave as a
// std::runtime_error with a common prefix.
extern char** environ;

namespace shell {
namespace {

std::runtime_error startFailure(const std::string& what) {
    return std::runtime_error("cannot start the simulated radio: " + what);
}

// Reads the first line the child prints, within the limit.
std::string readPathLine(int fd, std::chrono::milliseconds limit) {
    // One deadline covers the whole line, so a child that prints a few bytes at a time cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw startFailure("it printed no device path");
        pollfd watch{fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw startFailure(std::strerror(errno));
        // A time-out goes back to the top, where the deadline check throws.
        if (ready == 0) continue;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw startFailure(std::strerror(errno));
        if (got == 0) throw startFailure("it ended before printing its device path");
        line.append(buffer, static_cast<std::size_t>(got));
    }
    // Drops the newline and whatever came after it in the same read.
    line.erase(line.find('\n'));
    if (line.empty()) throw startFailure("it printed an empty device path");
    return line;
}

// Asks with SIGTERM, polls up to two seconds for the exit, then forces it with SIGKILL. The
// waitpid calls also reap the child; without them it would stay a zombie for as long as the
// program runs.
void endChild(pid_t pid) {
    if (::kill(pid, SIGTERM) != 0 && errno == ESRCH) {
        ::waitpid(pid, nullptr, 0);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // ECHILD means there is no such child left to wait for, so waiting out the deadline would
        // be pointless.
        if (done == pid || (done < 0 && errno == ECHILD)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

SimulatorChild::SimulatorChild(const std::string& simulatorPath, std::chrono::milliseconds startLimit) {
    int ends[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copy that dup2 puts on its
    // stdout does not carry the flag and survives the exec.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw startFailure(std::strerror(errno));
    const console::UniqueFd readEnd{ends[0]};
    console::UniqueFd writeEnd{ends[1]};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) throw startFailure("out of memory");
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its messages would land in the middle of our screen.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask are inherited across exec. The child therefore gets
    // default handling and an empty mask, or a SIGTERM blocked or ignored here would not reach it
    // from endChild.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own: the terminal's SIGHUP (the window closed)
    // and its SIGINT must not end the radio before the program's last command
    // has reached it. It still ends with the program (--exit-with-parent) and
    // by the guard.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The three settings above take effect only when their flags are set here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::string program = simulatorPath;
    std::string exitWithParent = "--exit-with-parent";
    char* argv[] = {program.data(), exitWithParent.data(), nullptr};
    // A name without a slash is looked up on PATH, which the bare name from simulatorBesideProgram
    // relies on. The error comes back as the return value, not in errno.
    const int spawned = ::posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw startFailure(program + ": " + std::strerror(spawned));

    // Only the child may hold the write end, or the read below never sees it end.
    static_cast<void>(writeEnd.close());
    try {
        devicePath_ = readPathLine(readEnd.get(), startLimit);
    } catch (...) {
        endChild(pid_);
        throw;
    }
}

SimulatorChild::~SimulatorChild() {
    // A pid of -1 must never reach kill, where it means every process the user may signal.
    if (pid_ > 0) endChild(pid_);
}

std::string simulatorBesideProgram() {
    std::string onPath = "ts440sim";  // not const, so the early returns move it
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return onPath;
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string self(buffer, static_cast<std::size_t>(length));
    const auto slash = self.rfind('/');
    if (slash == std::string::npos) return onPath;
    const std::string beside = self.substr(0, slash + 1) + onPath;
    return ::access(beside.c_str(), X_OK) == 0 ? beside : onPath;
}

}  // namespace shell

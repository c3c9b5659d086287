// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the error from errno, so it has to be called straight after the failing call, before
// anything else can overwrite it.
std::system_error failure(const char* what) { return std::system_error(errno, std::generic_category(), what); }

}  // namespace

LineClient::LineClient(const std::string& path, int stopBits) {
    // O_NONBLOCK makes reads and writes return EAGAIN instead of waiting, which the deadline in
    // readWhile depends on. O_NOCTTY keeps the pty from becoming the test process's controlling
    // terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw failure("open");
    setStopBits(stopBits);
}

LineClient::~LineClient() {
    if (fd_ >= 0) ::close(fd_);
}

void LineClient::setStopBits(int stopBits) {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) throw failure("tcgetattr");
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    if (stopBits == 2) {
        settings.c_cflag |= CSTOPB;
    } else {
        // The settings start from the line as it stands, so a CSTOPB left by an earlier call has
        // to be cleared explicitly.
        settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
    if (::cfsetispeed(&settings, B4800) != 0 || ::cfsetospeed(&settings, B4800) != 0) throw failure("cfsetspeed");
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) throw failure("tcsetattr");
}

void LineClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        // In both cases nothing was written, so the same bytes are offered again. There is no
        // deadline here: send returns only once all of them are written.
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written < 0) throw failure("write");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

namespace {

// Reads into `got` until `done` says so or the deadline passes.
template <typename Done>
std::string readWhile(int fd, std::chrono::milliseconds deadline, Done done) {
    // The end is fixed once, so interrupted polls and partial reads do not extend the wait.
    const auto end = Clock::now() + deadline;
    std::string got;
    // `done` is asked before the first poll, so a count of 0 or an empty text returns at once
    // without reading.
    while (!done(got)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) break;
        pollfd watch{fd, POLLIN, 0};
        // The cast rounds down, so one millisecond is added to sleep past the deadline rather than
        // wake just short of it: with 4.7 ms left, `left` is 4 and the poll waits 5.
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw failure("poll");
        if (ready == 0) continue;
        char bytes[4096];
        // Takes whatever is there, up to the buffer's size, so readFor can return more than
        // `count` bytes.
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) throw failure("read");
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace

std::string LineClient::readFor(std::size_t count, std::chrono::milliseconds deadline) {
    return readWhile(fd_, deadline, [count](const std::string& got) { return got.size() >= count; });
}

std::string LineClient::readUntil(std::string_view text, std::chrono::milliseconds deadline) {
    // Only the tail is compared, and only after a whole read. If the text arrives with more bytes
    // behind it in the same read, the wait goes on.
    return readWhile(fd_, deadline, [text](const std::string& got) {
        return got.size() >= text.size() && std::string_view(got).substr(got.size() - text.size()) == text;
    });
}

std::string LineClient::readQuiet(std::chrono::milliseconds window) {
    // The predicate is never true, so the call lasts the full window even when bytes arrive early.
    return readWhile(fd_, window, [](const std::string&) { return false; });
}

}  // namespace simtest

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of a line, for the simulated radio's tests: opens a
// pty slave raw and exchanges bytes with deadlines (a few termios calls of
// our own, so these tests need nothing of the program under test).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace simtest {

class LineClient {
public:
    // Opens `path` raw at 4800 baud with the stop bits given. Throws std::system_error.
    explicit LineClient(const std::string& path, int stopBits = 2);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void send(std::string_view bytes);
    // Reads until `count` bytes have arrived in all or the deadline passes:
    // what arrived by then.
    std::string readFor(std::size_t count, std::chrono::milliseconds deadline);
    // Reads until `text` ends what arrived, or the deadline passes.
    std::string readUntil(std::string_view text, std::chrono::milliseconds deadline);
    // Whatever arrives within `window` (for checking that nothing comes).
    std::string readQuiet(std::chrono::milliseconds window);
    void setStopBits(int stopBits);

private:
    int fd_ = -1;
};

}  // namespace simtest

// SPDX-License-Identifier: GPL-3.0-or-later
// The owner of one POSIX file descriptor, for every layer of the program.
//
// Move-only; the descriptor it holds (-1: none) is closed exactly once, by
// the destructor or by close(). It lives in the bottom layer, which every
// other one links, so files, pipes and sockets share the one owner. The
// destructor cannot report a failed close: code that must know (a written
// file, whose close may report a failed flush) calls close() and checks it.
#pragma once

#include <unistd.h>

#include <utility>

namespace console {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    // Takes `fd` over; a negative value (a failed open) holds nothing.
    explicit UniqueFd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~UniqueFd() { static_cast<void>(close()); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    // Closes what this one held, then takes the other's descriptor.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            static_cast<void>(close());
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Closes the descriptor now; it is let go either way (Linux frees it even
    // when close fails, so it is never closed twice). False when the close
    // failed, errno then saying why; true when holding nothing.
    [[nodiscard]] bool close() noexcept {
        if (fd_ < 0) return true;
        return ::close(std::exchange(fd_, -1)) == 0;
    }
    // Gives the descriptor up without closing it; -1 when holding nothing.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace console

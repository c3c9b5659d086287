// SPDX-License-Identifier: GPL-3.0-or-later
// A control-port client for the tests: one TCP connection over loopback,
// made at once, from a chosen source address when one is given (127.0.0.0/8
// has many, so a refusal shows without leaving the machine), IPv4 or IPv6.
// Nothing here blocks: received() takes what has arrived.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rigctld_test {

class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port) : LoopbackClient("", "127.0.0.1", port) {}
    // `from` empty: the kernel picks the source.
    LoopbackClient(const std::string& from, const std::string& to, std::uint16_t port) {
        const bool v6 = to.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_storage source{};
        sockaddr_storage target{};
        socklen_t length = 0;
        if (v6) {
            auto& s = reinterpret_cast<sockaddr_in6&>(source);
            auto& t = reinterpret_cast<sockaddr_in6&>(target);
            s.sin6_family = t.sin6_family = AF_INET6;
            t.sin6_port = htons(port);
            if (!from.empty() && inet_pton(AF_INET6, from.c_str(), &s.sin6_addr) != 1) return;
            if (inet_pton(AF_INET6, to.c_str(), &t.sin6_addr) != 1) return;
            length = sizeof(sockaddr_in6);
        } else {
            auto& s = reinterpret_cast<sockaddr_in&>(source);
            auto& t = reinterpret_cast<sockaddr_in&>(target);
            s.sin_family = t.sin_family = AF_INET;
            t.sin_port = htons(port);
            if (!from.empty() && inet_pton(AF_INET, from.c_str(), &s.sin_addr) != 1) return;
            if (inet_pton(AF_INET, to.c_str(), &t.sin_addr) != 1) return;
            length = sizeof(sockaddr_in);
        }
        const bool bound = from.empty() || ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), length) == 0;
        connected_ = bound && ::connect(fd_, reinterpret_cast<const sockaddr*>(&target), length) == 0;
    }
    ~LoopbackClient() { close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    // Fails the test when the text does not all go out.
    void send(const std::string& text) { ASSERT_TRUE(trySend(text)) << "could not send " << text; }
    // For a connection the server may already have closed.
    bool trySend(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // What has arrived; "<closed>" once the server has closed the connection.
    std::string received() {
        std::string text;
        for (;;) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 0) <= 0) return text;
            char buffer[4096];
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0) return text + "<closed>";
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    // Ends the sending side only (a script's end of input): answers still come.
    void shutdownSending() { ASSERT_EQ(::shutdown(fd_, SHUT_WR), 0); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace rigctld_test

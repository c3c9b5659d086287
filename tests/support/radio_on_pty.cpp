// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/radio_on_pty.h"

#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "sim/line_server.h"

namespace support {

struct RadioOnPty::State {
    sim::Line line;
    mutable std::mutex lock;  // guards radio, faults, plan and answered
    sim::Radio radio;
    sim::Faults faults;
    FaultPlan plan;
    std::size_t answered = 0;
    sim::Descriptor wake;
    std::atomic<bool> stopping{false};
    std::unique_ptr<sim::LineServer> server;
    std::thread thread;
};

RadioOnPty::RadioOnPty(PtyRadioOptions options) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.radio = std::move(options.radio);
    state.faults = options.faults;
    state.line = sim::openPseudoTerminal();
    state.wake = sim::Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (state.wake.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    const auto answer = [&state](std::string_view command) {
        const std::lock_guard<std::mutex> hold(state.lock);
        ++state.answered;
        std::optional<sim::Faults> planned;
        if (state.plan) planned = state.plan(command);
        return sim::Answer{sim::respond(state.radio, command), planned.value_or(state.faults)};
    };
    state.server =
        std::make_unique<sim::LineServer>(state.line, sim::LineTiming{options.pacing, options.turnaround}, answer);
    state.thread = std::thread([&state] {
        try {
            state.server->run(state.wake.get(), [&state] { return state.stopping.load(); });
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "simulated radio on %s stopped: %s\n", state.line.path.c_str(), failure.what());
        }
    });
}

namespace {

void stopServing(std::atomic<bool>& stopping, const sim::Descriptor& wake, std::thread& thread) {
    if (!thread.joinable()) return;
    stopping = true;
    const std::uint64_t one = 1;
    if (::write(wake.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // An eventfd only refuses at its limit, which means a wake-up is pending anyway.
    }
    thread.join();
}

}  // namespace

RadioOnPty::~RadioOnPty() { stopServing(state_->stopping, state_->wake, state_->thread); }

const std::string& RadioOnPty::devicePath() const { return state_->line.path; }

std::string RadioOnPty::received() const { return state_->server->received(); }

sim::Radio RadioOnPty::snapshot() const {
    const std::lock_guard<std::mutex> hold(state_->lock);
    return state_->radio;
}

void RadioOnPty::update(const std::function<void(sim::Radio&)>& change) {
    const std::lock_guard<std::mutex> hold(state_->lock);
    change(state_->radio);
}

void RadioOnPty::setFaults(const sim::Faults& faults) {
    const std::lock_guard<std::mutex> hold(state_->lock);
    state_->faults = faults;
}

int RadioOnPty::stopBits() const { return sim::lineStopBits(state_->line.settings.get()); }

void RadioOnPty::planFaults(FaultPlan plan) {
    const std::lock_guard<std::mutex> hold(state_->lock);
    state_->plan = std::move(plan);
}

std::size_t RadioOnPty::answered() const {
    const std::lock_guard<std::mutex> hold(state_->lock);
    return state_->answered;
}

// Closing the master hangs up every opening of the slave, the radio's own
// settings descriptor included; the server must be stopped first, as it
// reads and writes the master.
void RadioOnPty::hangUp() {
    stopServing(state_->stopping, state_->wake, state_->thread);
    state_->line.io = sim::Descriptor();
}

// The radio's settings descriptor is an opening of the program's end, so it
// sees the same input queue the program reads.
bool RadioOnPty::idle() const { return state_->server->idle(); }

std::size_t RadioOnPty::waitingAtProgram() const {
    int waiting = 0;
    if (::ioctl(state_->line.settings.get(), FIONREAD, &waiting) != 0) return 0;
    return static_cast<std::size_t>(waiting > 0 ? waiting : 0);
}

}  // namespace support

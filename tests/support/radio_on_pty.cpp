#include "support/radio_on_pty.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "sim/line_server.h"

namespace support {

struct RadioOnPty::State {
    sim::Line line;
    mutable std::mutex lock;  // guards radio and faults
    sim::Radio radio;
    sim::Faults faults;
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
        return sim::Answer{sim::respond(state.radio, command), state.faults};
    };
    state.server = std::make_unique<sim::LineServer>(
        state.line, sim::LineTiming{options.pacing, options.turnaround}, answer);
    state.thread = std::thread([&state] {
        try {
            state.server->run(state.wake.get(), [&state] { return state.stopping.load(); });
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "simulated radio on %s stopped: %s\n", state.line.path.c_str(), failure.what());
        }
    });
}

RadioOnPty::~RadioOnPty() {
    state_->stopping = true;
    const std::uint64_t one = 1;
    if (::write(state_->wake.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // An eventfd only refuses at its limit, which means a wake-up is pending anyway.
    }
    state_->thread.join();
}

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

}  // namespace support

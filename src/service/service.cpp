// The service: the control port served with no screen, its radio's link
// lost and found again without ending.
#include "service/service.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <system_error>
#include <utility>

#include "console/console.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/unattended_terminal.h"
#include "flrig/framing.h"
#include "radio/protocol.h"
#include "radio/radio_model.h"
#include "radio/radio_state.h"
#include "radio/scheduler.h"
#include "radio/timing.h"

namespace service {
namespace {

using std::chrono::milliseconds;

// The failure report's waits for a key (reportSettle, then slices of half a
// second) are the only waits this long here: the line's own waits poll in
// slices of a few milliseconds. Nobody is at the keyboard, so such a wait
// ends with Enter, and a report ends on its own.
constexpr milliseconds keyWait{250};
constexpr char enterKey = '\r';

// The Console's terminal in the service: nothing is drawn, every wait serves
// the Station's clients (as the screens' ServingTerminal does), and no key
// comes but the Enter that ends a report. Short waits give no key, so no
// type-ahead piles up over a long run.
class ServiceTerminal final : public console::Terminal {
public:
    void attach(rigctld::Station* station) { station_ = station; }

    void present(const console::Screen&) override {}
    Clock::time_point now() override { return Clock::now(); }

    std::string readInput(milliseconds atMost) override {
        if (station_ && !station_->serving()) {
            const auto deadline = now() + atMost;
            for (;;) {
                const auto left = std::max(std::chrono::ceil<milliseconds>(deadline - now()), milliseconds{0});
                if (station_->serveWhileWaiting(left, -1)) {
                    // A termination signal: the Console ends the run after this read.
                    if (console::pendingTerminationSignal() != 0) return {};
                    console::drainSignalWake();
                }
                if (now() >= deadline) break;
            }
        } else if (quiet_.readInput(atMost).empty()) {
            return {};  // cut short by a signal
        }
        return atMost >= keyWait ? std::string(1, enterKey) : std::string{};
    }

private:
    rigctld::Station* station_ = nullptr;
    // Sleeps a wait out, cut short by a termination signal (during a turn).
    console::UnattendedTerminal quiet_;
};

// Ends the run as the Console does after a wait a signal cut short.
void stopIfSignalled() {
    if (const int signalNumber = console::pendingTerminationSignal(); signalNumber != 0) {
        throw console::ProgramEnd{128 + signalNumber, {}, {}};
    }
}

std::string signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signalNumber);
    }
}

// "Device I/O error: COM1: ..." from a failure's ProgramEnd.
std::string said(const console::ProgramEnd& end) {
    std::string text = end.failure.empty() ? "the link ended" : end.failure;
    if (!end.diagnostic.empty()) text += ": " + end.diagnostic;
    return text;
}

std::string seconds(std::chrono::seconds span) { return std::to_string(span.count()) + " s"; }

// A reply with its ";" in: whatever it says, the radio is there.
bool answered(std::string_view reply) { return reply.find(';') != std::string_view::npos; }

class Service {
public:
    Service(radio::PortOpener& opener, const Settings& settings, const Log& log)
        : settings_(settings),
          log_(log),
          console_(terminal_),
          link_(console_, opener, settings.link),
          scheduler_(console_, link_, state_) {}
    ~Service() { terminal_.attach(nullptr); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int run();

private:
    enum class Outcome { identified, unavailable, failed };
    struct Attempt {
        Outcome outcome;
        std::string said;  // the radio's name, or why the try failed
    };

    struct Loss {
        std::string why;
        console::Terminal::Clock::time_point at;  // about when: the failure's report took time
    };
    Attempt connect();
    // Tries until the radio identifies: the first try firstBackoff after `lost`.
    void reconnect(console::Terminal::Clock::time_point lost);
    // Serves while the link holds; returns how it failed.
    Loss serveLinked();
    // The radio's pushes: asked for once identified (AI1), and stopped with
    // RX; at an ending (quietRadio). Never throws.
    void askForPushes();
    void quietRadio() noexcept;
    // The radio sends its changes itself: a push since AI1, none missing
    // after a client's write.
    bool pushesLive();
    // When the next fallback poll of the status is due.
    console::Terminal::Clock::time_point nextPoll();
    // A status poll if one is due.
    void pollIfDue();
    void afterLoss();
    void release();
    // Serves the clients for `span`, answering at once what waits for a
    // closed line; ends the run on a termination signal.
    void serveFor(milliseconds span);
    std::string radioText() const { return settings_.portName + " (" + settings_.device + ")"; }

    const Settings& settings_;
    const Log& log_;
    ServiceTerminal terminal_;
    console::Console console_;
    radio::RadioLink link_;
    radio::RadioState state_;
    radio::Scheduler scheduler_;
    console::Terminal::Clock::time_point pushesAsked_{};
    console::Terminal::Clock::time_point lastPoll_{};
    // Declared last: it ends first, and a keyed radio is unkeyed through the link.
    std::optional<rigctld::Station> station_;
};

int Service::run() {
    try {
        std::vector<rigctld::Listener> listeners;
        if (settings_.rigctld) {
            listeners.push_back(rigctld::controlPortListener(settings_.endpoint));
        }
        if (settings_.flrig) listeners.push_back(flrig::listener(*settings_.flrig));
        station_.emplace(console_, scheduler_, listeners,
                         rigctld::StationOptions{settings_.txLimit, log_, settings_.reach, settings_.vfoMode});
    } catch (const std::system_error& failure) {
        log_(failure.what());
        return badSetupStatus;
    }
    station_->tellClients(log_);
    terminal_.attach(&*station_);
    scheduler_.bindPort(settings_.portName);
    std::string ports;
    std::size_t listener = 0;
    if (settings_.rigctld) {
        ports += ", control port at " + settings_.endpoint.address + ":" + std::to_string(station_->port(listener++));
    }
    if (settings_.flrig)
        ports += ", flrig port at " + settings_.flrig->address + ":" + std::to_string(station_->port(listener));
    log_("start: radio on " + radioText() + ports);
    try {
        const Attempt first = connect();
        if (first.outcome == Outcome::unavailable) {
            log_(first.said);
            return badSetupStatus;
        }
        if (first.outcome == Outcome::identified) {
            log_("identified: " + first.said + " on " + settings_.portName);
        } else {
            log_("not identified: " + first.said + "; next try in " + seconds(firstBackoff));
            reconnect(scheduler_.now());
        }
        for (;;) {
            const Loss loss = serveLinked();
            afterLoss();
            const std::string said = "link lost: " + loss.why;
            // The trace tells why the line was let go and opened again.
            scheduler_.note("service: " + said);
            log_(said + "; next try in " + seconds(firstBackoff));
            reconnect(loss.at);
        }
    } catch (const console::ProgramEnd& end) {
        // Link failures are caught where they happen; only a stop comes here.
        if (console::pendingTerminationSignal() == 0) {
            log_(said(end));
            return badSetupStatus;
        }
    }
    log_("stopping: " + signalName(console::pendingTerminationSignal()));
    quietRadio();
    return stoppedStatus;
}

Service::Attempt Service::connect() {
    try {
        scheduler_.openLink(radio::twoStopBits);
        // Before anything else: a link lost during a key-down may have left
        // the radio transmitting.
        scheduler_.sendLine(radio::command::receive);
        const std::string reply = scheduler_.exchange(radio::command::identity, radio::identifyPause);
        if (const radio::RadioModel model = scheduler_.identity(); model != radio::RadioModel::none) {
            return {Outcome::identified, std::string(radio::radioName(model))};
        }
        release();
        if (reply.empty()) return {Outcome::failed, "no answer to ID; (is the radio on?)"};
        return {Outcome::failed, "an answer to ID; that is no radio this program knows: " + reply};
    } catch (const console::ProgramEnd& end) {
        if (console::pendingTerminationSignal() != 0) throw;
        release();
        const bool unavailable = end.failure == radio::failureMessage::unavailable;
        return {unavailable ? Outcome::unavailable : Outcome::failed, said(end)};
    }
}

void Service::reconnect(console::Terminal::Clock::time_point lost) {
    auto wait = std::chrono::seconds(firstBackoff);
    for (int attempt = 1;; ++attempt) {
        // The first wait counts from the loss, the failure's report included.
        const auto waited = attempt == 1 ? scheduler_.now() - lost : console::Terminal::Clock::duration::zero();
        serveFor(std::chrono::ceil<milliseconds>(wait - waited));
        const Attempt tried = connect();
        if (tried.outcome == Outcome::identified) {
            log_("link back: " + tried.said + " on " + settings_.portName);
            return;
        }
        wait = nextBackoff(wait);
        log_("try " + std::to_string(attempt) + " failed: " + tried.said + "; next try in " + seconds(wait));
    }
}

Service::Loss Service::serveLinked() {
    auto lastAnswer = scheduler_.now();
    auto nextLook = lastAnswer + keepAliveEvery;
    auto stepStart = lastAnswer;
    try {
        askForPushes();
        for (;;) {
            stepStart = scheduler_.now();
            serveFor(std::min(deviceCheckEvery, pushCheckEvery));
            // Nothing is sent: a device that has gone fails this at once.
            scheduler_.takePushes();
            pollIfDue();
            // Any reply the radio sends shows it is there, a push, a poll's
            // and one that fell behind included: only a radio heard from for
            // a while is asked.
            lastAnswer = std::max(lastAnswer, scheduler_.lastHeardAt());
            if (scheduler_.now() >= nextLook && scheduler_.now() - lastAnswer >= keepAliveEvery) {
                if (answered(scheduler_.exchange(radio::command::identity, radio::identifyPause))) {
                    lastAnswer = scheduler_.now();
                }
                nextLook = scheduler_.now() + keepAliveEvery;
            }
            lastAnswer = std::max(lastAnswer, scheduler_.lastHeardAt());
            if (scheduler_.now() - lastAnswer >= silenceLimit) {
                return {"the radio stopped answering for " + seconds(silenceLimit), scheduler_.now()};
            }
        }
    } catch (const console::ProgramEnd& end) {
        if (console::pendingTerminationSignal() != 0) throw;
        return {said(end), stepStart};
    }
}

void Service::askForPushes() {
    scheduler_.followPushes();
    // Sent without a confirmation of its own, which would cost the line an
    // exchange at every start: a refusal ("?;") falls to the next exchange,
    // and a radio that pushes nothing is found by the first change no push
    // told.
    scheduler_.sendUrgently(radio::command::autoInformationOn);
    pushesAsked_ = scheduler_.now();
    lastPoll_ = pushesAsked_;
}

void Service::quietRadio() noexcept {
    // Receive first: a keyed transmitter is the worse of the two.
    scheduler_.sendUrgently(radio::command::receive);
    scheduler_.sendUrgently(radio::command::autoInformationOff);
}

bool Service::pushesLive() {
    const auto pushed = scheduler_.lastPush();
    const auto since = pushed ? std::max(*pushed, pushesAsked_) : pushesAsked_;
    // A change a query found that no push told.
    if (const auto unpushed = scheduler_.lastUnpushedChange(); unpushed && *unpushed > since) return false;
    // A client's write that no push followed.
    const auto wrote = scheduler_.lastWrite();
    return !wrote || *wrote <= since || scheduler_.now() - *wrote < pushSettle;
}

console::Terminal::Clock::time_point Service::nextPoll() {
    // After a client's write its read-back is the poll; then as the pushes go.
    if (!pushesLive()) return lastPoll_;
    const auto pushed = scheduler_.lastPush();
    return std::max(lastPoll_, pushed.value_or(lastPoll_)) + slowPollEvery;
}

void Service::pollIfDue() {
    // Read from the model while the radio tells every change, not once the pushes stop.
    station_->trustModelFor(pushesLive() ? trustedWhilePushed : rigctld::freshFor);
    if (scheduler_.now() < nextPoll()) return;
    lastPoll_ = scheduler_.now();
    scheduler_.exchange(radio::command::status, radio::pollPause);
}

void Service::afterLoss() {
    // Receive is tried first, on a port reopened for it if it had to go.
    quietRadio();
    release();
    state_.forget();
    station_->linkLost();
    station_->answerWhileClosed();
}

void Service::release() {
    if (!link_.isOpen()) return;
    try {
        link_.closeLink();
    } catch (const console::ProgramEnd&) {
        // A drain that failed released the port all the same.
        if (console::pendingTerminationSignal() != 0) throw;
    }
}

void Service::serveFor(milliseconds span) {
    const auto deadline = scheduler_.now() + span;
    for (;;) {
        stopIfSignalled();
        if (!link_.isOpen()) station_->answerWhileClosed();
        const auto left = std::chrono::ceil<milliseconds>(deadline - scheduler_.now());
        if (left <= milliseconds::zero()) return;
        if (station_->serveWhileWaiting(left, -1) && console::pendingTerminationSignal() == 0) {
            console::drainSignalWake();
        }
    }
}

}  // namespace

std::chrono::seconds nextBackoff(std::chrono::seconds wait) { return std::min(wait * 2, longestBackoff); }

int run(radio::PortOpener& opener, const Settings& settings, const Log& log) {
    Service service(opener, settings, log);
    return service.run();
}

}  // namespace service

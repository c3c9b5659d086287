// SPDX-License-Identifier: GPL-3.0-or-later
// The service: the control port served with no screen, its radio's link
// lost and found again without ending.
#include "service/service.h"

#include <sys/stat.h>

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
#include "radio/link_verdict.h"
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
// After a try the radio did not answer, what still comes is listened for
// this long (a late reply), looking this often, until a whole reply has come
// and the line has been quiet a while.
constexpr milliseconds listenAfterTry{2000};
constexpr milliseconds listenStep{10};
constexpr milliseconds quietAfterReply{100};
// How often the trace's path is looked at (a removed file, a removed folder).
constexpr std::chrono::seconds traceCheckEvery{1};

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

// The opener as the service uses it. It remembers why the last opening
// failed (a device missing at the start is waited for, one held elsewhere is
// not). Once a radio has identified, it opens, until the next probe, only
// the very device that identified: a name that now leads to another device
// (an adapter plugged in under the number of one pulled out, a pty handed to
// another program) is never written to on the radio's behalf.
// The port as the service opens it: the same port, whose device failure
// (PortFault) is remembered as it passes, so that a link lost with the
// device is logged at once, with the system's words.
class WatchedPort final : public radio::SerialPort {
    template <typename Operation>
    decltype(auto) watched(Operation operation) {
        try {
            return operation();
        } catch (const radio::PortFault& fault) {
            fault_ = fault.what();
            throw;
        }
    }

public:
    WatchedPort(std::unique_ptr<radio::SerialPort> inner, std::string& fault)
        : inner_(std::move(inner)), fault_(fault) {}
    radio::ModemStatus modemStatus() override {
        return watched([&] { return inner_->modemStatus(); });
    }
    std::size_t write(std::string_view bytes) override {
        return watched([&] { return inner_->write(bytes); });
    }
    std::size_t pendingInput() override {
        return watched([&] { return inner_->pendingInput(); });
    }
    std::string read(std::size_t count) override {
        return watched([&] { return inner_->read(count); });
    }
    radio::LineErrors takeLineErrors() override {
        return watched([&] { return inner_->takeLineErrors(); });
    }
    void drain() override {
        watched([&] { inner_->drain(); });
    }
    bool drainWithin(std::chrono::milliseconds limit) override {
        return watched([&] { return inner_->drainWithin(limit); });
    }
    int inputDescriptor() const override { return inner_->inputDescriptor(); }

private:
    std::unique_ptr<radio::SerialPort> inner_;
    std::string& fault_;
};

class WatchedOpener final : public radio::PortOpener {
public:
    WatchedOpener(radio::PortOpener& inner, std::string device) : inner_(inner), device_(std::move(device)) {}

    radio::OpenResult open(std::string_view portName, const radio::LineSettings& settings) override {
        if (pinned_ && !sameDevice()) {
            lastProblem_ = radio::OpenProblem::missing;
            return radio::OpenFailure{radio::OpenProblem::missing, device_, "it now names another device"};
        }
        radio::OpenResult opened = inner_.open(portName, settings);
        const auto* failure = std::get_if<radio::OpenFailure>(&opened);
        lastProblem_ = failure ? std::optional(failure->problem) : std::nullopt;
        if (failure) return opened;
        lastFault_.clear();
        return std::make_unique<WatchedPort>(std::move(std::get<std::unique_ptr<radio::SerialPort>>(opened)),
                                             lastFault_);
    }

    // Any device by the name may be opened: the next one must identify first.
    void probe() { pinned_.reset(); }
    // The device that just identified is the only one opened from now on.
    void pin() { pinned_ = identityOf(); }
    std::optional<radio::OpenProblem> lastProblem() const { return lastProblem_; }
    // The device failure of the port last opened, in the system's words; "" when none.
    const std::string& lastFault() const { return lastFault_; }

private:
    struct DeviceIdentity {
        dev_t device;
        ino_t inode;
        dev_t special;
        bool operator==(const DeviceIdentity&) const = default;
    };
    std::optional<DeviceIdentity> identityOf() const {
        struct stat named {};
        if (::stat(device_.c_str(), &named) != 0) return std::nullopt;
        return DeviceIdentity{named.st_dev, named.st_ino, named.st_rdev};
    }
    bool sameDevice() const {
        const auto now = identityOf();
        return now && *now == *pinned_;
    }

    radio::PortOpener& inner_;
    std::string device_;
    std::optional<std::optional<DeviceIdentity>> pinned_;
    std::optional<radio::OpenProblem> lastProblem_;
    std::string lastFault_;
};

class Service {
public:
    Service(radio::PortOpener& opener, const Settings& settings, const Log& log)
        : settings_(settings),
          log_(log),
          opener_(opener, settings.device),
          console_(terminal_),
          link_(console_, opener_, settings.link),
          scheduler_(console_, link_, state_) {}
    ~Service() { terminal_.attach(nullptr); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int run();

private:
    // unavailable: the device is missing (not yet there, or gone); refused:
    // it is held elsewhere or may not be opened, which waiting does not mend.
    enum class Outcome { identified, unavailable, refused, failed };
    struct Attempt {
        Outcome outcome;
        std::string said;  // the radio's name, or why the try failed
        // The kind of failure: tries that fail alike are logged once.
        std::optional<radio::Verdict> verdict{};
    };

    struct Loss {
        std::string why;
        console::Terminal::Clock::time_point at;  // about when: the failure's report took time
    };
    Attempt connect();
    void listenOn(radio::LinkEvidence&, console::Terminal::Clock::time_point asked);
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
    // As the link fails, before its report: the time, and for a device
    // that failed the log line at once (the report takes most of a second).
    void linkFailing();
    void release();
    // Serves the clients for `span`, answering at once what waits for a
    // closed line; ends the run on a termination signal.
    void serveFor(milliseconds span, bool untilTheRadioSpeaks = false);
    std::string radioText() const { return settings_.portName + " (" + settings_.device + ")"; }
    // The trace: SIGHUP reopens it (log rotation), a removed file is opened
    // afresh, and its losses are logged as they begin and end.
    void tendTrace();

    const Settings& settings_;
    const Log& log_;
    WatchedOpener opener_;
    ServiceTerminal terminal_;
    console::Console console_;
    radio::RadioLink link_;
    radio::RadioState state_;
    radio::Scheduler scheduler_;
    console::Terminal::Clock::time_point nextTraceCheck_{};
    // When the link failed, as the failure began (its report takes time).
    std::optional<console::Terminal::Clock::time_point> failedAt_;
    // The loss was logged as it happened (a device that failed).
    bool lossLogged_ = false;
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
        if (first.outcome == Outcome::refused) {
            log_(first.said);
            return badSetupStatus;
        }
        // Only now, with the control port and the radio's port taken, does
        // the trace get its first line: a refused start leaves it alone.
        if (settings_.link.trace) settings_.link.trace->begin();
        if (first.outcome == Outcome::identified) {
            log_("identified: " + first.said + " on " + settings_.portName);
        } else if (first.outcome == Outcome::unavailable) {
            log_("waiting for the device: " + first.said + "; next try in " + seconds(firstBackoff));
            reconnect(scheduler_.now());
        } else {
            log_("not identified: " + first.said + "; next try in " + seconds(firstBackoff));
            reconnect(scheduler_.now());
        }
        for (;;) {
            const Loss loss = serveLinked();
            const std::string said = "link lost: " + loss.why;
            if (!lossLogged_) log_(said + "; next try in " + seconds(firstBackoff));
            afterLoss();
            // The trace tells why the line was let go and opened again.
            scheduler_.note("service: " + said);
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
    opener_.probe();
    radio::LinkEvidence evidence;
    try {
        scheduler_.openLink(radio::twoStopBits);
        // The first bytes a device gets are the question who it is: until it
        // answers as the radio, it may be anything that took the name.
        auto asked = scheduler_.now();
        evidence.reply =
            scheduler_.exchange(radio::command::identity, radio::identifyPause, [&] { asked = scheduler_.now(); });
        const radio::RadioModel model = scheduler_.identity();
        if (model == radio::RadioModel::none) {
            listenOn(evidence, asked);
            release();
            const radio::Verdict verdict = radio::verdictOf(evidence);
            return {Outcome::failed, radio::summaryOf(verdict, evidence, settings_.link.linkDelay), verdict};
        }
        opener_.pin();
        // A link lost during a key-down may have left the radio transmitting.
        scheduler_.sendLine(radio::command::receive);
        return {Outcome::identified, std::string(radio::radioName(model))};
    } catch (const console::ProgramEnd& end) {
        if (console::pendingTerminationSignal() != 0) throw;
        release();
        evidence.ended = end;
        evidence.failure = link_.lastFailure();
        const std::string why = radio::summaryOf(radio::verdictOf(evidence), evidence, settings_.link.linkDelay);
        if (end.failure != radio::failureMessage::unavailable) return {Outcome::failed, why};
        const bool missing = opener_.lastProblem() == radio::OpenProblem::missing;
        return {missing ? Outcome::unavailable : Outcome::refused, why};
    }
}

// As the link check does: what comes after the exchange tells a late
// radio, an echo or a chatty device from noise. Clients are served meanwhile.
void Service::listenOn(radio::LinkEvidence& evidence, console::Terminal::Clock::time_point asked) {
    const auto elapsed = [&] { return std::chrono::duration_cast<milliseconds>(scheduler_.now() - asked); };
    const auto complete = [&] { return !radio::partsOf(evidence).identity.empty(); };
    if (complete()) evidence.replyEnded = elapsed();
    const auto until = scheduler_.now() + listenAfterTry;
    auto lastByte = scheduler_.now();
    while (scheduler_.now() < until && !(complete() && scheduler_.now() - lastByte >= quietAfterReply)) {
        serveFor(listenStep);
        const std::string more = scheduler_.readPending();
        if (more.empty()) continue;
        lastByte = scheduler_.now();
        evidence.later += more;
        if (!evidence.replyEnded && complete()) evidence.replyEnded = elapsed();
    }
}

void Service::reconnect(console::Terminal::Clock::time_point lost) {
    auto wait = std::chrono::seconds(firstBackoff);
    std::string lastSaid;
    std::optional<radio::Verdict> lastVerdict;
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
        // The same failure again is not logged again: a device that is no
        // radio is left alone, but for a question now and then.
        const bool alike = tried.verdict ? tried.verdict == lastVerdict : tried.said == lastSaid;
        if (!alike) {
            log_("try " + std::to_string(attempt) + " failed: " + tried.said + "; next try in " + seconds(wait));
        }
        lastSaid = tried.said;
        lastVerdict = tried.verdict;
    }
}

Service::Loss Service::serveLinked() {
    auto lastAnswer = scheduler_.now();
    auto nextLook = lastAnswer + keepAliveEvery;
    auto stepStart = lastAnswer;
    // The loss counts from when the link failed, not from the end of its
    // report, which serves the clients a while first.
    failedAt_.reset();
    lossLogged_ = false;
    const console::Console::FailureGuard whenFailing(console_, [this] { linkFailing(); });
    try {
        askForPushes();
        for (;;) {
            stepStart = scheduler_.now();
            serveFor(deviceCheckEvery, true);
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
        return {said(end), failedAt_.value_or(stepStart)};
    }
}

void Service::linkFailing() {
    failedAt_ = scheduler_.now();
    if (link_.lastFailure() != radio::LinkFailure::deviceGone || opener_.lastFault().empty()) return;
    log_("link lost: " + std::string(radio::textOf(radio::LinkFailure::deviceGone)) + ": " + settings_.portName + ": " +
         opener_.lastFault() + "; next try in " + seconds(firstBackoff));
    lossLogged_ = true;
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

void Service::serveFor(milliseconds span, bool untilTheRadioSpeaks) {
    auto deadline = scheduler_.now() + span;
    // Bytes from the radio (a push) end the wait, a little after the first
    // of them so that a reply on its way is not taken a byte at a time: an
    // idle line costs no wake-ups of its own.
    int radioFd = untilTheRadioSpeaks ? scheduler_.inputDescriptor() : -1;
    for (;;) {
        stopIfSignalled();
        tendTrace();
        if (!link_.isOpen()) station_->answerWhileClosed();
        const auto left = std::chrono::ceil<milliseconds>(deadline - scheduler_.now());
        if (left <= milliseconds::zero()) return;
        if (station_->serveWhileWaiting(left, radioFd) && console::pendingTerminationSignal() == 0) {
            console::drainSignalWake();
            if (radioFd >= 0) {
                radioFd = -1;
                deadline = std::min(deadline, scheduler_.now() + pushCheckEvery);
            }
        }
    }
}

void Service::tendTrace() {
    radio::TraceSink* const trace = settings_.link.trace;
    if (trace == nullptr) {
        static_cast<void>(console::takeReopenRequest());
        return;
    }
    if (console::takeReopenRequest()) {
        trace->reopen();
        log_("SIGHUP: the trace reopened");
    } else if (scheduler_.now() >= nextTraceCheck_) {
        trace->check();
        nextTraceCheck_ = scheduler_.now() + traceCheckEvery;
    }
    if (std::string news = trace->news(); !news.empty()) log_(news);
}

}  // namespace

std::chrono::seconds nextBackoff(std::chrono::seconds wait) { return std::min(wait * 2, longestBackoff); }

int run(radio::PortOpener& opener, const Settings& settings, const Log& log) {
    Service service(opener, settings, log);
    return service.run();
}

}  // namespace service

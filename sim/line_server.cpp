// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/line_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace sim {
namespace {

// Serves a radio's command line over a pseudo-terminal or serial device. LineServer::run polls the
// descriptors; bytes that arrive are logged, shown to the tap and handed to a ReplySchedule, which
// frames commands, asks the responder for answers and decides when each reply byte is due.
// writeDue then moves the due bytes to the descriptor and reports back with sent(), so due() and
// sent() must alternate on the same schedule. The schedule lives on run()'s stack and serving_
// points at it meanwhile. The schedule belongs to the serving thread; only the received bytes,
// under a mutex, and the atomic idle flag are for other threads.
constexpr int dataBits = 8;
constexpr int startBits = 1;
constexpr std::size_t readChunk = 4096;
constexpr std::size_t replyLetters = 2;
constexpr char firstPrintable = ' ';
constexpr char lastPrintable = '~';
constexpr char floodFiller = '#';

// Reads errno as it stands at the call, so call it straight after the failed system call, before
// anything else can overwrite it.
std::system_error systemFailure(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Raw, 4800 baud, 8 data bits, no parity, 2 stop bits, carrier ignored.
void setRadioLine(int fd, const std::string& path) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) throw systemFailure("cannot read the settings of " + path);
    ::cfmakeraw(&settings);
    // cfmakeraw has already chosen 8 data bits without parity; CSTOPB adds the second stop bit,
    // CREAD turns the receiver on and CLOCAL ignores the modem control lines.
    settings.c_cflag |= CLOCAL | CREAD | CSTOPB;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B4800) != 0 || ::cfsetospeed(&settings, B4800) != 0) {
        throw systemFailure("cannot set 4800 baud on " + path);
    }
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) throw systemFailure("cannot set up " + path);
}

// Keeps the other flags by reading them first. writeDue and takeInWaiting depend on this mode:
// they stop on EAGAIN, where a blocking descriptor would hold up the serving thread.
void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw systemFailure("cannot make the line non-blocking");
    }
}

// Splits into whole seconds and the remainder: 1.5 s becomes 1 and 500000000. A negative wait
// would give a negative field, which ppoll refuses, so run() clamps it to zero first.
timespec asTimespec(std::chrono::nanoseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

// Draws as many printable characters as the reply has. Only the first is forced to differ from the
// reply's, which is enough to spoil its leading letters; a ";" may turn up among the rest.
std::string noiseLike(const std::string& reply, std::minstd_rand& noise) {
    std::uniform_int_distribution<int> printable(firstPrintable, lastPrintable);
    std::string out;
    for (std::size_t i = 0; i < reply.size(); ++i) out += static_cast<char>(printable(noise));
    // Never the letters the program checks for.
    while (!out.empty() && out[0] == reply[0]) out[0] = static_cast<char>(printable(noise));
    return out;
}

}  // namespace

// Nothing to report from here: the descriptor is released either way.
Descriptor::~Descriptor() { static_cast<void>(close()); }

bool Descriptor::close() noexcept {
    if (fd_ < 0) return true;
    // release() sets fd_ to -1 before the system call, so even a failed close is not tried again
    // by the destructor.
    return ::close(release()) == 0;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        // The old descriptor moves into a temporary that closes it at the end of this block, after
        // the new one has been taken over.
        Descriptor old(fd_);
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// The order matters: the slave can be opened only after grantpt and unlockpt on the master. If a
// step throws, the Descriptors already filled in close themselves.
Line openPseudoTerminal() {
    Line line;
    line.io = Descriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (line.io.get() < 0) throw systemFailure("cannot create a pseudo-terminal");
    if (::grantpt(line.io.get()) != 0 || ::unlockpt(line.io.get()) != 0) {
        throw systemFailure("cannot unlock the pseudo-terminal");
    }
    char name[256];
    if (::ptsname_r(line.io.get(), name, sizeof name) != 0) throw systemFailure("cannot name the pseudo-terminal");
    line.path = name;
    line.settings = Descriptor(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (line.settings.get() < 0) throw systemFailure("cannot open " + line.path);
    setRadioLine(line.settings.get(), line.path);
    // Only the master, which the server reads and writes, is made non-blocking; the slave is held
    // open for its settings.
    setNonBlocking(line.io.get());
    return line;
}

Line openDevice(const std::string& path) {
    Line line;
    line.path = path;
    // O_NONBLOCK keeps open() from waiting for a carrier, since CLOCAL is not set until
    // setRadioLine runs. It also stays on for the server's reads and writes.
    line.io = Descriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (line.io.get() < 0) throw systemFailure("cannot open " + path);
    setRadioLine(line.io.get(), path);
    // Both members own what they hold, so settings needs a descriptor number of its own; sharing
    // one would close it twice.
    line.settings = Descriptor(::fcntl(line.io.get(), F_DUPFD_CLOEXEC, 0));
    if (line.settings.get() < 0) throw systemFailure("cannot duplicate the descriptor of " + path);
    return line;
}

int lineStopBits(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) throw systemFailure("cannot read the line settings");
    return (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
}

std::chrono::nanoseconds characterTime(int stopBits) {
    const long bits = startBits + dataBits + stopBits;
    // Scales to nanoseconds before dividing, so little is lost: with 2 stop bits 11 bits take
    // 11000000000 / 4800 = 2291666 ns, with 1 stop bit 10 bits take 2083333 ns.
    return std::chrono::nanoseconds(std::chrono::seconds(bits)) / baudRate;
}

// Keeps an unfinished command in the framer between calls: "IF;F" gives "IF" and leaves "F"
// pending, then "A;" gives "FA". A lone ";" gives an empty command, which goes to the responder
// like the others.
std::vector<std::string> takeCommands(CommandFramer& framer, std::string_view bytes) {
    std::vector<std::string> commands;
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') continue;
        if (c == ';') {
            if (!framer.discarding) commands.push_back(framer.pending);
            framer.pending.clear();
            framer.discarding = false;
        } else if (!framer.discarding) {
            framer.pending += c;
            // A command of exactly 64 characters still passes; the 65th drops it, and the ";" that
            // ends it then yields nothing.
            if (framer.pending.size() > longestCommand) {
                framer.pending.clear();
                framer.discarding = true;
            }
        }
    }
    return commands;
}

std::string escapeNoise() {
    std::string noise = "\x1b[2J\x1b]0;ts440sim\a";
    // Adds the 32 control bytes 0x00 to 0x1f one at a time, as a NUL inside a literal would end
    // the string there.
    for (int c = 0x00; c <= 0x1f; ++c) noise += static_cast<char>(c);
    return noise;
}

// The order of the steps shapes the result: the cut counts spliced-in escape bytes, and the flood
// comes after it and is never cut. "ID004;" with a cut of 4 and a flood of 3 becomes "ID00###". A
// cut of 0 means no cut.
std::string faultyReply(const std::string& reply, const Faults& faults, std::minstd_rand& noise) {
    if (faults.silent || reply.empty()) return "";
    std::string out = faults.garbage ? noiseLike(reply, noise) : reply;
    if (faults.escapes) out.insert(std::min(replyLetters, out.size()), escapeNoise());
    if (faults.cutRepliesTo > 0 && out.size() > faults.cutRepliesTo) out.resize(faults.cutRepliesTo);
    out.append(faults.floodBytes, floodFiller);
    return out;
}

ReplySchedule::ReplySchedule(LineTiming timing, Responder respond,
                             std::function<std::chrono::nanoseconds()> characterTime)
    : timing_(timing), respond_(std::move(respond)), characterTime_(std::move(characterTime)) {}

void ReplySchedule::receive(std::string_view bytes, LineClock::time_point now) {
    // Commands framed from one piece share its arrival time, whichever byte completed them.
    for (std::string& command : takeCommands(framer_, bytes)) queue_.push_back({std::move(command), now});
}

// Starts at most one reply at a time. The loop goes on past commands whose answer puts nothing on
// the wire, and a push gets its turn only once the queue is empty. The view points into the
// current transmission, so use it before calling sent().
std::string_view ReplySchedule::due(LineClock::time_point now) {
    while (!sending_ && !queue_.empty()) {
        const Pending next = std::move(queue_.front());
        queue_.pop_front();
        // A status asked for carries what a push waiting for the line would.
        if (next.command == statusCommand && pushAnswered_) pushWanted_ = false;
        // Asked after the wanted push may have been dropped above, so a push that the responder
        // itself requests while answering stays wanted.
        startSending(respond_(next.command), next.arrival);
    }
    if (!sending_ && queue_.empty() && pushWanted_ && now >= pushStart()) {
        // Cleared before the responder is asked, for the same reason: a request made during the
        // answer counts as a new one.
        pushWanted_ = false;
        // Built as it goes out, from the radio as it is then: what changed
        // meanwhile, a command's change included, is in it.
        startSending(respond_(statusCommand), pushStart() - timing_.turnaround);
    }
    if (!sending_ || now < sending_->start) return {};
    const Transmission& out = *sending_;
    std::size_t dueBy = out.bytes.size();
    // Character 0 is due at the start itself, hence the + 1: 5 ms into a reply at 2291666 ns a
    // character, 5000000 / 2291666 = 2, so 3 characters are due. Zero spacing makes the whole
    // reply due and must skip the division.
    if (out.perCharacter.count() != 0) {
        dueBy = std::min(dueBy, static_cast<std::size_t>((now - out.start) / out.perCharacter) + 1);
    }
    if (dueBy <= out.sent) return {};
    return std::string_view(out.bytes).substr(out.sent, dueBy - out.sent);
}

void ReplySchedule::sent(std::size_t count, LineClock::time_point now) {
    if (!sending_) return;
    Transmission& out = *sending_;
    // A short write only moves this mark; due() gives the remainder next time.
    out.sent = std::min(out.bytes.size(), out.sent + count);
    if (out.sent < out.bytes.size()) return;
    // Paced, the line is busy until the last character has had its time.
    lineFreeAt_ =
        out.perCharacter.count() == 0 ? now : out.start + out.perCharacter * static_cast<long>(out.bytes.size());
    // Last, because out refers to the object destroyed here and lineFreeAt_ is worked out from it.
    sending_.reset();
}

void ReplySchedule::startSending(const Answer& answer, LineClock::time_point from) {
    std::string bytes = faultyReply(answer.reply, answer.faults, noise_);
    // A silent or empty answer leaves sending_ and lineFreeAt_ alone, so it takes no time on the
    // line and due() goes on to the next command.
    if (bytes.empty()) return;
    Transmission out;
    out.bytes = std::move(bytes);
    auto late = answer.faults.lateBy;
    if (answer.faults.lateSpread > std::chrono::milliseconds::zero()) {
        // The + 1 makes the upper end reachable: a spread of 20 draws 0 to 20 ms on top of lateBy.
        late += std::chrono::milliseconds(static_cast<long>(noise_() % (answer.faults.lateSpread.count() + 1)));
    }
    // The later of two limits wins. With a 20 ms turnaround, no lateness and a reply gap of 5 ms,
    // a command that came at 0 ms while the line was busy until 50 ms is answered at max(20, 75) =
    // 75 ms.
    out.start =
        std::max(from + timing_.turnaround + late, lineFreeAt_ + timing_.turnaround + late + answer.faults.replyGap);
    if (timing_.pacing) out.perCharacter = characterTime_();
    // Added with pacing off too, so a character gap alone still spaces the reply out.
    out.perCharacter += answer.faults.characterGap;
    sending_ = std::move(out);
}

LineClock::time_point ReplySchedule::pushStart() const {
    return std::max(pushAsked_, lineFreeAt_) + timing_.turnaround;
}

void ReplySchedule::requestPush(LineClock::time_point now, bool answered) {
    // One request that a status reply cannot stand for decides for the whole shared push: after
    // false, a later true leaves it false. With no push wanted, the new request alone decides.
    pushAnswered_ = (pushWanted_ ? pushAnswered_ : true) && answered;
    if (pushWanted_) return;
    pushWanted_ = true;
    // Set by the first request only, so a stream of further requests cannot keep putting the push
    // off.
    pushAsked_ = now;
}

std::optional<LineClock::time_point> ReplySchedule::nextDue() const {
    if (!sending_) {
        if (queue_.empty() && pushWanted_) return pushStart();
        if (queue_.empty()) return std::nullopt;
        return LineClock::time_point::min();
    }
    // The number already sent is also the index of the next character, so this is that character's
    // due time.
    return sending_->start + sending_->perCharacter * static_cast<long>(sending_->sent);
}

// Commands still run for their effect on the radio. An unfinished command in the framer and a
// wanted push are left as they are.
void ReplySchedule::settle() {
    while (!queue_.empty()) {
        const Pending next = std::move(queue_.front());
        queue_.pop_front();
        static_cast<void>(respond_(next.command));
    }
}

LineServer::LineServer(const Line& line, LineTiming timing, Responder respond)
    : line_(line), timing_(timing), respond_(std::move(respond)) {}

std::string LineServer::received() const {
    const std::lock_guard<std::mutex> hold(wireLock_);
    return wire_;
}

// Goes round until nothing more is due, so finishing one reply can start the next at once. Bytes
// count as sent only after a successful write; after EINTR or a full line, due() offers them
// again.
bool LineServer::writeDue(ReplySchedule& schedule) {
    for (;;) {
        const auto now = LineClock::now();
        const std::string_view bytes = schedule.due(now);
        if (bytes.empty()) return true;
        const ssize_t written = ::write(line_.io.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (written < 0) throw systemFailure("cannot write to the line");
        schedule.sent(static_cast<std::size_t>(written), now);
    }
}

void LineServer::receive(ReplySchedule& schedule) {
    char bytes[readChunk];
    const ssize_t got = ::read(line_.io.get(), bytes, sizeof bytes);
    if (got < 0 && errno != EAGAIN && errno != EINTR) throw systemFailure("cannot read the line");
    // A read of zero bytes does not set errno, so the error code is given explicitly.
    if (got == 0) throw std::system_error(EIO, std::generic_category(), "the line has ended");
    if (got < 0) return;
    heard(std::string_view(bytes, static_cast<std::size_t>(got)), schedule);
}

void LineServer::heard(std::string_view arrived, ReplySchedule& schedule) {
    {
        // The lock covers the append alone; the tap runs outside it and may therefore call
        // received().
        const std::lock_guard<std::mutex> hold(wireLock_);
        wire_.append(arrived);
    }
    if (tap_) tap_(arrived);
    schedule.receive(arrived, LineClock::now());
}

void LineServer::takeInWaiting(ReplySchedule& schedule) {
    for (;;) {
        char bytes[readChunk];
        const ssize_t got = ::read(line_.io.get(), bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        // Nothing more waits (EAGAIN), or the other end has gone: either way
        // there is nothing left to take in.
        if (got <= 0) break;
        heard(std::string_view(bytes, static_cast<std::size_t>(got)), schedule);
    }
    schedule.settle();
}

void LineServer::watch(int fd, std::function<void(std::string_view)> heard) {
    watchedFd_ = fd;
    watched_ = std::move(heard);
}

void LineServer::requestPush(bool answered) {
    if (serving_) serving_->requestPush(LineClock::now(), answered);
}

void LineServer::cancelPush() {
    if (serving_) serving_->cancelPush();
}

// What the watched input has: given on; its end (or its failure) ends the watch.
void LineServer::readWatched() {
    char bytes[readChunk];
    const ssize_t got = ::read(watchedFd_, bytes, sizeof bytes);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        // Forgets the descriptor without closing it, which stays with whoever passed it to
        // watch(). run() then polls two entries instead of three.
        watchedFd_ = -1;
        return;
    }
    watched_(std::string_view(bytes, static_cast<std::size_t>(got)));
}

void LineServer::run(int wakeFd, const std::function<bool()>& stopNow) {
    ReplySchedule schedule(timing_, respond_, [this] { return characterTime(lineStopBits(line_.settings.get())); });
    serving_ = &schedule;
    // Clears serving_ on a throw as well as on return. Declared after schedule, it is destroyed
    // first, so serving_ never points at a dead schedule.
    struct Unset {
        ReplySchedule*& serving;
        ~Unset() { serving = nullptr; }
    } unset{serving_};
    while (!stopNow()) {
        const bool blocked = !writeDue(schedule);
        idle_ = !schedule.busy();
        std::optional<timespec> timeout;
        const auto next = schedule.nextDue();
        // A blocked line waits for POLLOUT without a timeout: its bytes are already overdue, and a
        // zero timeout would spin.
        if (next && !blocked) {
            timeout = asTimespec(std::max(std::chrono::nanoseconds(0), *next - LineClock::now()));
        }
        const short lineEvents = static_cast<short>(POLLIN | (blocked ? POLLOUT : 0));
        // poll ignores a negative descriptor and leaves its revents at 0, which is why wakeFd may
        // be -1.
        pollfd watched[3] = {{line_.io.get(), lineEvents, 0}, {wakeFd, POLLIN, 0}, {watchedFd_, POLLIN, 0}};
        const int ready = ::ppoll(watched, watchedFd_ >= 0 ? 3 : 2, timeout ? &*timeout : nullptr, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw systemFailure("cannot wait for the line");
        if ((watched[1].revents & POLLIN) != 0) {
            char drained[64];
            if (::read(wakeFd, drained, sizeof drained) < 0 && errno != EAGAIN && errno != EINTR) {
                throw systemFailure("cannot read the wake-up descriptor");
            }
        }
        if (watchedFd_ >= 0 && (watched[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readWatched();
        // Input is taken before a hang-up is acted on, so bytes that arrived ahead of the hang-up
        // are still read.
        if ((watched[0].revents & POLLIN) != 0) {
            receive(schedule);
        } else if ((watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            throw std::system_error(EIO, std::generic_category(), "the line has failed");
        }
    }
    takeInWaiting(schedule);
}

}  // namespace sim

// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio's line: a pseudo-terminal (or a given serial device)
// and the byte-stream server that answers commands on it.
//
// The server collects bytes, splits commands at ";" (CR and LF dropped, an
// over-long unterminated command discarded up to its ";"), asks a responder
// for each reply and sends the replies in order with line timing: a
// turnaround after the command's ";", then one character per 11 bit times at
// 4800 baud (10 with one stop bit) plus any Faults::characterGap. The radio's
// own status (auto-information) goes out when asked for, once the line is
// free of replies, built as it starts: changes that come faster than the
// line carries share one status, and a status asked for meanwhile stands for
// one that a command's change asked for. The timing
// is a ReplySchedule that takes the time as an input, so tests feed it a
// clock instead of sleeping; the server around it is a poll() loop whose
// timers are poll timeouts, and a wake descriptor ends the wait when the
// owner wants it to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/radio.h"

namespace sim {

// Owns one file descriptor (-1: none); closes it once. The simulator keeps
// apart from the program's layers, so this is its own owner, in the shape of
// the program's console::UniqueFd.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, the descriptor let go either way; false when the close
    // failed (errno says why), true when holding nothing. The destructor
    // cannot report, so a written file is closed this way and checked.
    [[nodiscard]] bool close() noexcept;
    int release() noexcept;

private:
    int fd_ = -1;
};

// The radio's end of the line: `io` is read and written by the server,
// `settings` is where the line's settings are read (the slave side of a pty,
// kept open the whole time so the master never sees a hang-up; the device
// itself for a serial device). `path` is what the program opens.
struct Line {
    Descriptor io;
    Descriptor settings;
    std::string path;
};

// A fresh pseudo-terminal, its slave set raw, 4800 baud, 8N2, CLOCAL before
// anyone else can open it. Throws std::system_error when the system refuses.
Line openPseudoTerminal();
// An existing serial device (one end of a null-modem cable), set raw,
// 4800 baud, 8N2, CLOCAL. Throws std::system_error when it cannot be opened or set.
Line openDevice(const std::string& path);
// The stop bits (1 or 2) the line behind `fd` is set to. Throws std::system_error.
int lineStopBits(int fd);

inline constexpr int baudRate = 4800;
// One character on the wire: start bit, 8 data bits and the stop bits.
std::chrono::nanoseconds characterTime(int stopBits);

// Splits incoming bytes into commands (without their ";").
inline constexpr std::size_t longestCommand = 64;
struct CommandFramer {
    std::string pending;
    bool discarding = false;  // inside an over-long command, until its ";"
};
std::vector<std::string> takeCommands(CommandFramer&, std::string_view bytes);

// What goes on the wire for a reply under the faults: garbage, escapes,
// the cut, then the flood. Silent gives nothing; an empty reply stays empty.
std::string faultyReply(const std::string& reply, const Faults&, std::minstd_rand& noise);
// The bytes spliced in after the first two letters under Faults::escapes.
std::string escapeNoise();

struct LineTiming {
    bool pacing = true;                        // character timing on the wire
    std::chrono::milliseconds turnaround{20};  // after the ";" of a command
};

// A reply and the faults in force for it.
struct Answer {
    std::string reply;
    Faults faults;
};
using Responder = std::function<Answer(std::string_view command)>;

using LineClock = std::chrono::steady_clock;

// When each reply byte goes on the wire: commands come in with the time they
// arrived, reply bytes come out once due. A command is answered (the
// responder asked) when the line is free for its reply. Never blocks, never
// reads a clock of its own.
class ReplySchedule {
public:
    // `characterTime` gives one character's time on the line with pacing on;
    // it is asked as each reply starts, since the line's settings may change.
    ReplySchedule(LineTiming, Responder, std::function<std::chrono::nanoseconds()> characterTime);

    // Frames the bytes that arrived at `now` and queues their commands.
    void receive(std::string_view bytes, LineClock::time_point now);
    // The reply bytes due by `now` that are not yet sent (empty: none).
    // Answers queued commands as the line becomes free.
    std::string_view due(LineClock::time_point now);
    // The radio's status is to go out on its own, after the replies due and
    // a turnaround: it is asked of the responder (as the command
    // `statusCommand`) as it starts, so requests before then share one
    // status, and it shows what commands taken meanwhile changed.
    // `answered`: a status reply sent before the push starts says all it
    // would (a command's change, which a status asked for right after
    // shows), so it stands for the push; a change at the panel is pushed
    // whatever the program asks.
    void requestPush(LineClock::time_point now, bool answered = false);
    // A wanted push that has not started goes nowhere (AI0 came first).
    void cancelPush() { pushWanted_ = false; }
    // A command waits for its answer, a push is wanted, or a reply is on its way out.
    bool busy() const { return sending_.has_value() || !queue_.empty() || pushWanted_; }
    // The first `count` bytes that due() gave have gone on the wire at `now`.
    void sent(std::size_t count, LineClock::time_point now);
    // When the next byte falls due; nothing while there is nothing to send.
    // A command not yet answered is due at once: ask due() again.
    std::optional<LineClock::time_point> nextDue() const;
    // Asks the responder for every command still queued, the replies
    // dropped: the radio going away still takes in what it was sent.
    void settle();

private:
    struct Pending {
        std::string command;
        LineClock::time_point arrival;
    };
    // A reply on its way out: character i is due at start + i * perCharacter.
    struct Transmission {
        std::string bytes;
        std::size_t sent = 0;
        LineClock::time_point start;
        std::chrono::nanoseconds perCharacter{0};  // 0: all at once
    };

    // When a wanted push may start: a turnaround after it was asked for and
    // after the line was last free.
    LineClock::time_point pushStart() const;
    // Puts an answer on its way out, its turnaround counted from `from`.
    void startSending(const Answer&, LineClock::time_point from);

    LineTiming timing_;
    Responder respond_;
    std::function<std::chrono::nanoseconds()> characterTime_;
    std::minstd_rand noise_;
    CommandFramer framer_;
    std::deque<Pending> queue_;
    std::optional<Transmission> sending_;
    LineClock::time_point lineFreeAt_{};
    bool pushWanted_ = false;
    bool pushAnswered_ = false;  // a status reply stands for the wanted push
    LineClock::time_point pushAsked_{};
};

// The command a push is answered as: the status query.
inline constexpr std::string_view statusCommand = "IF";

class LineServer {
public:
    // The line must outlive the server.
    LineServer(const Line&, LineTiming, Responder);
    // Nothing to answer and nothing on its way out, as of the last look
    // (lags the line by a turn of the serving loop). Safe from any thread.
    bool idle() const { return idle_.load(); }

    // Serves until `stopNow` is true; it is asked whenever the wait ends
    // early: `wakeFd` (may be -1) becomes readable (it is drained), or a
    // signal interrupts poll. Before it returns it takes in the bytes
    // already waiting on the line and acts on their commands (no reply goes
    // out), so a last command sent just before the stop takes effect.
    // Throws std::system_error when the line fails.
    void run(int wakeFd, const std::function<bool()>& stopNow);

    // Every byte received so far, CR and LF included. Safe from any thread.
    std::string received() const;
    // Told every piece of bytes as it arrives, before its commands are acted
    // on (ts440sim --received). Set before run(); what it throws ends run().
    void onReceived(std::function<void(std::string_view)> tap) { tap_ = std::move(tap); }
    // Also watches `fd` (a front panel's pipe): each piece read from it is
    // given to `heard` on the serving thread. Set before run(); what it
    // throws ends run(). An end of that input stops the watch.
    void watch(int fd, std::function<void(std::string_view)> heard);
    // While run() serves, from its own thread (a responder, a watch): the
    // radio's status goes out on its own (ReplySchedule::requestPush).
    void requestPush(bool answered = false);
    void cancelPush();

private:
    // Writes what is due; false when the line is full and the rest must wait.
    bool writeDue(ReplySchedule&);
    void receive(ReplySchedule&);
    void heard(std::string_view arrived, ReplySchedule&);
    void readWatched();
    // The end of run(): reads until nothing more waits, then settles.
    void takeInWaiting(ReplySchedule&);

    const Line& line_;
    // When a wanted push may start: a turnaround after it was asked for and
    // after the line was last free.
    LineClock::time_point pushStart() const;
    // Puts an answer on its way out, its turnaround counted from `from`.
    void startSending(const Answer&, LineClock::time_point from);

    LineTiming timing_;
    Responder respond_;
    std::function<void(std::string_view)> tap_;
    int watchedFd_ = -1;
    std::function<void(std::string_view)> watched_;
    ReplySchedule* serving_ = nullptr;  // during run()
    mutable std::mutex wireLock_;
    std::string wire_;
    std::atomic<bool> idle_{true};
};

}  // namespace sim

// SPDX-License-Identifier: GPL-3.0-or-later
// The trace file: POSIX writes, one call a line, each result checked. The
// descriptor is non-blocking, so a FIFO whose reader stops reading costs
// lines, counted, and never stalls the link; O_APPEND, so that a file
// truncated under it (logrotate's copytruncate) goes on at its new end
// instead of behind a hole, and so that two runs never overwrite each other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "console/unique_fd.h"
#include "radio/trace.h"

namespace radio {

namespace {

constexpr std::string_view headerStart = "# ts440ctl trace: ";
constexpr std::string_view headerKey =
    "ms since the link was made; sent / recv / drop (left from an earlier exchange);"
    " bytes escaped: \\\\ \\\" \\r \\n \\t \\xHH";
// Lines kept for a held trace; the rest of them are counted as lost.
constexpr std::size_t heldLines = 256;
constexpr int openFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t fileMode = 0644;

std::string_view kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    default: return "not a regular file";
    }
}

bool traceable(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

std::runtime_error refusal(const std::string& path, mode_t mode) {
    return std::runtime_error("trace " + path + ": " + std::string(kindOf(mode)) + ", not a regular file or a FIFO");
}

// "2027-01-02T15:25:00Z": the header's time, in UTC like the journal's.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "unknown time";
    if (now != static_cast<std::time_t>(-1) && ::gmtime_r(&now, &parts) != nullptr) {
        static_cast<void>(std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
    }
    return text;
}

std::string reasonOf(int error) {
    switch (error) {
    case EAGAIN: return "its reader did not keep up";
    case EPIPE: return "its reader closed it";
    case ENXIO: return "a FIFO with no reader";
    default: return std::strerror(error);
    }
}

// Opens without ever waiting: a FIFO with no reader is refused at once
// (ENXIO) instead of waiting for one. -1 and errno on failure; a file that
// is no longer a file or FIFO (swapped in since the look) is closed, EINVAL.
int openChecked(const std::string& path) {
    console::UniqueFd descriptor(::open(path.c_str(), openFlags, fileMode));
    if (!descriptor.valid()) return -1;
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0) return -1;
    if (!traceable(opened.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return descriptor.release();
}

class TraceFile : public TraceSink {
public:
    TraceFile(console::UniqueFd descriptor, std::string path, std::string about, TraceStart start)
        : descriptor_(std::move(descriptor)),
          path_(std::move(path)),
          about_(std::move(about)),
          begun_(start == TraceStart::now) {
        if (begun_) writeHeader();
    }

    void writeLine(std::string_view line) override {
        if (!begun_) {
            hold(line);
            return;
        }
        put(line);
    }

    std::string lossReport() const override {
        if (lost_ == 0) return {};
        return "trace " + path_ + ": " + std::to_string(lost_) + (lost_ == 1 ? " line" : " lines") +
               " not written: " + reasonOf(firstLoss_);
    }

    void begin() override {
        if (begun_) return;
        begun_ = true;
        writeHeader();
        for (const std::string& line : held_) put(line);
        held_.clear();
    }

    void reopen() override {
        const int fd = openChecked(path_);
        if (fd < 0) {
            // Lines are lost until a later reopening (or check) finds the path again.
            descriptor_ = console::UniqueFd();
            openError_ = errno;
            return;
        }
        descriptor_ = console::UniqueFd(fd);
        openError_ = 0;
        if (!begun_) return;
        // A new file starts with its header; the gap is noted after it.
        const long long gap = std::exchange(lostSinceWritten_, 0);
        cutShort_ = false;
        writeHeader();
        lostSinceWritten_ += gap;
    }

    void check() override {
        if (!descriptor_.valid()) {
            reopen();
            return;
        }
        struct stat writing {};
        struct stat named {};
        const bool gone = ::fstat(descriptor_.get(), &writing) != 0 || ::stat(path_.c_str(), &named) != 0 ||
                          writing.st_dev != named.st_dev || writing.st_ino != named.st_ino;
        if (gone) reopen();
    }

    std::string news() override {
        const bool losing = lostSinceWritten_ > 0 || !descriptor_.valid();
        if (losing == toldLosing_) return {};
        toldLosing_ = losing;
        if (losing) {
            const int error = descriptor_.valid() ? lastLoss_ : openError_;
            return "trace " + path_ + ": lines not written from now on: " + reasonOf(error);
        }
        return "trace " + path_ + ": written again (" + std::to_string(lost_) + (lost_ == 1 ? " line" : " lines") +
               " lost so far)";
    }

private:
    void writeHeader() {
        put(std::string(headerStart) + utcNow() + (about_.empty() ? "" : " " + about_) + "; " + std::string(headerKey));
    }

    void hold(std::string_view line) {
        if (held_.size() < heldLines) {
            held_.emplace_back(line);
        } else {
            lose(ENOBUFS, false);
        }
    }

    // A line that does not fit now is lost, not waited for. The next line
    // that goes out first ends a line cut short and notes the gap, so the
    // reader sees where lines are missing.
    void put(std::string_view line) {
        if (!descriptor_.valid()) {
            lose(openError_ != 0 ? openError_ : EBADF, false);
            return;
        }
        std::string bytes;
        if (cutShort_) bytes += '\n';
        if (lostSinceWritten_ > 0) bytes += "# " + std::to_string(lostSinceWritten_) + " lines not written here\n";
        bytes += line;
        bytes += '\n';
        std::string_view left = bytes;
        bool anyWritten = false;
        while (!left.empty()) {
            const ssize_t written = ::write(descriptor_.get(), left.data(), left.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                // A full FIFO, its reader gone, a full disk, an I/O error:
                // the line is lost; none of them may stop the radio's program.
                lose(written < 0 ? errno : ENOSPC, anyWritten);
                return;
            }
            anyWritten = true;
            left.remove_prefix(static_cast<std::size_t>(written));
        }
        cutShort_ = false;
        lostSinceWritten_ = 0;
    }

    void lose(int error, bool partly) {
        if (error == EWOULDBLOCK) error = EAGAIN;
        if (lost_ == 0) firstLoss_ = error;
        lastLoss_ = error;
        ++lost_;
        ++lostSinceWritten_;
        // Part of it went out: the gap so far may be noted already, so the
        // next note counts from this line, and the cut line is ended first.
        cutShort_ = cutShort_ || partly;
        if (partly) lostSinceWritten_ = 1;
    }

    // The lines go out with write(); a close error at the end has no one left to tell.
    console::UniqueFd descriptor_;
    std::string path_;
    std::string about_;
    bool begun_;
    std::deque<std::string> held_;
    long long lost_ = 0;
    long long lostSinceWritten_ = 0;
    bool cutShort_ = false;
    int firstLoss_ = 0;
    int lastLoss_ = 0;
    int openError_ = 0;
    bool toldLosing_ = false;
};

}  // namespace

std::unique_ptr<TraceSink> openTraceFile(const std::string& path, std::string about, TraceStart start) {
    // A device is not even opened: opening some (a serial port) acts.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0) {
        if (!traceable(named.st_mode)) throw refusal(path, named.st_mode);
    } else if (errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "trace " + path);
    }
    const int fd = openChecked(path);
    if (fd < 0) {
        if (errno == ENXIO)
            throw std::runtime_error("trace " + path + ": a FIFO with no reader (start its reader first)");
        if (errno == EINVAL) {
            struct stat opened {};
            static_cast<void>(::stat(path.c_str(), &opened));
            throw refusal(path, opened.st_mode);
        }
        throw std::system_error(errno, std::generic_category(), "trace " + path);
    }
    return std::make_unique<TraceFile>(console::UniqueFd(fd), path, std::move(about), start);
}

}  // namespace radio

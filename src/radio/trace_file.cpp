// The trace file: POSIX writes, one call a line, each result checked. The
// descriptor is non-blocking, so a FIFO whose reader stops reading costs
// lines, counted, and never stalls the link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "console/unique_fd.h"
#include "radio/trace.h"

namespace radio {

namespace {

constexpr std::string_view header =
    "# ts440ctl trace: ms since the link was made; sent / recv / drop (left from an earlier exchange);"
    " bytes escaped: \\\\ \\\" \\r \\n \\t \\xHH";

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

class TraceFile : public TraceSink {
public:
    TraceFile(console::UniqueFd descriptor, std::string path)
        : descriptor_(std::move(descriptor)), path_(std::move(path)) {}

    // A line that does not fit now is lost, not waited for. The next line
    // that goes out first ends a line cut short and notes the gap, so the
    // reader sees where lines are missing.
    void writeLine(std::string_view line) override {
        std::string bytes;
        if (cutShort_) bytes += '\n';
        if (lostSinceWritten_ > 0) bytes += "# " + std::to_string(lostSinceWritten_) + " lines not written here\n";
        bytes += line;
        bytes += '\n';
        std::string_view left = bytes;
        bool anyWritten = false;
        while (!left.empty()) {
            const ssize_t written = ::write(descriptor_.get(), left.data(), left.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EPIPE) {
                    lose(errno, anyWritten);
                    return;
                }
                throw std::system_error(errno, std::generic_category(), "trace " + path_);
            }
            anyWritten = anyWritten || written > 0;
            left.remove_prefix(static_cast<std::size_t>(written));
        }
        cutShort_ = false;
        lostSinceWritten_ = 0;
    }

    std::string lossReport() const override {
        if (lost_ == 0) return {};
        return "trace " + path_ + ": " + std::to_string(lost_) + (lost_ == 1 ? " line" : " lines") +
               " not written: " + (firstLoss_ == EPIPE ? "its reader closed it" : "its reader did not keep up");
    }

private:
    void lose(int error, bool partly) {
        if (lost_ == 0) firstLoss_ = error;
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
    long long lost_ = 0;
    long long lostSinceWritten_ = 0;
    bool cutShort_ = false;
    int firstLoss_ = 0;
};

}  // namespace

std::unique_ptr<TraceSink> openTraceFile(const std::string& path) {
    // A device is not even opened: opening some (a serial port) acts.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0) {
        if (!traceable(named.st_mode)) throw refusal(path, named.st_mode);
    } else if (errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "trace " + path);
    }
    // Non-blocking: a FIFO with no reader is refused at once (ENXIO) instead
    // of waiting for one, and the writes never wait.
    console::UniqueFd descriptor(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!descriptor.valid()) {
        if (errno == ENXIO)
            throw std::runtime_error("trace " + path + ": a FIFO with no reader (start its reader first)");
        throw std::system_error(errno, std::generic_category(), "trace " + path);
    }
    // What was opened is what was checked, not something swapped in since.
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0)
        throw std::system_error(errno, std::generic_category(), "trace " + path);
    if (!traceable(opened.st_mode)) throw refusal(path, opened.st_mode);
    auto file = std::make_unique<TraceFile>(std::move(descriptor), path);
    file->writeLine(header);
    return file;
}

}  // namespace radio

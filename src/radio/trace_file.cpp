// The trace file: POSIX writes, one call a line, each result checked.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

#include "radio/trace.h"

namespace radio {

namespace {

constexpr std::string_view header =
    "# ts440ctl trace: ms since the link was made; sent / recv / drop (left from an earlier exchange);"
    " bytes escaped: \\\\ \\\" \\r \\n \\t \\xHH";

class TraceFile : public TraceSink {
public:
    TraceFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    ~TraceFile() override {
        if (::close(descriptor_) != 0) {
            // The lines were written with write(); a close error here has no one left to tell.
        }
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void writeLine(std::string_view line) override {
        std::string bytes(line);
        bytes += '\n';
        std::string_view left = bytes;
        while (!left.empty()) {
            const ssize_t written = ::write(descriptor_, left.data(), left.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "trace " + path_);
            }
            left.remove_prefix(static_cast<std::size_t>(written));
        }
    }

private:
    int descriptor_;
    std::string path_;
};

}  // namespace

std::unique_ptr<TraceSink> openTraceFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "trace " + path);
    auto file = std::make_unique<TraceFile>(descriptor, path);
    file->writeLine(header);
    return file;
}

}  // namespace radio

// The trace file: POSIX writes, one call a line, each result checked.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "console/unique_fd.h"
#include "radio/trace.h"

namespace radio {

namespace {

constexpr std::string_view header =
    "# ts440ctl trace: ms since the link was made; sent / recv / drop (left from an earlier exchange);"
    " bytes escaped: \\\\ \\\" \\r \\n \\t \\xHH";

class TraceFile : public TraceSink {
public:
    TraceFile(console::UniqueFd descriptor, std::string path)
        : descriptor_(std::move(descriptor)), path_(std::move(path)) {}

    void writeLine(std::string_view line) override {
        std::string bytes(line);
        bytes += '\n';
        std::string_view left = bytes;
        while (!left.empty()) {
            const ssize_t written = ::write(descriptor_.get(), left.data(), left.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "trace " + path_);
            }
            left.remove_prefix(static_cast<std::size_t>(written));
        }
    }

private:
    // The lines go out with write(); a close error at the end has no one left to tell.
    console::UniqueFd descriptor_;
    std::string path_;
};

}  // namespace

std::unique_ptr<TraceSink> openTraceFile(const std::string& path) {
    console::UniqueFd descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
    if (!descriptor.valid()) throw std::system_error(errno, std::generic_category(), "trace " + path);
    auto file = std::make_unique<TraceFile>(std::move(descriptor), path);
    file->writeLine(header);
    return file;
}

}  // namespace radio

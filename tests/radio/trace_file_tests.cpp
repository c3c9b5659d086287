// The trace file: what it accepts as a place for the trace, and a FIFO whose
// reader stops reading or goes away, which must cost lines, counted, and
// never a blocked write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/unique_fd.h"
#include "radio/trace.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view headerStart = "# ts440ctl trace: ";

// A write or open that blocks would hang the test: the alarm ends it instead.
class Deadline {
public:
    Deadline() { ::alarm(20); }
    ~Deadline() { ::alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

// What the program does at its start: a reader gone is a write's EPIPE.
class SigpipeIgnored {
public:
    SigpipeIgnored() { previous_ = ::signal(SIGPIPE, SIG_IGN); }
    ~SigpipeIgnored() { ::signal(SIGPIPE, previous_); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    void (*previous_)(int) = nullptr;
};

std::string everythingIn(int fd) {
    std::string bytes;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
    return bytes;
}

std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string refusalOf(const std::string& path) {
    try {
        radio::openTraceFile(path);
    } catch (const std::exception& refused) {
        return refused.what();
    }
    return "(opened)";
}

class TraceFileTest : public ::testing::Test {
protected:
    support::ScratchDirectory scratch;
    const fs::path fifo = scratch.path() / "trace.fifo";
    const Deadline deadline;
};

TEST_F(TraceFileTest, ARegularFileIsEmptiedAndGetsTheHeaderThenEachLine) {
    const fs::path file = scratch.path() / "trace.txt";
    support::writeFile(file, "an earlier trace\n");
    {
        const auto trace = radio::openTraceFile(file);
        trace->writeLine("0.0 open COM1 :4800,n,8,2");
        EXPECT_EQ(trace->lossReport(), "");
    }
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(headerStart));
    EXPECT_EQ(lines[1], "0.0 open COM1 :4800,n,8,2");
}

TEST_F(TraceFileTest, WhatIsNeitherAFileNorAFifoIsRefusedByItsKind) {
    const fs::path folder = scratch.path() / "folder";
    fs::create_directory(folder);
    EXPECT_EQ(refusalOf(folder), "trace " + folder.string() + ": a directory, not a regular file or a FIFO");
    EXPECT_EQ(refusalOf("/dev/null"), "trace /dev/null: a character device, not a regular file or a FIFO");
}

// Waiting for a reader would block in open(), deaf to SIGTERM.
TEST_F(TraceFileTest, AFifoWithNoReaderIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusalOf(fifo), "trace " + fifo.string() + ": a FIFO with no reader (start its reader first)");
}

TEST_F(TraceFileTest, AReaderThatStopsReadingCostsLinesCountedAndNeverAWait) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const console::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid());
    const auto trace = radio::openTraceFile(fifo);
    // Far more than a pipe holds, with no reading meanwhile.
    const std::string line(99, 'x');
    constexpr int written = 4000;
    for (int i = 0; i < written; ++i) trace->writeLine(line);
    const auto kept = linesOf(everythingIn(reader.get()));
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept.front().starts_with(headerStart));
    const long long lost = written - static_cast<long long>(kept.size() - 1);
    ASSERT_GT(lost, 0);
    EXPECT_EQ(trace->lossReport(), "trace " + fifo.string() + ": " + std::to_string(lost) +
                                       " lines not written: its reader did not keep up");

    // Read again, the trace goes on, and says where the gap is.
    trace->writeLine("0.0 close COM1");
    EXPECT_EQ(linesOf(everythingIn(reader.get())),
              (std::vector<std::string>{"# " + std::to_string(lost) + " lines not written here", "0.0 close COM1"}));
    EXPECT_EQ(trace->lossReport(), "trace " + fifo.string() + ": " + std::to_string(lost) +
                                       " lines not written: its reader did not keep up");
}

TEST_F(TraceFileTest, AReaderThatClosesTheFifoCostsTheRestCounted) {
    const SigpipeIgnored sigpipe;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    console::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid());
    const auto trace = radio::openTraceFile(fifo);
    ASSERT_TRUE(reader.close());
    trace->writeLine("0.0 open COM1 :4800,n,8,2");
    trace->writeLine("0.0 close COM1");
    EXPECT_EQ(trace->lossReport(), "trace " + fifo.string() + ": 2 lines not written: its reader closed it");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The trace file: what it accepts as a place for the trace, and a FIFO whose
// reader stops reading or goes away, which must cost lines, counted, and
// never a blocked write.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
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

// Never emptied: a second start that is refused, or a restart after a
// crash, must not wipe the trace that would explain it.
TEST_F(TraceFileTest, ARegularFileIsAppendedToWithAHeaderForEachRun) {
    const fs::path file = scratch.path() / "trace.txt";
    support::writeFile(file, "an earlier trace\n");
    for (const std::string_view run : {"first", "second"}) {
        const auto trace = radio::openTraceFile(file, "ts440ctl 9.9 " + std::string(run));
        trace->writeLine("0.0 open COM1 :4800,n,8,2");
        EXPECT_EQ(trace->lossReport(), "");
    }
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "an earlier trace");
    for (const std::size_t header : {1u, 3u}) {
        EXPECT_TRUE(lines[header].starts_with(headerStart)) << lines[header];
        EXPECT_NE(lines[header].find(header == 1 ? "ts440ctl 9.9 first; ms since" : "ts440ctl 9.9 second; ms since"),
                  std::string::npos)
            << lines[header];
        EXPECT_EQ(lines[header + 1], "0.0 open COM1 :4800,n,8,2");
    }
}

// A header starts with the time in UTC: "# ts440ctl trace: 2027-01-02T15:25:00Z ".
TEST_F(TraceFileTest, TheHeaderSaysWhenTheRunBegan) {
    const fs::path file = scratch.path() / "trace.txt";
    { const auto trace = radio::openTraceFile(file, "about"); }
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_EQ(lines.size(), 1u);
    const std::string time = lines[0].substr(headerStart.size(), 20);
    EXPECT_EQ(time.size(), 20u);
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], 'Z');
    EXPECT_EQ(lines[0].substr(headerStart.size() + 20, 7), " about;");
}

TEST_F(TraceFileTest, AHeldTraceWritesNothingUntilBegunAndNothingAtAllWhenNeverBegun) {
    const fs::path file = scratch.path() / "trace.txt";
    support::writeFile(file, "the running service's line\n");
    {
        const auto refused = radio::openTraceFile(file, "refused", radio::TraceStart::held);
        refused->writeLine("0.1 fail Device unavailable: in use");
    }
    EXPECT_EQ(support::fileBytes(file), "the running service's line\n");
    const auto trace = radio::openTraceFile(file, "served", radio::TraceStart::held);
    trace->writeLine("0.0 open COM1 :4800,n,8,2");
    EXPECT_EQ(support::fileBytes(file), "the running service's line\n");
    trace->begin();
    trace->writeLine("0.1 close COM1");
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].starts_with(headerStart));
    EXPECT_EQ(lines[2], "0.0 open COM1 :4800,n,8,2");
    EXPECT_EQ(lines[3], "0.1 close COM1");
}

// logrotate's copytruncate empties the file under the writer: the next
// line goes at the new end, not behind a hole of NUL bytes.
TEST_F(TraceFileTest, AFileTruncatedUnderTheTraceGoesOnFromItsStart) {
    const fs::path file = scratch.path() / "trace.txt";
    const auto trace = radio::openTraceFile(file);
    trace->writeLine(std::string(500, 'x'));
    fs::resize_file(file, 0);
    trace->writeLine("0.2 close COM1");
    EXPECT_EQ(support::fileBytes(file), "0.2 close COM1\n");
}

TEST_F(TraceFileTest, AReopeningAfterARotationStartsTheNewFileWithAHeader) {
    const fs::path file = scratch.path() / "trace.txt";
    const fs::path rotated = scratch.path() / "trace.txt.1";
    const auto trace = radio::openTraceFile(file, "about");
    trace->writeLine("before");
    fs::rename(file, rotated);
    trace->writeLine("still to the moved file");
    trace->reopen();
    trace->writeLine("after");
    EXPECT_EQ(linesOf(support::fileBytes(rotated)).back(), "still to the moved file");
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(headerStart));
    EXPECT_EQ(lines[1], "after");
    EXPECT_EQ(trace->news(), "");
}

// A file removed is opened afresh at the check; a folder removed costs the
// lines, counted and told once, until it is back.
TEST_F(TraceFileTest, ARemovedFileOrFolderIsNoticedAtTheCheck) {
    const fs::path folder = scratch.path() / "logs";
    fs::create_directory(folder);
    const fs::path file = folder / "trace.txt";
    const auto trace = radio::openTraceFile(file);
    fs::remove(file);
    trace->check();
    trace->writeLine("into the new file");
    EXPECT_EQ(linesOf(support::fileBytes(file)).back(), "into the new file");

    fs::remove_all(folder);
    trace->check();
    trace->writeLine("lost 1");
    trace->writeLine("lost 2");
    EXPECT_EQ(trace->news(), "trace " + file.string() + ": lines not written from now on: No such file or directory");
    EXPECT_EQ(trace->news(), "");
    fs::create_directory(folder);
    trace->check();
    trace->writeLine("back");
    EXPECT_EQ(trace->news(), "trace " + file.string() + ": written again (2 lines lost so far)");
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with(headerStart));
    EXPECT_EQ(lines[1], "# 2 lines not written here");
    EXPECT_EQ(lines[2], "back");
    EXPECT_EQ(trace->lossReport(), "trace " + file.string() + ": 2 lines not written: No such file or directory");
}

// A small file system of its own, mounted in the scratch folder for the
// test and always unmounted after (the test runs as root; elsewhere it is
// skipped, and the file-size limit below stands in).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& where) : where_(where) {
        fs::create_directory(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) static_cast<void>(::umount2(where_.c_str(), MNT_DETACH));
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// A full disk loses lines, counted, and never ends the program; with room
// again the trace goes on and notes the gap.
TEST_F(TraceFileTest, AFullFileSystemCostsLinesCountedAndNeverAnEnd) {
    const SmallFileSystem small(scratch.path() / "small");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
    const fs::path file = scratch.path() / "small" / "trace.txt";
    const fs::path filler = scratch.path() / "small" / "filler";
    support::writeFile(filler, std::string(16 * 1024, 'f'));
    const auto trace = radio::openTraceFile(file);
    const std::string line(99, 'x');
    constexpr int written = 2000;  // 200 kB into 64 kB
    for (int i = 0; i < written; ++i) trace->writeLine(line);
    const std::string report = trace->lossReport();
    EXPECT_TRUE(report.ends_with(" lines not written: No space left on device")) << report;
    EXPECT_EQ(trace->news(), "trace " + file.string() + ": lines not written from now on: No space left on device");
    fs::remove(filler);  // room again
    trace->writeLine("0.3 close COM1");
    const std::string counted = report.substr(("trace " + file.string() + ": ").size());
    const std::string lost = counted.substr(0, counted.find(' '));
    EXPECT_EQ(trace->news(), "trace " + file.string() + ": written again (" + lost + " lines lost so far)");
    const auto lines = linesOf(support::fileBytes(file));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.end()[-2].substr(0, 2), "# ");
    EXPECT_TRUE(lines.end()[-2].ends_with(" lines not written here")) << lines.end()[-2];
    EXPECT_EQ(lines.back(), "0.3 close COM1");
    for (const std::string& kept : lines) EXPECT_EQ(kept.find('\0'), std::string::npos);
}

// Where nothing can be mounted, a file-size limit refuses writes in the
// same way (EFBIG; its signal ignored as a service would not be killed by it).
TEST_F(TraceFileTest, AFileSizeLimitCostsLinesCountedAndNeverAnEnd) {
    const fs::path file = scratch.path() / "trace.txt";
    const auto trace = radio::openTraceFile(file);
    const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 100; ++i) trace->writeLine(std::string(99, 'x'));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    ::signal(SIGXFSZ, previousSignal);
    const std::string report = trace->lossReport();
    EXPECT_TRUE(report.ends_with(" lines not written: File too large")) << report;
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

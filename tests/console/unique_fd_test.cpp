// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptor owner: closes once, hands over on a move, reports a failed
// close. A pipe shows the close: its read end sees the end of the stream
// once the last write end is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "console/unique_fd.h"

namespace {

struct Pipe {
    console::UniqueFd readEnd;
    console::UniqueFd writeEnd;
};

Pipe makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe2 failed";
    return Pipe{console::UniqueFd(ends[0]), console::UniqueFd(ends[1])};
}

// 0: the stream ended (every write end closed); -1 with EAGAIN: still open.
ssize_t readOne(const console::UniqueFd& readEnd) {
    char byte = 0;
    return ::read(readEnd.get(), &byte, 1);
}

bool writeEndOpen(const console::UniqueFd& readEnd) {
    errno = 0;
    return readOne(readEnd) < 0 && errno == EAGAIN;
}

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoes) {
    Pipe pipe = makePipe();
    { const console::UniqueFd owner = std::move(pipe.writeEnd); }
    EXPECT_EQ(readOne(pipe.readEnd), 0);
}

TEST(UniqueFd, AMoveHandsTheDescriptorOver) {
    Pipe pipe = makePipe();
    const int fd = pipe.writeEnd.get();
    auto first = std::make_unique<console::UniqueFd>(std::move(pipe.writeEnd));
    EXPECT_FALSE(pipe.writeEnd.valid());
    const console::UniqueFd second(std::move(*first));
    first.reset();
    EXPECT_EQ(second.get(), fd);
    EXPECT_TRUE(writeEndOpen(pipe.readEnd));
}

TEST(UniqueFd, AssignmentClosesTheOldDescriptorAndTakesTheNew) {
    Pipe replaced = makePipe();
    Pipe kept = makePipe();
    console::UniqueFd owner = std::move(replaced.writeEnd);
    owner = std::move(kept.writeEnd);
    EXPECT_EQ(readOne(replaced.readEnd), 0);
    EXPECT_TRUE(writeEndOpen(kept.readEnd));
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpWithoutClosingIt) {
    Pipe pipe = makePipe();
    const int fd = pipe.writeEnd.release();
    EXPECT_FALSE(pipe.writeEnd.valid());
    EXPECT_EQ(pipe.writeEnd.release(), -1);
    EXPECT_TRUE(writeEndOpen(pipe.readEnd));
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(readOne(pipe.readEnd), 0);
}

TEST(UniqueFd, CloseClosesOnceAndSaysSo) {
    Pipe pipe = makePipe();
    EXPECT_TRUE(pipe.writeEnd.close());
    EXPECT_FALSE(pipe.writeEnd.valid());
    EXPECT_EQ(readOne(pipe.readEnd), 0);
    EXPECT_TRUE(pipe.writeEnd.close());  // nothing held: nothing to close
}

TEST(UniqueFd, CloseReportsAFailureWithTheSystemsReason) {
    Pipe pipe = makePipe();
    const int fd = pipe.writeEnd.release();
    ASSERT_EQ(::close(fd), 0);
    console::UniqueFd stale(fd);  // a number no longer open
    errno = 0;
    EXPECT_FALSE(stale.close());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(stale.valid());
}

TEST(UniqueFd, AFailedOpenHoldsNothing) {
    console::UniqueFd failed(::open("/nonexistent/directory/file", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(failed.valid());
    EXPECT_EQ(failed.get(), -1);
    EXPECT_TRUE(failed.close());
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The UUCP lock file in a scratch lock folder: its name and content, who it
// refuses, the stale locks it takes over, when it goes away, and the folder
// it cannot write in.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "radio/uucp_lock.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using radio::UucpLock;

// A process that lives until the test is over.
class LiveChild {
public:
    LiveChild() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
        EXPECT_GT(pid_, 0) << "fork failed";
    }
    ~LiveChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// The PID of a process that has ended and been reaped.
pid_t goneProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    EXPECT_GT(pid, 0) << "fork failed";
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
    return pid;
}

// HDB UUCP content: the PID right-aligned in ten columns, then a newline.
std::string hdbContent(pid_t pid) {
    std::ostringstream text;
    text << std::setw(10) << pid << '\n';
    return text.str();
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class UucpLockTest : public ::testing::Test {
protected:
    UucpLockTest() {
        fs::create_directory(folder);
        support::writeFile(device, "");
    }

    // The lock for `device`; a failure when it is not taken.
    std::optional<UucpLock> taken(const fs::path& of) {
        auto outcome = UucpLock::take(of.string(), folder.string());
        if (auto* lock = std::get_if<UucpLock>(&outcome)) {
            return std::move(*lock);
        }
        ADD_FAILURE() << "the lock was not taken for " << of;
        return std::nullopt;
    }

    support::ScratchDirectory scratch;
    const fs::path folder = scratch.path() / "lock";
    const fs::path device = scratch.path() / "ttyV0";  // the lock only needs the path to resolve
    const fs::path lockFile = folder / "LCK..ttyV0";
};

TEST(LockFileName, IsTheDevicePathUnderDevOrTheFileName) {
    struct Case {
        std::string device;
        std::string name;
    };
    for (const Case& c : {Case{"/dev/ttyUSB0", "LCK..ttyUSB0"}, Case{"/dev/pts/7", "LCK..pts_7"},
                          Case{"/dev/usb/tts/0", "LCK..usb_tts_0"}, Case{"/tmp/radio/ttyV0", "LCK..ttyV0"},
                          Case{"/devices/ttyX", "LCK..ttyX"}}) {
        EXPECT_EQ(radio::lockFileName(c.device), c.name) << c.device;
    }
}

TEST_F(UucpLockTest, TakenAsOneFileWithThisProcessInHdbFormat) {
    const auto lock = taken(device);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), lockFile.string());
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid()));
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"LCK..ttyV0"}) << "a temporary file was left behind";
    struct stat info {};
    ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "other programs must be able to read the lock";
}

TEST_F(UucpLockTest, NamedAfterTheDeviceTheSymlinkLeadsTo) {
    fs::create_directories(scratch.path() / "by-id");
    const fs::path stableName = scratch.path() / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0";
    fs::create_symlink("/dev/null", stableName);
    const auto lock = taken(stableName);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), (folder / "LCK..null").string());
}

TEST_F(UucpLockTest, RefusedWhileALiveProcessHoldsIt) {
    const LiveChild child;
    struct Case {
        std::string who;
        pid_t pid;
    };
    for (const Case& c : {Case{"a child", child.pid()}, Case{"the parent", ::getppid()},
                          Case{"init, another user's to a plain user", 1}}) {
        support::writeFile(lockFile, hdbContent(c.pid));
        auto outcome = UucpLock::take(device.string(), folder.string());
        const auto* held = std::get_if<UucpLock::Held>(&outcome);
        ASSERT_NE(held, nullptr) << c.who;
        EXPECT_EQ(held->holder, "process " + std::to_string(c.pid) + ", " + lockFile.string()) << c.who;
        EXPECT_EQ(support::fileBytes(lockFile), hdbContent(c.pid)) << c.who << ": the holder's lock was touched";
        EXPECT_EQ(filesIn(folder).size(), 1u) << c.who;
    }
}

// This process's PID in a lock is one of its own while it holds that lock:
// a second taking (another name for the device) is refused and touches nothing.
TEST_F(UucpLockTest, HeldByThisProcessWhileItHoldsTheLock) {
    const auto first = taken(device);
    ASSERT_TRUE(first);
    auto outcome = UucpLock::take(device.string(), folder.string());
    const auto* held = std::get_if<UucpLock::Held>(&outcome);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->holder, "process " + std::to_string(::getpid()) + ", " + lockFile.string());
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid()));
}

// The forms other programs write: HDB with words after the PID (minicom
// adds its name and the user), longer content, and the old binary PID.
TEST_F(UucpLockTest, RefusedWhateverConventionTheLiveHolderWrote) {
    const LiveChild child;
    const std::int32_t binary = child.pid();
    struct Case {
        std::string what;
        std::string content;
    };
    for (const Case& c :
         {Case{"HDB with the program and user after it", hdbContent(child.pid()).substr(0, 10) + " minicom operator\n"},
          Case{"HDB then 40 bytes of words", hdbContent(child.pid()) + std::string(40, 'w') + "\n"},
          Case{"a PID with no line end", std::to_string(child.pid())},
          Case{"a 4-byte binary PID", std::string(reinterpret_cast<const char*>(&binary), sizeof binary)}}) {
        support::writeFile(lockFile, c.content);
        auto outcome = UucpLock::take(device.string(), folder.string());
        const auto* held = std::get_if<UucpLock::Held>(&outcome);
        ASSERT_NE(held, nullptr) << c.what;
        EXPECT_EQ(held->holder, "process " + std::to_string(child.pid()) + ", " + lockFile.string()) << c.what;
        EXPECT_EQ(support::fileBytes(lockFile), c.content) << c.what;
    }
}

// Each convention read as its writer meant it, a binary PID whose bytes
// begin like text ("7\r" is PID 3383's first two) included.
TEST(LockHolderPid, ReadsEachConventionAsItsWriterMeantIt) {
    const auto binary = [](std::int32_t pid) { return std::string(reinterpret_cast<const char*>(&pid), sizeof pid); };
    struct Case {
        std::string content;
        std::optional<pid_t> pid;
    };
    for (const Case& c : {Case{"      3383\n", 3383}, Case{"  42 minicom operator\n", 42}, Case{"123\n", 123},
                          Case{binary(3383), 3383}, Case{binary(0x0a31), 0x0a31}, Case{binary(4194304), 4194304},
                          Case{binary(0), std::nullopt}, Case{binary(-5), std::nullopt}, Case{"none", std::nullopt},
                          Case{"", std::nullopt}, Case{"-12\n", std::nullopt}}) {
        EXPECT_EQ(radio::lockHolderPid(c.content), c.pid) << ::testing::PrintToString(c.content);
    }
}

// An empty lock may be another program's, caught between its create and its
// write; only once it has stayed empty for a while is it stale.
TEST_F(UucpLockTest, AFreshEmptyLockIsHeldAndAnOldOneTaken) {
    support::writeFile(lockFile, "");
    auto outcome = UucpLock::take(device.string(), folder.string());
    const auto* held = std::get_if<UucpLock::Held>(&outcome);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->holder, lockFile.string() + ", empty: another program may still be writing it");
    EXPECT_EQ(support::fileBytes(lockFile), "");

    const struct timespec minuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lockFile.c_str(), minuteAgo, 0), 0);
    EXPECT_TRUE(taken(device));
}

// Nothing planted by the lock's name is opened (a FIFO would block the
// opening for good), removed or written through: it is refused by its kind.
TEST_F(UucpLockTest, WhatIsNoRegularFileIsRefusedByItsKind) {
    const fs::path target = scratch.path() / "elsewhere";
    struct Case {
        std::string kind;
        std::function<void()> make;
    };
    for (const Case& c : {Case{"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0); }},
                          Case{"a directory", [&] { fs::create_directory(lockFile); }},
                          Case{"a symbolic link", [&] { fs::create_symlink(target, lockFile); }},
                          Case{"a symbolic link", [&] {
                                   support::writeFile(target, "");
                                   fs::create_symlink(target, lockFile);
                               }}}) {
        c.make();
        auto outcome = UucpLock::take(device.string(), folder.string());
        const auto* held = std::get_if<UucpLock::Held>(&outcome);
        ASSERT_NE(held, nullptr) << c.kind;
        EXPECT_EQ(held->holder, lockFile.string() + " is " + c.kind + ", not a lock file");
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"LCK..ttyV0"}) << c.kind << ": a temporary was left";
        if (fs::exists(target)) {
            EXPECT_EQ(support::fileBytes(target), "") << "written through the link";
        }
        fs::remove(lockFile);
        fs::remove(target);
    }
}

// Drafts of this program killed before it removed them: removed when they
// name a process that is gone, kept while theirs runs; other files stay.
TEST_F(UucpLockTest, DraftsLeftByKilledProcessesAreRemovedOnlyThose) {
    const LiveChild running;
    const pid_t gone = goneProcess();
    support::writeFile(folder / "LTMP.a1B2c3", hdbContent(gone));
    support::writeFile(folder / "LTMP.running", hdbContent(running.pid()).substr(0, 11));
    support::writeFile(folder / "LTMP.d4E5f6", hdbContent(running.pid()));
    support::writeFile(folder / "LTMP.g7H8i9", "");
    support::writeFile(folder / ("LTMP." + std::to_string(gone)), hdbContent(gone));
    support::writeFile(folder / "LTMP.j1K2l3", hdbContent(gone) + "minicom\n");
    support::writeFile(folder / "notes.txt", hdbContent(gone));
    {
        const auto lock = taken(device);
        ASSERT_TRUE(lock);
        auto left = filesIn(folder);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"LCK..ttyV0", "LTMP." + std::to_string(gone), "LTMP.d4E5f6",
                                                  "LTMP.g7H8i9", "LTMP.j1K2l3", "LTMP.running", "notes.txt"}));
    }
}

TEST_F(UucpLockTest, StaleLockIsRemovedAndTaken) {
    struct Case {
        std::string what;
        std::string content;
    };
    for (const Case& c : {Case{"a process that has ended", hdbContent(goneProcess())},
                          Case{"this process's own PID", hdbContent(::getpid())}, Case{"words", "modem in use\n"},
                          Case{"digits followed by more", "  1234x\n"}, Case{"a negative number", "        -5\n"},
                          Case{"zero", "         0\n"}, Case{"too large for a PID", "99999999999\n"},
                          Case{"a binary PID of a process that has ended", [] {
                                   const std::int32_t pid = goneProcess();
                                   return std::string(reinterpret_cast<const char*>(&pid), sizeof pid);
                               }()}}) {
        support::writeFile(lockFile, c.content);
        {
            const auto lock = taken(device);
            EXPECT_TRUE(lock) << c.what;
            EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid())) << c.what;
        }
        EXPECT_FALSE(fs::exists(lockFile)) << c.what;
    }
}

TEST_F(UucpLockTest, ReleasedWhenTheLockEndsAndAfterAMoveOnlyOnce) {
    auto lock = taken(device);
    ASSERT_TRUE(lock);
    std::optional<UucpLock> moved = std::move(*lock);
    lock.reset();
    EXPECT_TRUE(fs::exists(lockFile)) << "the moved-from lock released the file";
    EXPECT_EQ(moved->path(), lockFile.string());
    moved.reset();
    EXPECT_TRUE(filesIn(folder).empty());
    // Free again: the next opening takes it.
    EXPECT_TRUE(taken(device));
}

TEST_F(UucpLockTest, NotRemovedOnceItNamesAnotherProcess) {
    const LiveChild other;
    auto lock = taken(device);
    ASSERT_TRUE(lock);
    // Taken over, e.g. by somebody who judged it stale.
    support::writeFile(lockFile, hdbContent(other.pid()));
    lock.reset();
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(other.pid()));
}

TEST_F(UucpLockTest, AForkedChildLeavesTheParentsLock) {
    auto lock = taken(device);
    ASSERT_TRUE(lock);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lock.reset();  // the child's copy ends, as it would running destructors
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid()));
}

TEST_F(UucpLockTest, WithoutAWritableFolderTheDeviceGoesWithoutALockAndSaysWhy) {
    const fs::path plainFile = scratch.path() / "not-a-folder";
    support::writeFile(plainFile, "");
    struct Case {
        std::string folder;
        std::string notice;
    };
    for (const Case& c :
         {Case{(scratch.path() / "missing").string(), "no lock file taken: cannot write in " +
                                                          (scratch.path() / "missing").string() +
                                                          ": No such file or directory"},
          Case{plainFile.string(), "no lock file taken: cannot write in " + plainFile.string() + ": Not a directory"},
          Case{"", "no lock file taken: neither /var/lock nor /run/lock is a folder"}}) {
        auto outcome = UucpLock::take(device.string(), c.folder);
        const auto* notTaken = std::get_if<UucpLock::NotTaken>(&outcome);
        ASSERT_NE(notTaken, nullptr) << c.folder;
        EXPECT_EQ(notTaken->notice, c.notice);
    }
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST_F(UucpLockTest, AMissingDeviceIsLeftToItsOpeningToReport) {
    auto outcome = UucpLock::take((scratch.path() / "ttyUSB9").string(), folder.string());
    const auto* notTaken = std::get_if<UucpLock::NotTaken>(&outcome);
    ASSERT_NE(notTaken, nullptr);
    EXPECT_EQ(notTaken->notice, "");
    EXPECT_TRUE(filesIn(folder).empty());
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The termios port against a real pseudo-terminal: the test holds the master
// (the radio's end) and keeps the slave open as the simulated radio does.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "radio/link.h"
#include "radio/termios_port.h"
#include "radio/uucp_lock.h"
#include "support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

// Generous: the machine may be busy with other tests.
constexpr auto arrivalLimit = 10s;

// Owns both ends of a pseudo-terminal: the test plays the radio on the master, and the port under
// test opens the slave by its path. The extra slave descriptor keeps the terminal alive between
// openings, so its settings, exclusive flag and queued input outlast a release and can be examined
// afterwards.
class Pty {
public:
    // A constructor returns no value, so gtest's ASSERT macros cannot be used here. Failures are
    // recorded with ADD_FAILURE and leave the descriptors at -1 or the path empty; the test body
    // runs on regardless.
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
        // grantpt and unlockpt must both succeed before the slave can be opened.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        const char* name = ::ptsname(master_);
        if (name == nullptr) {
            ADD_FAILURE() << "ptsname: " << std::strerror(errno);
            return;
        }
        // ptsname returns a pointer to static storage that a later call may overwrite, hence the
        // copy.
        path_ = name;
        heldSlave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (heldSlave_ < 0) {
            ADD_FAILURE() << "slave: " << std::strerror(errno);
        }
    }
    ~Pty() {
        closeMaster();
        if (heldSlave_ >= 0) {
            ::close(heldSlave_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    int heldSlave() const { return heldSlave_; }

    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            // Resetting to -1 lets a test close the master early to simulate a hang-up without the
            // destructor closing the same descriptor number a second time.
            master_ = -1;
        }
    }

    void send(std::string_view bytes) const {
        // A short write counts as a failure. The ASSERT leaves this method but not the calling
        // test, which goes on and fails at its own checks.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the master has received within `limit`, stopping once `expected` bytes are in.
    std::string receive(std::size_t expected, std::chrono::milliseconds limit = arrivalLimit) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
            // Polling in slices of 20 ms gets the deadline checked again while nothing arrives. A
            // read may take up to 256 bytes whatever was expected, so surplus bytes can appear in
            // the result and spoil a comparison instead of going unnoticed.
            pollfd watch{master_, POLLIN, 0};
            if (::poll(&watch, 1, 20) == 1 && (watch.revents & POLLIN) != 0) {
                char buffer[256];
                const auto n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return got;
    }

    // True when the master has nothing to read for a short while.
    bool quiet() const {
        pollfd watch{master_, POLLIN, 0};
        // A poll result of 0 means 100 ms passed without an event. Data, a hang-up or an error all
        // give something else and count as not quiet.
        return ::poll(&watch, 1, 100) == 0;
    }

    termios slaveSettings() const {
        termios line{};
        // Terminal settings belong to the device, not to a descriptor, so the held slave shows
        // what the port has set through its own descriptor.
        EXPECT_EQ(::tcgetattr(heldSlave_, &line), 0);
        return line;
    }

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string path_;
};

// Opens COM1 and hands over ownership of the port. A refusal is recorded as a test failure and
// gives a null pointer, so callers must check for null before using the port.
std::unique_ptr<radio::SerialPort> openPort(radio::PortOpener& opener, int stopBits = 2) {
    radio::LineSettings settings;
    settings.stopBits = stopBits;
    auto result = opener.open("COM1", settings);
    if (auto* failure = std::get_if<radio::OpenFailure>(&result)) {
        ADD_FAILURE() << "open failed: " << failure->device << ": " << failure->reason;
        return nullptr;
    }
    // std::get yields a reference into the variant, and a unique_ptr cannot be copied, so the move
    // has to be spelled out.
    return std::move(std::get<std::unique_ptr<radio::SerialPort>>(result));
}

// The counterpart of openPort for openings that must be refused. If the opening succeeds after
// all, that is recorded as a failure, a default OpenFailure is returned, and the port is released
// with the local result.
radio::OpenFailure openFailure(radio::PortOpener& opener, std::string_view portName) {
    auto result = opener.open(portName, radio::LineSettings{});
    EXPECT_TRUE(std::holds_alternative<radio::OpenFailure>(result)) << "the open succeeded";
    if (auto* failure = std::get_if<radio::OpenFailure>(&result)) {
        return *failure;
    }
    return {};
}

// Everything the port has received within the limit, `expected` bytes at most.
std::string readArrived(radio::SerialPort& port, std::size_t expected) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + arrivalLimit;
    while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
        const std::size_t waiting = port.pendingInput();
        // Nothing waiting is normal here, as bytes sent on the master need a moment to reach the
        // slave's input; the short sleep avoids spinning until then.
        if (waiting == 0) {
            std::this_thread::sleep_for(2ms);
        } else {
            got += port.read(waiting);
        }
    }
    return got;
}

void writeAll(radio::SerialPort& port, std::string_view bytes) {
    const auto deadline = std::chrono::steady_clock::now() + arrivalLimit;
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
        // The port may take just part of the bytes, or none. Dropping exactly the count it reports
        // means the next round resumes at the first byte not yet taken, and a line that stays full
        // ends at the deadline.
        bytes.remove_prefix(port.write(bytes));
    }
    EXPECT_TRUE(bytes.empty()) << "the port would not take the bytes";
}

// The two paths given to the opener are COM1 and COM2 in that order; the different names show that
// each port name leads to its own device.
TEST(TermiosPort, MissingDeviceIsMissing) {
    auto opener = radio::makeTermiosOpener({"/dev/ts440-no-such-device", "/dev/ts440-no-such-device-2"});
    const auto failure = openFailure(*opener, "COM1");
    EXPECT_EQ(failure.problem, radio::OpenProblem::missing);
    EXPECT_EQ(failure.device, "/dev/ts440-no-such-device");
    EXPECT_EQ(failure.reason, "No such file or directory");
    EXPECT_EQ(openFailure(*opener, "COM2").device, "/dev/ts440-no-such-device-2");
}

TEST(TermiosPort, OnlyTheTwoPortNamesExist) {
    Pty pty;
    // Both entries lead to a working terminal, so "missing" can come from nothing but the port
    // name. Case, a trailing blank and extra digits all matter.
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    for (std::string_view name : {"COM3", "com1", "", "COM", "COM10", "COM1 "}) {
        EXPECT_EQ(openFailure(*opener, name).problem, radio::OpenProblem::missing) << name;
    }
}

// /dev/null exists and can be opened, so the refusal must come from its not being a terminal and
// is told apart from a missing device.
TEST(TermiosPort, SomethingNotATerminalIsRefused) {
    auto opener = radio::makeTermiosOpener({"/dev/null", "/dev/null"});
    EXPECT_EQ(openFailure(*opener, "COM1").problem, radio::OpenProblem::other);
}

TEST(TermiosPort, SecondOpeningWhileHeldIsBusy) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto first = openPort(*opener);
    ASSERT_NE(first, nullptr);
    // COM2 is mapped to the same device as COM1, so the clash is found by device and not by port
    // name.
    const auto failure = openFailure(*opener, "COM2");
    EXPECT_EQ(failure.problem, radio::OpenProblem::busy);
    EXPECT_EQ(failure.device, pty.path());
}

TEST(TermiosPort, ReleaseClearsExclusiveModeSoTheNextOpeningWorks) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    int exclusive = 0;
    // TIOCGEXCL reads the exclusive flag, which sits on the terminal itself. As the held slave
    // keeps that terminal alive, closing the port's descriptor would not clear the flag; the
    // release has to do it explicitly.
    ASSERT_EQ(::ioctl(pty.heldSlave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.reset();
    ASSERT_EQ(::ioctl(pty.heldSlave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "exclusive mode left on the device after release";
    EXPECT_NE(openPort(*opener), nullptr);
}

TEST(TermiosPort, ReleasePutsBackTheLineTheDeviceHadBefore) {
    Pty pty;
    termios before = pty.slaveSettings();
    // These settings differ from what the port uses: line editing, echo and output processing on,
    // and 9600 baud instead of 4800. A release that restored nothing would therefore show.
    before.c_lflag |= ICANON | ECHO;
    before.c_oflag |= OPOST;
    ASSERT_EQ(::cfsetospeed(&before, B9600), 0);
    ASSERT_EQ(::cfsetispeed(&before, B9600), 0);
    ASSERT_EQ(::tcsetattr(pty.heldSlave(), TCSANOW, &before), 0);
    // Read back because tcsetattr reports success even if it could carry out just some of the
    // changes; the comparison must start from what the device really holds.
    before = pty.slaveSettings();
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(pty.slaveSettings().c_lflag & ICANON, 0U) << "the port is raw while open";
    port.reset();
    const termios after = pty.slaveSettings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
}

TEST(TermiosPort, BytesReachTheRadioUnchanged) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    // The tail holds bytes that a cooked line might alter: CR, LF, tab, DEL and one byte with the
    // high bit set. The quiet check at the end catches anything added, such as an extra CR.
    const std::string command = "MW0005000142500002000000\r\n\t\x7f\xc4";
    writeAll(*port, command);
    port->drain();
    EXPECT_EQ(pty.receive(command.size()), command);
    EXPECT_TRUE(pty.quiet());
}

// The last words of an ending program (RX; to a keyed transmitter): written,
// drained, and the port released before the radio has read them. On a
// pseudo-terminal the drain does not wait for the reader, so the bytes are
// still in the radio's input when the release comes; they must stay there.
TEST(TermiosPort, AFinalCommandSurvivesTheRelease) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    writeAll(*port, "RX;\r");
    EXPECT_TRUE(port->drainWithin(1s));
    port.reset();
    EXPECT_EQ(pty.receive(4), "RX;\r");
}

// The same as an ending program does it, many times over: the bytes wait for
// the kernel to hand them to the reader's side, and an output flush in the
// release (or in the next opening: a port reopened for a last command) would
// catch some of them on the way.
TEST(TermiosPort, FinalCommandsSurviveReleasesInQuickSuccession) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    // Nothing is read until the last release, so all 200 × 4 = 800 bytes must outlive the openings
    // and releases that follow them.
    constexpr int endings = 200;
    for (int i = 0; i < endings; ++i) {
        auto port = openPort(*opener);
        ASSERT_NE(port, nullptr);
        writeAll(*port, "RX;\r");
        port.reset();
    }
    std::string all;
    for (int i = 0; i < endings; ++i) all += "RX;\r";
    const std::string got = pty.receive(all.size());
    // The count comes first to make a loss readable: 796 bytes would show as 199 commands against
    // 200. The full comparison then covers order and content.
    EXPECT_EQ(got.size() / 4, static_cast<std::size_t>(endings)) << "commands arrived";
    EXPECT_EQ(got, all);
}

// A line that takes nothing more (the radio's end reads nothing) still lets
// the release through at once: nothing queued on this side waits for it.
TEST(TermiosPort, AStuckLineDoesNotHoldTheRelease) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    const std::string block(4096, 'x');
    // Starts at 1 just to enter the loop, which ends when the port takes 0 bytes. The cap of 1000
    // blocks of 4096 bytes, about 4 MB, stops the test if the line never fills.
    std::size_t taken = 1;
    for (int i = 0; i < 1000 && taken > 0; ++i) taken = port->write(block);
    ASSERT_EQ(taken, 0u) << "the pseudo-terminal never filled";
    const auto start = std::chrono::steady_clock::now();
    // Succeeds although the master has read nothing, since a drain on a pseudo-terminal does not
    // wait for the reader. The 1 s bound below covers drain and release together.
    EXPECT_TRUE(port->drainWithin(200ms));
    port.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(TermiosPort, BytesFromTheRadioArriveUnchangedAndAreNotEchoed) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->pendingInput(), 0u);
    // With nothing waiting, a read must return an empty string at once instead of blocking.
    EXPECT_EQ(port->read(16), "");
    // The explicit length 20 covers 14 characters of reply, CR LF and four control bytes; the NUL
    // makes 21. A cooked line would take those control bytes as interrupt, suspend and flow
    // control instead of passing them on.
    const std::string reply = std::string("FA00007050000;\r\n\x03\x1a\x11\x13", 20) + std::string(1, '\0');
    pty.send(reply);
    EXPECT_EQ(readArrived(*port, reply.size()), reply);
    EXPECT_TRUE(pty.quiet()) << "the line echoed what it received";
}

TEST(TermiosPort, ReadTakesNoMoreThanAskedAndKeepsTheRest) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    pty.send("IF00014195000;");
    const auto deadline = std::chrono::steady_clock::now() + arrivalLimit;
    // Waits for the whole reply first, so that the counts below are exact: 14 waiting, 4 read, 10
    // left.
    while (port->pendingInput() < 14 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(port->pendingInput(), 14u);
    EXPECT_EQ(port->read(4), "IF00");
    EXPECT_EQ(port->pendingInput(), 10u);
    EXPECT_EQ(port->read(10), "014195000;");
}

TEST(TermiosPort, ReceptionStartsEmpty) {
    Pty pty;
    pty.send("stale bytes from before");
    // Gives the bytes time to reach the slave's input queue before the opening. The held slave
    // keeps that queue, so it is the opening that must discard it; bytes arriving later would
    // rightly count as new input.
    std::this_thread::sleep_for(20ms);
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->pendingInput(), 0u);
}

// A pseudo-terminal has no modem lines. The port reports this as not wired, yet with cts, dsr and
// dcd all true, and without line errors.
TEST(TermiosPort, PseudoTerminalCountsAsHandshakeReadyWithoutLineFaults) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    const auto status = port->modemStatus();
    EXPECT_TRUE(status.cts);
    EXPECT_TRUE(status.dsr);
    EXPECT_TRUE(status.dcd);
    EXPECT_FALSE(status.wired);
    EXPECT_FALSE(port->takeLineErrors().any());
}

TEST(TermiosPort, RawLineAtFourEightHundredWithTheStopBitsAsked) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    // Going 1, 2, 1 shows that the second stop bit is cleared as well as set. Each port is
    // released at the end of its round, before the next opening.
    for (const int stopBits : {1, 2, 1}) {
        auto port = openPort(*opener, stopBits);
        ASSERT_NE(port, nullptr);
        const termios line = pty.slaveSettings();
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, stopBits == 2) << stopBits << " stop bits";
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CRTSCTS), 0u);
        // CLOCAL makes the line ignore carrier, and CREAD enables the receiver.
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B4800));
        EXPECT_EQ(::cfgetispeed(&line), static_cast<speed_t>(B4800));
        EXPECT_EQ(line.c_iflag & (IGNBRK | BRKINT | INPCK | PARMRK | IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        // With VMIN and VTIME both 0, a read returns at once with whatever is there, even nothing.
        EXPECT_EQ(line.c_cc[VMIN], 0);
        EXPECT_EQ(line.c_cc[VTIME], 0);
    }
}

TEST(TermiosPort, UnsupportedSettingsAreRefused) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    radio::LineSettings settings;
    // 4801 is no termios speed. The later opening with usable settings proves that the refusal let
    // go of the device.
    settings.baud = 4801;
    auto result = opener->open("COM1", settings);
    ASSERT_TRUE(std::holds_alternative<radio::OpenFailure>(result));
    EXPECT_EQ(std::get<radio::OpenFailure>(result).problem, radio::OpenProblem::other);
    EXPECT_NE(openPort(*opener), nullptr) << "a refused opening left the device held";
}

TEST(TermiosPort, HungUpLineFailsInsteadOfHanging) {
    Pty pty;
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()});
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    // Closing the master hangs up the slave. Each call is checked separately, because any of them
    // may be the first to meet the hang-up, and must throw PortFault instead of reporting an idle
    // line.
    pty.closeMaster();
    EXPECT_THROW(port->pendingInput(), radio::PortFault);
    EXPECT_THROW(port->read(10), radio::PortFault);
    EXPECT_THROW(port->write("ID;\r"), radio::PortFault);
    EXPECT_THROW(port->modemStatus(), radio::PortFault);
    EXPECT_THROW(port->drain(), radio::PortFault);
    EXPECT_THROW(port->takeLineErrors(), radio::PortFault);
    port.reset();  // and releasing it neither throws nor hangs
}

// The port's UUCP lock file, in a scratch lock folder.
class LockedPort : public ::testing::Test {
protected:
    radio::LockSettings locks(const std::filesystem::path& in) {
        // The callback writes into this fixture, so an opener made with these settings must not
        // outlive it. The tests keep their openers as locals, which end first.
        return radio::LockSettings{in.string(), [this](std::string said) { notices.push_back(std::move(said)); }};
    }
    // The expected lock content: the pid right-aligned in ten columns, then a newline. Pid 1234
    // gives six blanks, "1234" and the newline, 11 bytes in all.
    static std::string hdbContent(pid_t pid) {
        std::ostringstream text;
        text << std::setw(10) << pid << '\n';
        return text.str();
    }
    // Looks at the whole folder and not just at the lock file, so a leftover under any other name
    // is noticed too.
    bool folderEmpty() const { return std::filesystem::is_empty(folder); }

    support::ScratchDirectory scratch;
    Pty pty;
    // Members are initialised in the order declared: folder needs scratch, and lockFile needs both
    // folder and pty. Moving these lines up would use objects not yet constructed.
    const std::filesystem::path folder = scratch.path();
    const std::filesystem::path lockFile = folder / radio::lockFileName(pty.path());
    std::vector<std::string> notices;
};

TEST_F(LockedPort, HeldPortHasItsLockFileUntilReleased) {
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(folder));
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid()));
    port.reset();
    EXPECT_TRUE(folderEmpty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(LockedPort, SecondOpenerOfTheSameDeviceIsBusyNamingTheHolder) {
    // The second program knows the device by another name, as by-id links give it.
    const auto stableName = scratch.path() / "usb-FTDI_FT232R_A1B2C3-if00-port0";
    std::filesystem::create_symlink(pty.path(), stableName);
    // Two openers stand for two programs, but both run in this process. A lock bearing our own pid
    // must therefore still count as held by someone else.
    auto first = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(folder));
    auto second = radio::makeTermiosOpener({stableName.string(), stableName.string()}, locks(folder));
    auto held = openPort(*first);
    ASSERT_NE(held, nullptr);
    const auto failure = openFailure(*second, "COM1");
    EXPECT_EQ(failure.problem, radio::OpenProblem::busy);
    EXPECT_EQ(failure.device, stableName.string());
    // The device is reported under the name the second opener was given, while the lock file is
    // the one named after the real path. So the link must be resolved before the lock's name is
    // formed.
    EXPECT_EQ(failure.reason, "process " + std::to_string(::getpid()) + ", " + lockFile.string());
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid())) << "the refused opening touched the lock";
    held.reset();
    EXPECT_NE(openPort(*second), nullptr);
}

// Opening the device alone can move a held port's modem lines, so a refusal
// by the lock must come before any open of the device.
TEST_F(LockedPort, LockOfAnotherProcessRefusesBeforeTheDeviceIsOpened) {
    struct Watch {
        // Non-blocking, so that a read with no event pending fails at once and deviceOpened gives
        // false instead of hanging.
        int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ~Watch() {
            if (fd >= 0) ::close(fd);
        }
    } watch;
    ASSERT_GE(watch.fd, 0) << std::strerror(errno);
    // Added after the fixture has opened its own slave descriptor, so that opening is not among
    // the events.
    ASSERT_GE(::inotify_add_watch(watch.fd, pty.path().c_str(), IN_OPEN), 0) << std::strerror(errno);
    const auto deviceOpened = [&watch] {
        alignas(inotify_event) char events[4096];
        return ::read(watch.fd, events, sizeof events) > 0;
    };
    // The parent is a process other than this one and normally still running, so its lock is
    // neither stale nor our own.
    support::writeFile(lockFile, hdbContent(::getppid()));
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(folder));

    const auto failure = openFailure(*opener, "COM1");
    EXPECT_EQ(failure.problem, radio::OpenProblem::busy);
    EXPECT_EQ(failure.reason, "process " + std::to_string(::getppid()) + ", " + lockFile.string());
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getppid()));
    EXPECT_FALSE(deviceOpened());

    // Once the lock is free the same opening reaches the device (and the watch sees it).
    ASSERT_TRUE(std::filesystem::remove(lockFile));
    EXPECT_NE(openPort(*opener), nullptr);
    // Also the proof that the watch works: without it, the earlier "not opened" could merely mean
    // that no events were coming in.
    EXPECT_TRUE(deviceOpened());
}

TEST_F(LockedPort, StaleLockIsTakenOver) {
    // Content that gives no pid names no holder, so the lock counts as stale and is replaced by
    // one with our own pid.
    support::writeFile(lockFile, "not a pid\n");
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(folder));
    auto port = openPort(*opener);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(support::fileBytes(lockFile), hdbContent(::getpid()));
}

// The first opener locks in another folder, so the second finds no lock file in its own and is
// stopped at the device. It must then remove the lock file it took on the way.
TEST_F(LockedPort, HolderThatTakesNoLockFileStillKeepsThePort) {
    const auto elsewhere = scratch.path() / "other-lock-folder";
    std::filesystem::create_directory(elsewhere);
    auto first = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(elsewhere));
    auto second = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(folder));
    auto held = openPort(*first);
    ASSERT_NE(held, nullptr);
    const auto failure = openFailure(*second, "COM1");
    EXPECT_EQ(failure.problem, radio::OpenProblem::busy);
    // No lock file names it, but /proc shows the flock's holder.
    std::string comm;
    // getline drops the newline that ends /proc/self/comm, leaving the bare process name that the
    // reason quotes in brackets.
    std::getline(std::ifstream("/proc/self/comm"), comm);
    EXPECT_EQ(failure.reason, "process " + std::to_string(::getpid()) + " (" + comm + "), by flock");
    EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the refused opening left its lock file";
}

// Refuses for two different reasons, a device that is no terminal and an unsupported speed, and
// checks the folder once after both.
TEST_F(LockedPort, FailedOpeningLeavesNoLockFile) {
    auto notATerminal = radio::makeTermiosOpener({"/dev/null", "/dev/null"}, locks(folder));
    EXPECT_EQ(openFailure(*notATerminal, "COM1").problem, radio::OpenProblem::other);
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(folder));
    radio::LineSettings unsupported;
    unsupported.baud = 4801;
    auto result = opener->open("COM1", unsupported);
    ASSERT_TRUE(std::holds_alternative<radio::OpenFailure>(result));
    EXPECT_TRUE(folderEmpty());
}

TEST_F(LockedPort, UnwritableLockFolderOpensWithoutALockAndSaysSoOnce) {
    const auto missing = scratch.path() / "missing";
    auto opener = radio::makeTermiosOpener({pty.path(), pty.path()}, locks(missing));
    for (int opening = 0; opening < 3; ++opening) {
        // The port is a temporary, released at the end of the statement, so the next round does
        // not find the device busy.
        EXPECT_NE(openPort(*opener), nullptr) << "opening " << opening;
    }
    // Comparing the whole vector checks the wording and also the number: three openings by one
    // opener give a single notice.
    EXPECT_EQ(notices, std::vector<std::string>{"no lock file taken: cannot write in " + missing.string() +
                                                ": No such file or directory"});
    // The missing folder would lie inside this one, so an empty folder also shows that the opener
    // did not create it.
    EXPECT_TRUE(folderEmpty());
}

}  // namespace

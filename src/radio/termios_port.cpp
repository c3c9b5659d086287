// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port over a Linux tty: termios for the line, ioctls for the
// modem lines, the queues and the error counters.
//
// Every termios and ioctl constant of the program stays in this file.
#include "radio/termios_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <variant>

#include "radio/uucp_lock.h"

namespace radio {

namespace {

constexpr std::array<std::pair<int, speed_t>, 14> speeds{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {921600, B921600},
}};

constexpr std::array<std::pair<int, tcflag_t>, 4> characterSizes{{
    {5, CS5},
    {6, CS6},
    {7, CS7},
    {8, CS8},
}};

// The line-control bits this file sets; compared after tcsetattr because the
// call succeeds when any part of a change was taken.
constexpr tcflag_t checkedControlBits = CSIZE | PARENB | PARODD | CSTOPB | CLOCAL | CREAD | CRTSCTS;

constexpr int driverLines = TIOCM_DTR | TIOCM_RTS;

// How often a bounded drain looks at the transmit queue again.
constexpr std::chrono::milliseconds queueCheckInterval{5};
// Beyond the time a full queue takes at the line rate: room for a driver
// that starts sending late.
constexpr std::chrono::milliseconds releaseMargin{100};

std::string systemWords(int error) { return std::strerror(error); }

// The ioctl is not offered by this kind of device (a pseudo-terminal has no
// modem lines and no error counters).
bool notSupported(int error) { return error == ENOTTY || error == EINVAL; }

OpenProblem problemOfOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return OpenProblem::missing;
    case EACCES:
    case EPERM: return OpenProblem::permission;
    case EBUSY: return OpenProblem::busy;
    default: return OpenProblem::other;
    }
}

// Who holds an flock on the open device, as /proc/locks shows it (a line
// "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", the device as major and
// minor in hex and the inode): "process 1234 (minicom), by flock"; "" where
// /proc does not tell.
std::string flockHolder(int fd) {
    struct stat device {};
    if (::fstat(fd, &device) != 0) return {};
    std::ostringstream wanted;
    wanted << std::hex << std::setfill('0') << std::setw(2) << ::major(device.st_dev) << ':' << std::setw(2)
           << ::minor(device.st_dev) << ':' << std::dec << device.st_ino;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, pid, where;
        fields >> id >> kind >> advisory >> mode >> pid >> where;
        // "->" lines are openings waiting for the lock, not holding it.
        if (kind != "FLOCK" || where != wanted.str()) continue;
        std::ifstream commFile("/proc/" + pid + "/comm");
        std::string comm;
        std::getline(commFile, comm);
        return "process " + pid + (comm.empty() ? "" : " (" + comm + ")") + ", by flock";
    }
    return {};
}

template <typename Call>
int retryInterrupted(Call call) {
    int result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

class TermiosPort : public SerialPort {
public:
    explicit TermiosPort(std::string path) : path_(std::move(path)) {}
    ~TermiosPort() override;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    // The opening steps; each undone by the destructor once done. `notice`
    // hears why no lock file was taken.
    std::optional<OpenFailure> open(const LineSettings&, const std::string& lockFolder,
                                    const std::function<void(std::string)>& notice);

    ModemStatus modemStatus() override;
    std::size_t write(std::string_view bytes) override;
    std::size_t pendingInput() override;
    std::string read(std::size_t count) override;
    LineErrors takeLineErrors() override;
    void drain() override;
    bool drainWithin(std::chrono::milliseconds limit) override;
    int inputDescriptor() const override { return fd_; }

private:
    OpenFailure failure(OpenProblem problem, std::string reason) const {
        return OpenFailure{problem, path_, std::move(reason)};
    }
    // A busy device's reason is who holds it, which the system's words do not say.
    OpenFailure systemFailure(int error) const {
        const OpenProblem problem = problemOfOpen(error);
        return failure(problem, problem == OpenProblem::busy ? std::string() : systemWords(error));
    }
    std::optional<OpenFailure> takeLock(const std::string& folder, const std::function<void(std::string)>& notice);
    std::optional<OpenFailure> takeDevice();
    std::optional<OpenFailure> configure(const LineSettings&);
    std::optional<OpenFailure> raiseLines();
    std::optional<OpenFailure> readCounters();

    [[noreturn]] void fault(int error) const { throw PortFault(path_ + ": " + systemWords(error)); }
    // A hung-up device (an adapter pulled out) no longer fails every call by
    // itself: reads just come back empty. Ask for the hang-up directly.
    void checkHangup() const;
    // Bytes written and not yet sent; nothing where the driver does not say.
    std::optional<std::size_t> queuedOutput() const;
    // The release's bounded drain; false when bytes are still queued after it.
    bool drainForRelease() noexcept;

    std::string path_;
    // Released after the destructor's body has closed the device.
    std::optional<UucpLock> lockFile_;
    int fd_ = -1;
    bool locked_ = false;
    bool exclusive_ = false;
    bool hasModemLines_ = false;
    bool linesRaised_ = false;
    bool hasCounters_ = false;
    // The line as the device had it before the opening, put back on release
    // so that a console or another program finds its own settings again.
    std::optional<termios> original_;
    serial_icounter_struct seen_{};
    // One character on the line (start, data, parity and stop bits).
    std::chrono::microseconds characterTime_{0};
};

TermiosPort::~TermiosPort() {
    // Best effort throughout: the device may already be gone, and nothing
    // here may throw. The exclusive mode must be cleared before the close,
    // or the next opening by an ordinary user fails while anything else (the
    // simulated radio on a pseudo-terminal) still holds the device.
    if (fd_ < 0) {
        return;
    }
    // A final command (RX; to a keyed transmitter) must reach the radio, so
    // what is queued gets the time a full queue takes at the line rate. Only
    // what a stuck line still holds after that is dropped, so that close()
    // does not wait for a line that may never move. A pseudo-terminal queues
    // nothing on this side (its bytes wait in the reader's input), and a
    // flush there would take back bytes already written.
    if (!drainForRelease()) {
        static_cast<void>(::tcflush(fd_, TCOFLUSH));
    }
    if (linesRaised_) {
        int lines = driverLines;
        static_cast<void>(::ioctl(fd_, TIOCMBIC, &lines));
    }
    if (original_) {
        static_cast<void>(::tcsetattr(fd_, TCSANOW, &*original_));
    }
    if (exclusive_) {
        static_cast<void>(::ioctl(fd_, TIOCNXCL));
    }
    if (locked_) {
        static_cast<void>(::flock(fd_, LOCK_UN));
    }
    static_cast<void>(::close(fd_));
}

std::optional<OpenFailure> TermiosPort::open(const LineSettings& settings, const std::string& lockFolder,
                                             const std::function<void(std::string)>& notice) {
    if (auto problem = takeLock(lockFolder, notice)) {
        return problem;
    }
    if (auto problem = takeDevice()) {
        return problem;
    }
    if (auto problem = configure(settings)) {
        return problem;
    }
    if (auto problem = raiseLines()) {
        return problem;
    }
    return readCounters();
}

// Before the device is opened: the opening alone may move a held port's DTR.
std::optional<OpenFailure> TermiosPort::takeLock(const std::string& folder,
                                                 const std::function<void(std::string)>& notice) {
    auto outcome = UucpLock::take(path_, folder);
    if (auto* lock = std::get_if<UucpLock>(&outcome)) {
        lockFile_.emplace(std::move(*lock));
    } else if (const auto* held = std::get_if<UucpLock::Held>(&outcome)) {
        return failure(OpenProblem::busy, held->holder);
    } else if (const auto& said = std::get<UucpLock::NotTaken>(outcome).notice; !said.empty()) {
        notice(said);
    }
    return std::nullopt;
}

std::optional<OpenFailure> TermiosPort::takeDevice() {
    fd_ = retryInterrupted([&] { return ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd_ < 0) {
        return systemFailure(errno);
    }
    if (::isatty(fd_) != 1) {
        return failure(OpenProblem::other, "not a serial device");
    }
    // flock keeps out a second copy of this program even where TIOCEXCL does
    // not (it does not stop a privileged user).
    if (retryInterrupted([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        return error == EWOULDBLOCK ? failure(OpenProblem::busy, flockHolder(fd_)) : systemFailure(error);
    }
    locked_ = true;
    if (::ioctl(fd_, TIOCEXCL) == 0) {
        exclusive_ = true;
    } else if (!notSupported(errno)) {
        return systemFailure(errno);
    }
    return std::nullopt;
}

std::optional<OpenFailure> TermiosPort::configure(const LineSettings& settings) {
    const auto speed =
        std::find_if(speeds.begin(), speeds.end(), [&](const auto& entry) { return entry.first == settings.baud; });
    const auto size = std::find_if(characterSizes.begin(), characterSizes.end(),
                                   [&](const auto& entry) { return entry.first == settings.dataBits; });
    if (speed == speeds.end() || size == characterSizes.end() || (settings.stopBits != 1 && settings.stopBits != 2)) {
        return failure(OpenProblem::other, "line settings not supported");
    }
    termios line{};
    if (::tcgetattr(fd_, &line) != 0) {
        return systemFailure(errno);
    }
    original_ = line;
    ::cfmakeraw(&line);
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                           IXON | IXOFF | IXANY);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~checkedControlBits;
    line.c_cflag |= size->second | CLOCAL | CREAD;
    if (settings.parity == 'e' || settings.parity == 'o') {
        line.c_cflag |= PARENB;
    }
    if (settings.parity == 'o') {
        line.c_cflag |= PARODD;
    }
    if (settings.stopBits == 2) {
        line.c_cflag |= CSTOPB;
    }
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    const int bitsPerCharacter = 1 + settings.dataBits + settings.stopBits + (settings.parity == 'n' ? 0 : 1);
    characterTime_ = std::chrono::microseconds(1'000'000LL * bitsPerCharacter / settings.baud + 1);
    if (::cfsetispeed(&line, speed->second) != 0 || ::cfsetospeed(&line, speed->second) != 0) {
        return systemFailure(errno);
    }
    if (retryInterrupted([&] { return ::tcsetattr(fd_, TCSANOW, &line); }) != 0) {
        return systemFailure(errno);
    }
    termios taken{};
    if (::tcgetattr(fd_, &taken) != 0) {
        return systemFailure(errno);
    }
    if ((taken.c_cflag & checkedControlBits) != (line.c_cflag & checkedControlBits) ||
        ::cfgetospeed(&taken) != speed->second || ::cfgetispeed(&taken) != speed->second) {
        return failure(OpenProblem::other, "the device did not take the line settings");
    }
    // Reception starts empty: nothing from before the opening counts as a
    // reply. Only reception: on a pseudo-terminal an output flush would take
    // back what an earlier opening sent and the radio has not read yet.
    if (::tcflush(fd_, TCIFLUSH) != 0) {
        return systemFailure(errno);
    }
    return std::nullopt;
}

std::optional<OpenFailure> TermiosPort::raiseLines() {
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) {
        if (notSupported(errno)) {
            return std::nullopt;  // no modem lines: CTS and DSR count as up
        }
        return systemFailure(errno);
    }
    hasModemLines_ = true;
    int lines = driverLines;
    if (::ioctl(fd_, TIOCMBIS, &lines) != 0) {
        return systemFailure(errno);
    }
    linesRaised_ = true;
    return std::nullopt;
}

std::optional<OpenFailure> TermiosPort::readCounters() {
    if (::ioctl(fd_, TIOCGICOUNT, &seen_) != 0) {
        if (notSupported(errno)) {
            return std::nullopt;  // the driver keeps no counts: no line faults
        }
        return systemFailure(errno);
    }
    hasCounters_ = true;
    return std::nullopt;
}

void TermiosPort::checkHangup() const {
    pollfd watch{fd_, 0, 0};
    if (retryInterrupted([&] { return ::poll(&watch, 1, 0); }) < 0) {
        fault(errno);
    }
    if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        throw PortFault(path_ + ": the device hung up");
    }
}

ModemStatus TermiosPort::modemStatus() {
    checkHangup();
    if (!hasModemLines_) {
        return ModemStatus{true, true, true, false};
    }
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) {
        fault(errno);
    }
    return ModemStatus{(status & TIOCM_CTS) != 0, (status & TIOCM_DSR) != 0, (status & TIOCM_CAR) != 0, true};
}

std::size_t TermiosPort::write(std::string_view bytes) {
    checkHangup();
    if (bytes.empty()) {
        return 0;
    }
    std::size_t room = bytes.size();
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) == 0) {
        const auto used = static_cast<std::size_t>(std::max(queued, 0));
        room = used >= transmitBufferSize ? 0 : transmitBufferSize - used;
    } else if (!notSupported(errno)) {
        fault(errno);
    }
    if (room == 0) {
        return 0;
    }
    const std::size_t count = std::min(room, bytes.size());
    const auto written = ::write(fd_, bytes.data(), count);
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return 0;
        }
        fault(errno);
    }
    return static_cast<std::size_t>(written);
}

std::size_t TermiosPort::pendingInput() {
    checkHangup();
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        fault(errno);
    }
    return static_cast<std::size_t>(std::max(waiting, 0));
}

std::string TermiosPort::read(std::size_t count) {
    checkHangup();
    std::string bytes(count, '\0');
    std::size_t got = 0;
    bool more = count > 0;
    while (more) {
        const auto result = ::read(fd_, bytes.data() + got, count - got);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            fault(errno);
        }
        if (result > 0) {
            got += static_cast<std::size_t>(result);
        }
        more = result > 0 && got < count;
    }
    bytes.resize(got);
    return bytes;
}

LineErrors TermiosPort::takeLineErrors() {
    checkHangup();
    if (!hasCounters_) {
        return {};
    }
    serial_icounter_struct now{};
    if (::ioctl(fd_, TIOCGICOUNT, &now) != 0) {
        fault(errno);
    }
    // The driver's counters only grow (and wrap): the difference is what is new.
    const auto since = [](int before, int after) {
        return static_cast<unsigned>(after) - static_cast<unsigned>(before);
    };
    const LineErrors fresh{since(seen_.frame, now.frame), since(seen_.parity, now.parity),
                           since(seen_.overrun, now.overrun) + since(seen_.buf_overrun, now.buf_overrun),
                           since(seen_.brk, now.brk)};
    seen_ = now;
    return fresh;
}

void TermiosPort::drain() {
    checkHangup();
    if (retryInterrupted([&] { return ::tcdrain(fd_); }) != 0) {
        fault(errno);
    }
}

std::optional<std::size_t> TermiosPort::queuedOutput() const {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::max(queued, 0));
}

bool TermiosPort::drainWithin(std::chrono::milliseconds limit) {
    checkHangup();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto queued = queuedOutput();
        if (!queued) {
            drain();
            return true;
        }
        if (*queued == 0) {
            // The queue is out; the last characters in the UART go within a
            // few character times.
            drain();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(queueCheckInterval);
    }
}

bool TermiosPort::drainForRelease() noexcept {
    try {
        const auto fullQueue =
            std::chrono::ceil<std::chrono::milliseconds>(characterTime_ * static_cast<long>(transmitBufferSize));
        const auto queued = queuedOutput();
        // Where the queue cannot be watched a drain could wait without end.
        if (!queued) {
            return false;
        }
        return *queued == 0 || drainWithin(fullQueue + releaseMargin);
    } catch (const PortFault&) {
        return false;  // a device gone: nothing more leaves
    }
}

// The port names the program knows, and where each one's device is set.
constexpr std::array<std::pair<std::string_view, std::string PortMap::*>, 2> portNames{{
    {"COM1", &PortMap::com1},
    {"COM2", &PortMap::com2},
}};

class TermiosOpener : public PortOpener {
public:
    TermiosOpener(PortMap map, LockSettings locks) : map_(std::move(map)), locks_(std::move(locks)) {
        if (locks_.folder.empty()) {
            locks_.folder = defaultLockFolder();
        }
    }

    OpenResult open(std::string_view portName, const LineSettings& settings) override {
        const auto known = std::find_if(portNames.begin(), portNames.end(),
                                        [&](const auto& entry) { return entry.first == portName; });
        if (known == portNames.end()) {
            return OpenFailure{OpenProblem::missing, std::string(portName), "no such port"};
        }
        auto port = std::make_unique<TermiosPort>(map_.*(known->second));
        if (auto problem = port->open(settings, locks_.folder, [this](std::string said) { tell(std::move(said)); })) {
            return *std::move(problem);
        }
        return std::unique_ptr<SerialPort>(std::move(port));
    }

private:
    PortMap map_;
    LockSettings locks_;
    bool noticed_ = false;

    // The same reason comes with every opening; the user hears it once.
    void tell(std::string said) {
        if (!noticed_ && locks_.notice) {
            noticed_ = true;
            locks_.notice(std::move(said));
        }
    }
};

}  // namespace

std::unique_ptr<PortOpener> makeTermiosOpener(PortMap map, LockSettings locks) {
    return std::make_unique<TermiosOpener>(std::move(map), std::move(locks));
}

}  // namespace radio

// The UUCP lock file: HDB format (the PID in ASCII, "%10d\n"), created by
// link() so that another program never reads a half-written lock.
#include "radio/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "console/unique_fd.h"

namespace radio {

namespace {

constexpr std::array<std::string_view, 2> lockFolders{"/var/lock", "/run/lock"};
constexpr std::string_view devicesFolder = "/dev/";
constexpr std::string_view lockPrefix = "LCK..";
// Readable by everybody: any program may look at who holds the port.
constexpr mode_t lockMode = 0644;
// A lock found stale is removed and the link tried again; a program racing
// for the same port could take it in between, so only a few rounds.
constexpr int takeAttempts = 3;
// Longer content than this is no PID.
constexpr std::size_t longestContent = 32;

std::string systemWords(int error) {
    return std::strerror(error);
}

std::string notTaken(const std::string& why) {
    return "no lock file taken: " + why;
}

template <typename Call>
auto retryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

std::string lockContent(pid_t pid) {
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(pid));
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// The PID of HDB content: decimal digits with blanks around them, nothing else.
std::optional<pid_t> pidOf(std::string_view content) {
    const auto first = content.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    content.remove_prefix(first);
    long value = 0;
    const char* const end = content.data() + content.size();
    const auto [stop, problem] = std::from_chars(content.data(), end, value);
    if (problem != std::errc{} || stop == content.data() || value <= 0 || value > INT_MAX) {
        return std::nullopt;
    }
    if (std::string_view(stop, static_cast<std::size_t>(end - stop)).find_first_not_of(" \t\n") !=
        std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

// What a lock file holds, without allocating: the release runs in destructors.
struct Found {
    std::array<char, longestContent + 1> bytes{};
    std::size_t size = 0;
    int error = 0;  // errno of the failed open or read

    std::string_view content() const { return {bytes.data(), size}; }
};

Found readLock(const std::string& path) noexcept {
    Found found;
    const console::UniqueFd file(retryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (file.get() < 0) {
        found.error = errno;
        return found;
    }
    while (found.size < found.bytes.size()) {
        const auto got = retryInterrupted(
            [&] { return ::read(file.get(), found.bytes.data() + found.size, found.bytes.size() - found.size); });
        if (got < 0) {
            found.error = errno;
            return found;
        }
        if (got == 0) {
            break;
        }
        found.size += static_cast<std::size_t>(got);
    }
    return found;
}

// ESRCH is the one answer that proves the process gone; EPERM means it runs
// under another user.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The lock's content in a fresh file of the lock folder, removed when this
// ends: linked to the lock's name, it makes the lock appear whole.
class Draft {
public:
    Draft() = default;
    ~Draft() {
        if (!path_.empty()) {
            static_cast<void>(::unlink(path_.c_str()));
        }
    }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    // 0, or the errno of the step that failed.
    int write(const std::string& folder, std::string_view content) {
        std::string pattern = folder + "/LTMP.XXXXXX";
        console::UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
        if (file.get() < 0) {
            return errno;
        }
        path_ = pattern;
        // mkostemp makes the file private; a lock is for everybody to read.
        if (::fchmod(file.get(), lockMode) != 0) {
            return errno;
        }
        while (!content.empty()) {
            const auto written = retryInterrupted([&] { return ::write(file.get(), content.data(), content.size()); });
            if (written < 0) {
                return errno;
            }
            content.remove_prefix(static_cast<std::size_t>(written));
        }
        return file.close() ? 0 : errno;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::optional<std::string> resolved(const std::string& device) {
    const std::unique_ptr<char, decltype(&std::free)> path(::realpath(device.c_str(), nullptr), &std::free);
    if (path == nullptr) {
        return std::nullopt;
    }
    return std::string(path.get());
}

}  // namespace

std::string defaultLockFolder() {
    for (const std::string_view folder : lockFolders) {
        struct stat info {};
        if (::stat(std::string(folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return std::string(folder);
        }
    }
    return {};
}

std::string lockFileName(const std::string& resolvedDevice) {
    std::string name = resolvedDevice.starts_with(devicesFolder) ? resolvedDevice.substr(devicesFolder.size())
                                                                 : resolvedDevice.substr(resolvedDevice.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return std::string(lockPrefix) + name;
}

UucpLock::Outcome UucpLock::take(const std::string& device, const std::string& folder) {
    // A device that cannot be found has nothing to lock; its opening says why.
    const auto real = resolved(device);
    if (!real) {
        return NotTaken{};
    }
    if (folder.empty()) {
        return NotTaken{notTaken("neither " + std::string(lockFolders[0]) + " nor " + std::string(lockFolders[1]) +
                                 " is a folder")};
    }
    const std::string path = folder + "/" + lockFileName(*real);
    Draft draft;
    if (const int error = draft.write(folder, lockContent(::getpid())); error != 0) {
        return NotTaken{notTaken("cannot write in " + folder + ": " + systemWords(error))};
    }
    for (int attempt = 0; attempt < takeAttempts; ++attempt) {
        if (::link(draft.path().c_str(), path.c_str()) == 0) {
            return UucpLock(path);
        }
        if (errno != EEXIST) {
            // EPERM here: a file system without hard links.
            return NotTaken{notTaken("cannot write in " + folder + ": " + systemWords(errno))};
        }
        const Found found = readLock(path);
        if (found.error == ENOENT) {
            continue;  // released in the meantime
        }
        if (found.error != 0) {
            return Held{path + ", unreadable: " + systemWords(found.error)};
        }
        if (const auto pid = pidOf(found.content()); pid && alive(*pid)) {
            return Held{"process " + std::to_string(*pid) + ", " + path};
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return NotTaken{notTaken("cannot remove the stale " + path + ": " + systemWords(errno))};
        }
    }
    return Held{path};
}

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, std::string());
    }
    return *this;
}

UucpLock::~UucpLock() {
    release();
}

void UucpLock::release() noexcept {
    if (path_.empty()) {
        return;
    }
    // Not ours any more (taken over as stale, or this is a forked child):
    // the file belongs to whoever it names.
    const Found found = readLock(path_);
    if (found.error == 0 && pidOf(found.content()) == ::getpid()) {
        static_cast<void>(::unlink(path_.c_str()));
    }
    path_.clear();
}

}  // namespace radio

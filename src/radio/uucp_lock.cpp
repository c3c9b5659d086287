// SPDX-License-Identifier: GPL-3.0-or-later
// The UUCP lock file: HDB format (the PID in ASCII, "%10d\n"), created by
// link() so that another program never reads a half-written lock. Others'
// locks are read by the conventions, and only when they are regular files.
#include "radio/uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
// Only the head of a lock is read: the PID comes first, and what may follow
// it (a program's name, a user's) is not needed.
constexpr std::size_t longestContent = 128;
// The old UUCP form: the PID as a binary int of the writing machine.
constexpr std::size_t binaryPidSize = sizeof(std::int32_t);
// An empty lock this young may be one that another program is still writing.
constexpr std::chrono::seconds writingTime{5};
// Our drafts are mkostemp's "LTMP." and six letters or digits.
constexpr std::string_view draftPrefix = "LTMP.";
constexpr std::size_t draftSuffixSize = 6;

std::string systemWords(int error) { return std::strerror(error); }

std::string notTaken(const std::string& why) { return "no lock file taken: " + why; }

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

std::optional<pid_t> positivePid(long long value) {
    if (value <= 0 || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

std::optional<pid_t> binaryPid(std::string_view content) {
    std::int32_t value = 0;
    std::memcpy(&value, content.data(), sizeof value);
    return positivePid(value);
}

}  // namespace

// The old 4-byte binary PID, known by a NUL among its bytes (PID 3383 is
// "7\r\0\0", which read as text would be PID 7); else HDB's ASCII decimal
// with blanks before it, then nothing or a blank and any words (some
// programs add their name and user).
std::optional<pid_t> lockHolderPid(std::string_view content) {
    if (content.size() == binaryPidSize && content.find('\0') != std::string_view::npos) {
        return binaryPid(content);
    }
    const auto first = content.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
        const std::string_view text = content.substr(first);
        long long value = 0;
        const char* const end = text.data() + text.size();
        const auto [stop, problem] = std::from_chars(text.data(), end, value);
        if (problem == std::errc{} && stop != text.data() &&
            (stop == end || std::isspace(static_cast<unsigned char>(*stop)))) {
            return positivePid(value);
        }
    }
    return std::nullopt;
}

namespace {

// What kind of thing a path is that is no regular file, for the refusal.
std::string_view kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFLNK: return "a symbolic link";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    default: return "not a regular file";
    }
}

// What a lock file holds, without allocating: the release runs in destructors.
struct Found {
    std::array<char, longestContent> bytes{};
    std::size_t size = 0;
    int error = 0;          // errno of the failed look, open or read
    mode_t kind = S_IFREG;  // the file type when it is no regular file
    uid_t owner = 0;
    struct timespec modified {};

    std::string_view content() const { return {bytes.data(), size}; }
    bool regular() const { return error == 0 && S_ISREG(kind); }
};

// Only a regular file is opened, and so that nothing can block or act: a
// FIFO, a device or a link planted by that name is looked at, never opened.
Found readLock(const std::string& path) noexcept {
    Found found;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        found.error = errno;
        return found;
    }
    found.kind = named.st_mode & S_IFMT;
    if (!S_ISREG(named.st_mode)) {
        return found;
    }
    const console::UniqueFd file(retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW); }));
    if (file.get() < 0) {
        found.error = errno;
        return found;
    }
    // What was opened is what is read, not something swapped in since the look.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) {
        found.error = errno;
        return found;
    }
    found.kind = opened.st_mode & S_IFMT;
    found.owner = opened.st_uid;
    found.modified = opened.st_mtim;
    if (!S_ISREG(opened.st_mode)) {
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

// Changed within writingTime of `now`, either way (a clock set back a little
// must not make a fresh file old).
bool recent(const struct timespec& modified, const struct timespec& now) {
    const auto age =
        std::chrono::seconds(now.tv_sec - modified.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - modified.tv_nsec);
    return age < writingTime && age > -writingTime;
}

// Without a clock the file counts as just changed: held, never removed.
struct timespec wallClockOr(const struct timespec& modified) {
    struct timespec now {};
    return ::clock_gettime(CLOCK_REALTIME, &now) == 0 ? now : modified;
}

// The locks this process holds now, so that its own PID in a lock tells one
// of them (held) from one left by an earlier process of the same number.
class HeldHere {
public:
    static HeldHere& paths() {
        static HeldHere held;
        return held;
    }
    bool contains(const std::string& path) {
        const std::lock_guard guard(mutex_);
        return paths_.contains(path);
    }
    void add(const std::string& path) {
        const std::lock_guard guard(mutex_);
        paths_.insert(path);
    }
    // Erasing frees and never allocates: fit for the release.
    void remove(const std::string& path) noexcept {
        const std::lock_guard guard(mutex_);
        const auto found = paths_.find(path);
        if (found != paths_.end()) paths_.erase(found);
    }

private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

// ESRCH is the one answer that proves the process gone; EPERM means it runs
// under another user.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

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

bool isDraftName(std::string_view name) {
    if (!name.starts_with(draftPrefix) || name.size() != draftPrefix.size() + draftSuffixSize) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(draftPrefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Drafts that a process of this program left when it was killed between
// writing and removing one: each is named like ours, owned by this user and
// holds exactly our content for a PID that no process has any more. Any
// other file (another program's temporary, a draft still in use) stays.
void removeStaleDrafts(const std::string& folder) {
    struct CloseListing {
        void operator()(DIR* listing) const { static_cast<void>(::closedir(listing)); }
    };
    const std::unique_ptr<DIR, CloseListing> listing(::opendir(folder.c_str()));
    if (listing == nullptr) {
        return;  // the draft's own writing reports a folder that cannot be used
    }
    while (const struct dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!isDraftName(name)) {
            continue;
        }
        const std::string path = folder + "/" + std::string(name);
        const Found found = readLock(path);
        if (!found.regular() || found.owner != ::geteuid()) {
            continue;
        }
        const auto pid = lockHolderPid(found.content());
        if (pid && found.content() == lockContent(*pid) && ::kill(*pid, 0) != 0 && errno == ESRCH) {
            static_cast<void>(::unlink(path.c_str()));
        }
    }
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
    removeStaleDrafts(folder);
    const std::string path = folder + "/" + lockFileName(*real);
    Draft draft;
    if (const int error = draft.write(folder, lockContent(::getpid())); error != 0) {
        return NotTaken{notTaken("cannot write in " + folder + ": " + systemWords(error))};
    }
    for (int attempt = 0; attempt < takeAttempts; ++attempt) {
        if (::link(draft.path().c_str(), path.c_str()) == 0) {
            HeldHere::paths().add(path);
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
        // Whatever it is, it is nobody's lock to take over or write through.
        if (!found.regular()) {
            return Held{path + " is " + std::string(kindOf(found.kind)) + ", not a lock file"};
        }
        if (found.size == 0 && recent(found.modified, wallClockOr(found.modified))) {
            return Held{path + ", empty: another program may still be writing it"};
        }
        // Our own PID and none of our locks: left by an earlier process of
        // that number (a container restarted), so taken over afresh.
        const auto pid = lockHolderPid(found.content());
        const bool ours = pid == ::getpid();
        if (pid && (ours ? HeldHere::paths().contains(path) : alive(*pid))) {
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

UucpLock::~UucpLock() { release(); }

void UucpLock::release() noexcept {
    if (path_.empty()) {
        return;
    }
    // Not ours any more (taken over as stale, or this is a forked child):
    // the file belongs to whoever it names.
    const Found found = readLock(path_);
    if (found.error == 0 && lockHolderPid(found.content()) == ::getpid()) {
        static_cast<void>(::unlink(path_.c_str()));
    }
    HeldHere::paths().remove(path_);
    path_.clear();
}

}  // namespace radio

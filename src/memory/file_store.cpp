// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "console/unique_fd.h"

namespace memory {
namespace {

// A new file is written as ".NAME.ts440-XXXXXX" beside NAME: hidden, and
// by its marker never one of the operator's own files, so a later run may
// remove what a killed one left.
constexpr std::string_view tempMarker = ".ts440-";
constexpr std::string_view tempRandom = "XXXXXX";
// A temporary file nobody holds locked and untouched this long is a killed
// run's: a save takes well under a second.
constexpr std::chrono::seconds staleAfter{60};
constexpr mode_t permissionBits = 07777;
constexpr mode_t newFileMode = 0666;  // before the umask, as a plain create
constexpr std::size_t readChunk = 4096;

FileProblem problemOf(int error) {
    switch (error) {
    case ENOENT: return FileProblem::notFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileProblem::diskFull;
    case EACCES:
    case EPERM:
    case EROFS: return FileProblem::accessDenied;
    case EWOULDBLOCK: return FileProblem::locked;
    default: return FileProblem::other;
    }
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".RXM440.MEM.ts440-" for "dir/RXM440.MEM": what every temporary file of
// that target begins with.
std::string tempPrefix(const std::string& target) { return "." + baseNameOf(target) + std::string(tempMarker); }

std::string tempPattern(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    return folder + tempPrefix(target) + std::string(tempRandom);
}

// A new file beside the target, removed again unless it was renamed over it.
// It is locked while it exists, which tells a live writer from a killed one.
class TempFile {
public:
    // mkstemp fills in the X's of the name in place.
    explicit TempFile(std::string_view target)
        : path_(tempPattern(std::string(target))), fd_(::mkstemp(path_.data())), created_(fd_.valid()) {
        if (!created_) error_ = errno;
        // Best effort: where a filesystem has no locks, the age alone tells.
        if (created_) static_cast<void>(::flock(fd_.get(), LOCK_EX | LOCK_NB));
    }
    ~TempFile() {
        if (created_ && !renamed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool created() const { return created_; }
    int error() const { return error_; }
    console::UniqueFd& descriptor() { return fd_; }
    // Every step records the first failure; later steps are skipped.
    void check(bool ok) {
        if (!ok && error_ == 0) error_ = errno;
    }
    void renameOver(std::string_view target) {
        const std::string name(target);
        check(::rename(path_.c_str(), name.c_str()) == 0);
        renamed_ = error_ == 0;
    }
    // Gives the complete file the name `target` only if no file has it;
    // EEXIST when one has. The temporary name goes with the destructor.
    void linkAs(const std::string& target) {
        if (::link(path_.c_str(), target.c_str()) == 0) return;
        // Filesystems without hard links: the name checked, then renamed to.
        struct stat taken {};
        if ((errno == EPERM || errno == EOPNOTSUPP) && ::lstat(target.c_str(), &taken) != 0 && errno == ENOENT) {
            renameOver(target);
            return;
        }
        check(false);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    // Its close() reports a failed flush, so the writer closes explicitly and checks.
    console::UniqueFd fd_;
    bool created_;
    int error_ = 0;
    bool renamed_ = false;
};

bool writeAll(int fd, std::string_view content) {
    bool ok = true;
    while (ok && !content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written >= 0) {
            content.remove_prefix(static_cast<std::size_t>(written));
        } else {
            ok = errno == EINTR;
        }
    }
    return ok;
}

// The rename lives in the directory: until the directory is on the disk, a
// power cut may bring back the old file or none. Filesystems that cannot
// sync a directory (EINVAL) keep their own promises.
bool syncDirectoryOf(const std::string& path) {
    console::UniqueFd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return false;
    return ::fsync(folder.get()) == 0 || errno == EINVAL;
}

// Removes what killed runs left beside `target`: its temporary files that
// nobody holds locked and nobody has touched for staleAfter. Best effort: a
// file that cannot be looked at or removed stays.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = tempPrefix(target);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || name.size() != prefix.size() + tempRandom.size()) continue;
        std::string path = folder;
        path += '/';
        path += name;
        console::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        struct stat info {};
        if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto touched = std::chrono::system_clock::from_time_t(info.st_mtime);
        if (now - touched < staleAfter || info.st_uid != ::geteuid()) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
    }
    for (const std::string& path : stale) ::unlink(path.c_str());
}

// "20270102-153012": local time, to the second, for a kept file's name.
std::string timeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    char text[32] = "";
    if (::localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Makes `path` and the folders above it, private to the user.
bool makeFolders(const std::string& path) {
    constexpr mode_t privateFolder = 0700;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string step = path.substr(0, slash);
        if (::mkdir(step.c_str(), privateFolder) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Where a name ends up after following symbolic links, so a save replaces
// the file the link points at and the link itself stays. A dangling link
// gives the path it points to; a loop gives up and keeps the last name.
constexpr int linkFollowLimit = 40;  // as the kernel's own limit

std::string finalTarget(std::string path) {
    for (int step = 0; step < linkFollowLimit; ++step) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0) return path;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) target.insert(0, path, 0, slash + 1);
        }
        path = std::move(target);
    }
    return path;
}

std::string fullPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    std::string directory(PATH_MAX, '\0');
    if (::getcwd(directory.data(), directory.size()) == nullptr) return name;
    directory.resize(std::strlen(directory.c_str()));
    return directory + (directory.back() == '/' ? "" : "/") + name;
}

// A regular file is all either side of the memory file takes.
constexpr std::string_view notRegularReason = "not a regular file";
constexpr std::string_view readOnlyReason = "Permission denied (the file is read-only)";
constexpr std::string_view lockedReason = "locked by another program";

// Nobody may write a file without any write bit, root included.
constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

class DiskFileStore : public FileStore {
public:
    FileProblem readAll(std::string_view name, std::string& content) override {
        const std::string path(name);
        // A device is not even opened: opening some (a serial port) acts.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0) return failed(errno);
        if (!S_ISREG(named.st_mode)) return failed(FileProblem::other, notRegularReason);
        console::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!file.valid()) return failed(errno);
        // What was opened is what was checked, not something swapped in since.
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) return failed(errno);
        if (!S_ISREG(info.st_mode)) return failed(FileProblem::other, notRegularReason);
        std::string bytes;
        char chunk[readChunk];
        ssize_t got = 0;
        do {
            const std::size_t room = std::min(sizeof chunk, fileReadLimit - bytes.size());
            got = room == 0 ? 0 : ::read(file.get(), chunk, room);
            if (got > 0) bytes.append(chunk, static_cast<std::size_t>(got));
        } while (got > 0 || (got < 0 && errno == EINTR));
        if (got < 0) return failed(errno);
        content = std::move(bytes);
        return FileProblem::none;
    }

    FileProblem replace(std::string_view name, std::string_view content) override {
        const std::string path = finalTarget(std::string(name));
        struct stat old {};
        const bool exists = ::stat(path.c_str(), &old) == 0;
        if (!exists && errno != ENOENT) return failed(errno);
        if (exists && !S_ISREG(old.st_mode)) return failed(FileProblem::other, notRegularReason);
        // The rename would get past a read-only file; the save must not.
        if (exists && ::access(path.c_str(), W_OK) != 0) return failed(errno);
        if (exists && (old.st_mode & anyWriteBit) == 0) return failed(FileProblem::accessDenied, readOnlyReason);
        console::UniqueFd oldFile(exists ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1);
        if (exists && !oldFile.valid()) return failed(errno);
        // What was opened is what was checked, not something swapped in since.
        struct stat opened {};
        if (exists && ::fstat(oldFile.get(), &opened) != 0) return failed(errno);
        if (exists && (!S_ISREG(opened.st_mode) || opened.st_ino != old.st_ino)) {
            return failed(FileProblem::other, notRegularReason);
        }
        // Another program's exclusive lock on the file refuses the save; ours
        // is held until the new file has replaced the old one.
        if (exists && ::flock(oldFile.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            return error == EWOULDBLOCK ? failed(FileProblem::locked, lockedReason) : failed(error);
        }

        removeStaleTemporaries(path);
        TempFile temp(path);
        if (!temp.created()) return failed(temp.error());
        // The file stays the owner's, also when root saves it; a plain user
        // cannot give a file away and keeps the new one as it is.
        if (exists) keepOwner(temp, old);
        const mode_t mode = exists ? (old.st_mode & permissionBits) : (newFileMode & ~currentUmask());
        temp.check(::fchmod(temp.descriptor().get(), mode) == 0);
        if (temp.error() == 0) temp.check(writeAll(temp.descriptor().get(), content));
        if (temp.error() == 0) temp.check(::fsync(temp.descriptor().get()) == 0);
        if (temp.error() == 0) temp.check(temp.descriptor().close());
        if (temp.error() == 0) temp.renameOver(path);
        if (temp.error() == 0) temp.check(syncDirectoryOf(path));
        return temp.error() == 0 ? FileProblem::none : failed(temp.error());
    }

    std::string problemDetail(std::string_view name) const override {
        return fullPath(std::string(name)) + ": " + (reason_.empty() ? "unknown reason" : reason_);
    }

    std::string fullName(std::string_view name) const override { return fullPath(std::string(name)); }

    std::optional<std::string> keepAside(std::string_view name, std::string_view content) override {
        const std::string target = fullPath(finalTarget(std::string(name)));
        const std::string fileName = baseNameOf(target) + "." + timeStamp();
        int error = 0;
        if (auto kept = createNew(folderOf(target) + "/" + fileName, content, error)) return kept;
        const std::string state = stateFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
        if (!state.empty() && makeFolders(state)) {
            int stateError = 0;
            if (auto kept = createNew(state + "/" + fileName, content, stateError)) return kept;
        }
        failed(error);
        return std::nullopt;
    }

private:
    static void keepOwner(TempFile& temp, const struct stat& old) {
        struct stat made {};
        if (::fstat(temp.descriptor().get(), &made) != 0) return;
        if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return;
        if (::fchown(temp.descriptor().get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) temp.check(false);
    }

    // A complete new file at `path`, or at "path-2" up to "path-9" when the
    // name is taken; `error` gets the first failure.
    static std::optional<std::string> createNew(const std::string& path, std::string_view content, int& error) {
        constexpr int lastTry = 9;
        for (int attempt = 1; attempt <= lastTry; ++attempt) {
            const std::string name = attempt == 1 ? path : path + "-" + std::to_string(attempt);
            TempFile temp(name);
            if (!temp.created()) {
                error = temp.error();
                return std::nullopt;
            }
            temp.check(::fchmod(temp.descriptor().get(), newFileMode & ~currentUmask()) == 0);
            if (temp.error() == 0) temp.check(writeAll(temp.descriptor().get(), content));
            if (temp.error() == 0) temp.check(::fsync(temp.descriptor().get()) == 0);
            if (temp.error() == 0) temp.check(temp.descriptor().close());
            if (temp.error() == 0) temp.linkAs(name);
            if (temp.error() == EEXIST) continue;
            if (temp.error() == 0) temp.check(syncDirectoryOf(name));
            if (temp.error() == 0) return name;
            error = temp.error();
            return std::nullopt;
        }
        error = EEXIST;
        return std::nullopt;
    }

    FileProblem failed(int error) {
        reason_ = std::strerror(error);
        return problemOf(error);
    }
    FileProblem failed(FileProblem problem, std::string_view reason) {
        reason_ = reason;
        return problem;
    }

    std::string reason_;  // of the last failure
};

}  // namespace

std::unique_ptr<FileStore> makeDiskFileStore() { return std::make_unique<DiskFileStore>(); }

std::string stateFolder(const char* xdgStateHome, const char* home) {
    const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
    if (absolute(xdgStateHome)) return std::string(xdgStateHome) + "/ts440ctl";
    if (absolute(home)) return std::string(home) + "/.local/state/ts440ctl";
    return {};
}

}  // namespace memory

#include "memory/file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "console/unique_fd.h"

namespace memory {
namespace {

constexpr std::string_view tempSuffix = ".XXXXXX";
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

// A new file beside the target, removed again unless it was renamed over it.
class TempFile {
public:
    // mkstemp fills in the X's of the name in place.
    explicit TempFile(std::string_view target)
        : path_(std::string(target) + std::string(tempSuffix)), fd_(::mkstemp(path_.data())), created_(fd_.valid()) {
        if (!created_) error_ = errno;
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
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    console::UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return false;
    return ::fsync(folder.get()) == 0 || errno == EINVAL;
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

        TempFile temp(path);
        if (!temp.created()) return failed(temp.error());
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

private:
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

}  // namespace memory

// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX reading for ts440mem: stat before open, fstat after, read in chunks.
#include "ts440mem/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/unique_fd.h"

namespace ts440mem {
namespace {

// Reads one whole input into memory and tells what a name leads to. A read that fails comes back
// as problem text in the result. A named file passes two checks of its kind before readAllOf gets
// it, while the standard input goes there directly, so a pipe is accepted. The two lookups used
// for outputs open nothing.
constexpr std::size_t readChunk = 65536;
constexpr std::string_view notFound = "File not found";

std::string kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory, not a regular file";
    case S_IFIFO: return "a FIFO, not a regular file";
    case S_IFSOCK: return "a socket, not a regular file";
    case S_IFCHR: return "a character device, not a regular file";
    case S_IFBLK: return "a block device, not a regular file";
    default: return "not a regular file";
    }
}

std::string systemReason(int error) { return error == ENOENT ? std::string(notFound) : std::strerror(error); }

InputRead failed(std::string problem) { return InputRead{std::nullopt, std::move(problem)}; }

// Up to one byte past the limit, so that a larger input is known as one.
InputRead readAllOf(int fd) {
    std::string bytes;
    std::string chunk(readChunk, '\0');
    for (;;) {
        // The bytes held are at most the limit here, so room is at least 1 and a read of 0 can
        // only mean the end. With 4194304 bytes held, room is 1: one more byte refuses the input,
        // the end accepts it.
        const std::size_t room = std::min(chunk.size(), inputLimit + 1 - bytes.size());
        const ssize_t got = ::read(fd, chunk.data(), room);
        if (got < 0) {
            // A signal that came before any data is no failure; the read is tried again.
            if (errno == EINTR) continue;
            return failed(std::strerror(errno));
        }
        if (got == 0) break;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
        if (bytes.size() > inputLimit) {
            return failed("larger than " + std::string(inputLimitText) +
                          ", the most ts440mem reads (no memory file or CHIRP CSV of this radio comes near it)");
        }
    }
    return InputRead{std::move(bytes), {}};
}

}  // namespace

InputRead readInput(std::string_view name) {
    if (name == standardStream) return readAllOf(STDIN_FILENO);
    const std::string path(name);
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return failed(systemReason(errno));
    if (!S_ISREG(named.st_mode)) return failed(kindOf(named.st_mode));
    // O_NONBLOCK keeps the open from waiting if the name has become a FIFO since the stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const console::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return failed(systemReason(errno));
    // What was opened is what was checked, not something swapped in since.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return failed(std::strerror(errno));
    if (!S_ISREG(opened.st_mode)) return failed(kindOf(opened.st_mode));
    return readAllOf(file.get());
}

std::optional<FileIdentity> identityOf(std::string_view name) {
    struct stat info {};
    // stat follows symbolic links, so different names of one file give the same identity; fstat
    // finds the file behind a redirected standard input.
    const int result = name == standardStream ? ::fstat(STDIN_FILENO, &info) : ::stat(std::string(name).c_str(), &info);
    if (result != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<std::string> outputRefusal(std::string_view name) {
    struct stat info {};
    // A name that cannot be looked at gives no refusal here; its problem is left to the write.
    if (::stat(std::string(name).c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    return kindOf(info.st_mode);
}

}  // namespace ts440mem

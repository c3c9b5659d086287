// SPDX-License-Identifier: GPL-3.0-or-later
// The files ts440mem reads and the output it must not confuse with them:
// the whole of a regular file or of the standard input, up to a bound far
// above any real file, and each file's identity (device and inode).
//
// A name that is no regular file is not opened (opening a device may act, a
// FIFO may wait for a writer): it is refused by its kind. Every problem is a
// line for the user, naming the kind or the system's reason.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ts440mem {

// The most ts440mem reads of one input: a memory file is under 60 KB, and a
// CHIRP export of this radio under 20 KB, several times that with long
// comments. A larger input is refused, never cut.
inline constexpr std::size_t inputLimit = std::size_t{4} * 1024 * 1024;
inline constexpr std::string_view inputLimitText = "4 MiB";

// The name that stands for the standard input or output.
inline constexpr std::string_view standardStream = "-";

struct InputRead {
    std::optional<std::string> bytes;  // nothing: `problem` says why
    std::string problem;               // e.g. "a FIFO, not a regular file"; "File not found"
};

// The whole file `name`, or of the standard input for "-".
InputRead readInput(std::string_view name);

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// The file a name leads to (the standard input for "-"); nothing when it
// does not exist or cannot be looked at.
std::optional<FileIdentity> identityOf(std::string_view name);

// Why `name` cannot be an output file ("a directory, not a regular file"),
// or nothing when it is a regular file or does not exist yet.
std::optional<std::string> outputRefusal(std::string_view name);

}  // namespace ts440mem

// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer under the memory file: the real current directory, or a
// test's own (a full disk, a read-only file) without touching real disks.
//
// The disk store writes a new file beside the old one (".NAME.ts440-XXXXXX",
// locked while written), flushes it, gives it the old file's mode (and owner,
// when root writes) and renames it over the old name, so a failed save never
// leaves a cut file behind; what a killed run left is removed at the next
// replace. What a failed save must not lose is kept aside the same way, in a
// new file beside the old one or in the user's state folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace memory {

// notFound: no such file. diskFull: no room (ENOSPC, EDQUOT, the file size
// limit). accessDenied: the file or its directory may not be written or read
// (EACCES, EPERM, EROFS, a read-only file). locked: another program holds an
// exclusive lock on the file. other: anything else (a FIFO, a device or a
// directory by the file's name).
enum class FileProblem { none, notFound, diskFull, accessDenied, other, locked };

// The most a read takes: 110 records of the longest reply the link passes
// (512 bytes, 516 as a record) are 56,760 bytes; the rest is margin. A longer
// file is read up to here, so its first records still load.
inline constexpr std::size_t fileReadLimit = 65536;

class FileStore {
public:
    virtual ~FileStore() = default;
    // The content of a file, its first fileReadLimit bytes at most;
    // FileProblem::notFound when it is missing.
    virtual FileProblem readAll(std::string_view name, std::string& content) = 0;
    // Replaces the file by `content` only once all of it is written and
    // flushed; on any problem the previous file is left as it was.
    virtual FileProblem replace(std::string_view name, std::string_view content) = 0;
    // For the stderr line after a failed readAll, replace or keepAside of
    // `name`: its full path and the system's reason, e.g.
    // "/home/op/RXM440.MEM: Permission denied".
    virtual std::string problemDetail(std::string_view name) const { return std::string(name); }
    // `name` as the operator finds it: its full path.
    virtual std::string fullName(std::string_view name) const { return std::string(name); }
    // Writes `content` to a new file that replaces none: `name` plus "." and
    // a time stamp, beside it, or, where that folder takes no file, in the
    // user's state folder. The full path written; nothing when neither took
    // it (problemDetail(name) then says why).
    virtual std::optional<std::string> keepAside(std::string_view name, std::string_view content) {
        static_cast<void>(name);
        static_cast<void>(content);
        return std::nullopt;
    }
};

// Where keepAside goes when the file's own folder takes nothing:
// $XDG_STATE_HOME/ts440ctl, or ~/.local/state/ts440ctl; empty when neither
// variable gives an absolute path. A pure function of the two values.
std::string stateFolder(const char* xdgStateHome, const char* home);

// Files in the current directory (names are taken relative to it).
std::unique_ptr<FileStore> makeDiskFileStore();

}  // namespace memory

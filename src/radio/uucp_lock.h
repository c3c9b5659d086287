// SPDX-License-Identifier: GPL-3.0-or-later
// The UUCP lock file of a serial device, the one minicom, picocom and other
// serial programs look for before they open a port.
//
// The lock is a file LCK..<device> in the lock folder holding the owner's PID
// as "%10d\n". It is written as a temporary file (LTMP.*) and linked to its
// name, so it appears whole or not at all. Another's lock is read by the
// conventions: an ASCII PID (HDB, words may follow it) or a 4-byte binary
// one. A lock whose process is gone, that names this process, or whose
// content is no PID is stale and taken over; an empty one changed in the
// last few seconds is being written and is held. Only a regular file is
// opened, never blocking: anything else by the lock's name is refused with
// its kind named and never written through. The lock is removed when the
// UucpLock ends, provided it still holds this process's PID.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace radio {

// The first of /var/lock and /run/lock that is a folder; "" when neither is.
std::string defaultLockFolder();

// The lock file's name for a device path whose symlinks are resolved: the
// path under /dev with '/' made '_' ("/dev/pts/7" -> "LCK..pts_7"), or the
// file name of a path elsewhere.
std::string lockFileName(const std::string& resolvedDevice);

// The PID a lock's content names by the conventions above; nothing when it
// names none. Four bytes with a NUL among them are a binary PID (no text
// holds a NUL, and no Linux PID fills four bytes).
std::optional<pid_t> lockHolderPid(std::string_view content);

class UucpLock {
public:
    // Somebody holds the device: "process 1234, /run/lock/LCK..ttyUSB0".
    struct Held {
        std::string holder;
    };
    // No lock could be taken and the device may be opened without one: a
    // line for the user ("no lock file taken: cannot write in /run/lock:
    // Permission denied"), or "" when there is nothing to say (a device that
    // does not exist, whose opening reports the problem itself).
    struct NotTaken {
        std::string notice;
    };
    using Outcome = std::variant<UucpLock, Held, NotTaken>;

    // Takes the lock for `device` (symlinks resolved) in `folder` ("" when
    // there is none). First removes the temporaries that this user's
    // processes of this program left in `folder` when they were killed (their
    // PID no longer exists). Never throws for a failing system call: every
    // failure is one of the outcomes. A FIFO, directory, link or device by the
    // lock's name is Held: "/run/lock/LCK..ttyUSB0 is a FIFO, not a lock file".
    static Outcome take(const std::string& device, const std::string& folder);

    UucpLock(UucpLock&&) noexcept;
    UucpLock& operator=(UucpLock&&) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    // Best effort: removes the file if it still holds this process's PID.
    ~UucpLock();

    const std::string& path() const { return path_; }

private:
    explicit UucpLock(std::string path) : path_(std::move(path)) {}
    void release() noexcept;

    std::string path_;  // "" once moved from
};

}  // namespace radio

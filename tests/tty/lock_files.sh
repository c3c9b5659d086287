#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The serial port's UUCP lock file, with the simulated radio and a lock folder
# of the test's own: there while the live display holds the port, gone after
# leaving it, after the exit and after SIGTERM; a live holder's lock ends the
# program with "Device unavailable" naming the holder; a stale one is taken
# over; a folder that cannot be written costs one line on stderr.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

err="$tty_dir/err"

# The lock file of the simulated radio's pseudo-terminal (/dev/pts/3: LCK..pts_3).
radio_lock() {
    local name
    name=$(tty_radio_device)
    name=${name#/dev/}
    echo "$tty_locks/LCK..${name//\//_}"
}

# The file holds exactly this PID in HDB format ("%10d\n").
expect_lock_of() {
    local lock=$1 pid=$2
    [ -f "$lock" ] || fail "no lock file $lock"
    cmp -s "$lock" <(printf '%10d\n' "$pid") || fail "$lock holds '$(cat "$lock")', expected process $pid"
}

expect_no_lock() {
    [ -z "$(ls -A "$tty_locks")" ] || fail "left in the lock folder: $(ls -A "$tty_locks" | tr '\n' ' ')"
}

# Enters the live display, whose holding of the port shows in the lock.
live_display_holds_lock() {
    tty_keys M-d
    tty_wait "07.050.00" 15
    controller=$(tty_pid_of ts440ctl) || fail "ts440ctl is not running"
    expect_lock_of "$(radio_lock)" "$controller"
}

# Back to the menu, out of the program: no lock left, nothing said on stderr.
leave_cleanly() {
    tty_keys M-x
    tty_wait "ALT X to Exit to Dos"
    tty_keys M-x
    tty_expect_end 0
    expect_no_lock
    [ ! -s "$err" ] || fail "stderr: $(cat "$err")"
    tty_keys clear Enter
}

tty_start_shell 80 25

# Held only while a screen holds the port; gone after the exit.
tty_run "$program --simulate --lock-dir $tty_locks 2> $err"
tty_to_menu
expect_no_lock
live_display_holds_lock
tty_keys M-x
tty_wait "ALT X to Exit to Dos"
expect_no_lock
live_display_holds_lock
leave_cleanly
echo "lock file while the live display holds the port: ok"

# SIGTERM during the live display: the unwinding removes the lock.
tty_run "$program --simulate --lock-dir $tty_locks 2> $err"
tty_to_menu
live_display_holds_lock
kill -s TERM "$controller"
tty_expect_end 143
expect_no_lock
tty_keys clear Enter
echo "lock file gone after SIGTERM: ok"

# A live holder: the identification's opening is refused, the lock is left.
sleep 60 &
holder=$!
trap 'kill $holder 2>/dev/null || true; tty_cleanup' EXIT
tty_run "$program --simulate --lock-dir $tty_locks 2> $err"
tty_wait "Which Com Port  1 or 2 ?"
lock=$(radio_lock)
device=$(tty_radio_device)
printf '%10d\n' "$holder" > "$lock"
tty_keys 1 Enter
tty_wait "Device unavailable in module TS440CTL at address"
sleep 1  # keys in the report's first moments are dropped
tty_keys Space
tty_expect_end 1
expected="ts440ctl: Device unavailable: cannot open COM1 ($device): it is in use by another program (process $holder, $lock)"
[ "$(cat "$err")" = "$expected" ] || fail "stderr is '$(cat "$err")', expected '$expected'"
expect_lock_of "$lock" "$holder"
kill "$holder"
wait "$holder" 2>/dev/null || true
rm -f "$lock"
tty_keys clear Enter
echo "lock of a live process: ok"

# A stale lock, left by a process that has ended: taken over.
sh -c 'exit 0' &
gone=$!
wait "$gone" || true
tty_run "$program --simulate --lock-dir $tty_locks 2> $err"
tty_wait "Which Com Port  1 or 2 ?"
lock=$(radio_lock)
printf '%10d\n' "$gone" > "$lock"
tty_keys 1 Enter
tty_wait "Any Key to Continue"
tty_keys Space
tty_wait "ALT X to Exit to Dos"
live_display_holds_lock
leave_cleanly
echo "stale lock taken over: ok"

# No lock folder: the program works and says so once, after the screen is given back.
tty_run "$program --simulate --lock-dir $tty_dir/missing 2> $err"
tty_to_menu
tty_keys M-d
tty_wait "07.050.00" 15
[ ! -s "$err" ] || fail "stderr written while the screen is the program's: $(cat "$err")"
tty_keys M-x
tty_wait "ALT X to Exit to Dos"
tty_keys M-x
tty_expect_end 0
expected="ts440ctl: no lock file taken: cannot write in $tty_dir/missing: No such file or directory"
[ "$(cat "$err")" = "$expected" ] || fail "stderr is '$(cat "$err")', expected '$expected'"
echo "unwritable lock folder: ok"

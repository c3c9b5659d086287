#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Odd terminals, odd memory files and keys typed where nobody sees them: each
# gets a clear answer, and the terminal is left as it was.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

notice="Please enlarge the terminal to 80x25"
err="$tty_dir/err"
memory_file="$tty_dir/RXM440.MEM"

# tty_run, with the records of an earlier run gone before it starts.
run() {
    rm -f "$tty_dir/status" "$tty_dir/before" "$tty_dir/after" "$err"
    tty_run "$@"
}

expect_err() {
    grep -qF -- "$1" "$err" || fail "stderr lacks '$1': $(cat "$err")"
}

tty_start_shell 80 25

# ---- Terminals that cannot address the cursor are refused, naming TERM.
run "TERM=dumb $program --simulate --lock-dir $tty_locks 2> err"
tty_expect_end 1
expect_err "TERM=dumb cannot address the cursor: set TERM to"
run "env -u TERM $program --simulate --lock-dir $tty_locks 2> err"
tty_expect_end 1
expect_err "TERM is not set: set TERM to"

# ---- A terminal that says it is 0x0 (a serial console): the program runs at
# LINES x COLUMNS or 80x25, and a SIGWINCH does not end it.
tty_keys "stty rows 0 cols 0" Enter
run "$program --simulate --lock-dir $tty_locks 2> err"
tty_wait "Which Com Port  1 or 2 ?"
kill -WINCH "$(tty_pid_of ts440ctl)"
sleep 0.5
tty_pid_of ts440ctl >/dev/null || fail "SIGWINCH at 0x0 ended the program: $(cat "$err")"
tty_keys 1 Enter
tty_wait "Any Key to Continue"
tty_keys Space
tty_wait "ALT X to Exit to Dos"
tty_keys M-x
tty_expect_end 0
tty_keys "stty rows 25 cols 80" Enter

# ---- Keys typed at the enlarge notice are not acted on.
run "$program --simulate --lock-dir $tty_locks 2> err"
tty_to_menu
tty_keys M-d
tty_wait "07.050.00" 15
tty resize-window -t main -x 20 -y 5
tty_wait "Please enlarge" 5
tty_keys F3 F1 F2
sleep 2
tty resize-window -t main -x 80 -y 25
tty_wait "Alt X for Main Menu" 5
sleep 1.5
tty_row 7 | grep -qF "Split" && fail "F3 typed at the notice toggled split"
tty_screen | grep -qF "Enter Frequency" && fail "F1 typed at the notice asked for a frequency"
tty_screen | grep -qF "1. LSB" && fail "F2 typed at the notice opened the mode menu"

# ---- Ten stray keys and Alt X behind them: leaving does not wait for them.
tty_keys z z z z z z z z z z M-x
started=$(date +%s%N)
tty_wait "ALT X to Exit to Dos" 5
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
((elapsed_ms < 2500)) || fail "leaving took ${elapsed_ms} ms behind ten stray keys"
tty_keys M-x
tty_expect_end 0

# ---- Only a regular file is a memory file: a FIFO, a link to /dev/zero and
# a missing file each end the load at once with the full path and the reason.
load_refused() {
    local message=$1 reason=$2
    run "$program --simulate --lock-dir $tty_locks 2> err"
    tty_to_menu
    tty_keys M-l
    tty_wait "$message in module" 5
    sleep 0.5  # keys in the report's first moments are taken as typed before it
    tty_keys Space
    tty_expect_end 1
    expect_err "ts440ctl: $message: $memory_file: $reason"
}
mkfifo "$memory_file"
load_refused "Path/File access error" "not a regular file"
rm -f "$memory_file"
ln -s /dev/zero "$memory_file"
load_refused "Path/File access error" "not a regular file"
rm -f "$memory_file"
load_refused "File not found" "No such file or directory"

echo "odd terminals, files and keys in tmux: ok"

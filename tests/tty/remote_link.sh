#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A radio behind a slow link: ts440sim answering 300 ms late, ts440ctl with
# --link-delay 400 and --trace. Identification and the live display work,
# and the trace holds the line's bytes with no control byte raw.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
simulator="$(dirname "$program")/ts440sim"

tty_start_shell 80 25
tty_keys "$tty_marker $simulator --late 300 --path-file radio.path & " Enter
tty_wait_file "$tty_dir/radio.path"
device=$(cat "$tty_dir/radio.path")
tty_keys "clear" Enter
tty_run "$program --com1 $device --lock-dir $tty_locks --link-delay 400 --trace radio.trace"
tty_to_menu
tty_keys M-d
tty_wait "03.750.00  LSB" 15
expect_row 14 "   ║    A    │  00  │  07.050.00  │  14.195.00  │  03.750.00  LSB       ║"
tty_keys M-x
tty_wait "ALT X to Exit to Dos"
tty_keys M-x
tty_wait_file "$tty_dir/status"
kill "$(tty_pid_of ts440sim)"
tty_expect_end 0
trace="$tty_dir/radio.trace"
# The pieces of a reply as they were read, joined, one exchange a line.
joined=$(sed -E ':a; s/(recv "[^"]*)"  [0-9.]+ recv "/\1/; ta' "$trace")
head -1 "$trace" | grep -q '^# ts440ctl trace' || fail "no trace header: $(head -1 "$trace")"
grep -qE "^[0-9]+\.[0-9] open COM1 :4800,n,8,2$" "$trace" || fail "no open line"
grep -qE '^[0-9.]+ sent "ID;\\r"  [0-9.]+ recv "ID004;"$' <<<"$joined" || fail "no identification line: $(sed -n 2,4p "$trace")"
grep -qE 'sent "MR0000;\\r"  [0-9.]+ recv "MR0 000000375000010    ;"$' <<<"$joined" || fail "no memory exchange"
! LC_ALL=C grep -q '[^ -~]' "$trace" || fail "a byte outside printable ASCII in the trace"
echo "remote link in tmux: ok"

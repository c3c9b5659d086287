#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program saving onto a read-only RXM440.MEM: the failure report as
# ever, exit status 1, and the read-out kept beside the file, named on stderr
# once the screen is closed.
set -euo pipefail
program=$1
. "$(dirname "$0")/../tty/lib.sh"

header="CH  Frequency  Mode       CH  Frequency  Mode       CH  Frequency  Mode"
err="$tty_dir/err"
file="$tty_dir/RXM440.MEM"
printf '"the earlier file"\r\n' > "$file"
chmod 0444 "$file"

tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks 2> $err"
tty_to_menu
tty_keys M-m
tty_wait "$header" 90
tty_keys M-s
tty_wait "Path/File access error in module TS440CTL at address"
sleep 1  # keys in the report's first moments are dropped
tty_keys Space
tty_expect_end 1

[ "$(cat "$file")" = "$(printf '"the earlier file"\r')" ] || fail "the memory file changed"
kept=$(cd "$tty_dir" && ls RXM440.MEM.* 2>/dev/null) || fail "no read-out kept beside the memory file"
[ "$(echo "$kept" | wc -l)" = 1 ] || fail "more than one file kept: $kept"
[[ $kept =~ ^RXM440\.MEM\.[0-9]{8}-[0-9]{6}$ ]] || fail "kept as '$kept'"
[ "$(wc -l < "$tty_dir/$kept")" = 110 ] || fail "the kept file does not hold 110 records"
expected="ts440ctl: Path/File access error: $file: Permission denied (the file is read-only); the read-out is kept in $tty_dir/$kept"
[ "$(cat "$err")" = "$expected" ] || fail "stderr is '$(cat "$err")', expected '$expected'"
echo "failed save: ok"

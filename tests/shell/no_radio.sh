#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program against a radio that never answers: the no-radio message,
# then exit status 3 and one line on stderr naming the device and the check
# to run; the same with the port asked on the screen.
set -euo pipefail
program=$1
. "$(dirname "$0")/../tty/lib.sh"

tty_start_shell 80 25
tty_start_radio --silent
err="$tty_dir/err"

for port in 1 2; do
    if [ "$port" = 1 ]; then
        tty_run "$program --com1 $device --port 1 --lock-dir $tty_locks 2> $err"
    else
        tty_run "$program --com2 $device --lock-dir $tty_locks 2> $err"
        tty_wait "Which Com Port  1 or 2 ?"
        tty_keys 2 Enter
    fi
    tty_wait "No communications between the radio and the computer!!!"
    tty_keys Space
    tty_expect_end 3
    expected="ts440ctl: no radio answered on COM$port ($device); to see why: ts440ctl --check --com$port $device"
    [ "$(cat "$err")" = "$expected" ] || fail "stderr is '$(cat "$err")', expected '$expected'"
done
echo "no radio: ok"

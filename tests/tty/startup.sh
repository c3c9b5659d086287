#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a terminal: port question, TS-440S message, main menu,
# Alt X, and the terminal exactly as it was before.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

tty_start_shell 80 25
marker="TS440_TTY_TEST=$$"
tty_keys "stty -g > before; $marker $program --simulate --lock-dir $tty_locks; echo \$? > status; stty -g > after" Enter
tty_wait "Which Com Port  1 or 2 ?"
expect_row 10 "              Which Com Port  1 or 2 ?"
tty_keys 1 Enter
tty_wait "I see that you are using a Kenwood TS-440S"
expect_row 9 "                    I see that you are using a Kenwood TS-440S"
expect_row 11 "                              Any Key to Continue"
tty_keys Space
tty_wait "ALT X to Exit to Dos"
expect_row 2 "                   Kenwood TS-440S Computer Control Program"
expect_row 6 "                           ALT D for Display"
expect_row 23 "                           ALT X to Exit to Dos"
tty_keys M-x
tty_wait_file "$tty_dir/status"
[ "$(cat "$tty_dir/status")" = 0 ] || fail "exit status $(cat "$tty_dir/status")"
tty_wait_file "$tty_dir/after"
cmp -s "$tty_dir/before" "$tty_dir/after" || fail "terminal modes changed: $(cat "$tty_dir/before") -> $(cat "$tty_dir/after")"
! tty_screen | grep -qF "ALT X to Exit" || fail "the program's screen is still shown"
# No simulated radio of this run is left behind (it inherited the marker).
simulators() { grep -lsx -z -F "$marker" /proc/[0-9]*/environ 2>/dev/null | grep -v "/proc/$$/" || true; }
[ -z "$(simulators)" ] || { sleep 1; [ -z "$(simulators)" ]; } || fail "ts440sim still running: $(simulators)"
echo "startup in tmux: ok"

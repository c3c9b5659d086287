#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+C while a line is typed (the port question, F1's frequency question)
# and during the live display's pauses: "*Break*" at the cursor, the report's
# last line, one key, exit status 130 and the terminal as before. In the main
# menu Ctrl+C is an ordinary key.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

hit_any_key="Hit any key to return to system"

# The report is up: a key ends the program with the status of a break.
# Keys typed in the report's first moments count as typed before it and are
# dropped, so the key comes a second later.
expect_break_end() {
    sleep 1
    tty_keys Space
    tty_expect_end 130
    ! tty_screen | grep -qF "$hit_any_key" || fail "the report is still shown"
    tty_keys clear Enter
}

tty_start_shell 80 25

# The port question, with half an answer typed.
tty_run "$program --simulate --lock-dir $tty_locks"
tty_wait "Which Com Port  1 or 2 ?"
tty_keys 1
sleep 0.3
tty_keys C-c
tty_wait "*Break*"
expect_row 10 "              Which Com Port  1 or 2 ? 1*Break*"
expect_row 11 "$hit_any_key"
expect_break_end

# F1's frequency question: the break stays inside the question's rows.
tty_run "$program --simulate --lock-dir $tty_locks"
tty_to_menu
tty_keys M-d
tty_wait "07.050.00" 15
tty_keys F1
tty_wait "Enter Frequency in KHZ. ?"
tty_keys C-c
tty_wait "*Break*"
expect_row 23 "                        Enter Frequency in KHZ. ? *Break*"
expect_row 24 "$hit_any_key"
expect_row 18 " F1 - Change Frequency   F2 - Change Mode   F3 - Toggle Split   F4 - VFO/Memory"
expect_break_end

# The live display's pauses. The cursor rests at the start of row 15 after
# every update. A Ctrl+C that lands in the moment the cycle looks at the
# keyboard is an ordinary key and is dropped, so it is sent again then.
tty_run "$program --simulate --lock-dir $tty_locks"
tty_to_menu
tty_keys M-d
tty_wait "07.050.00" 15
tries=0
until tty_screen | grep -qF "*Break*"; do
    ((tries < 3)) || fail "no break after $tries Ctrl+C"
    tty_keys C-c
    tries=$((tries + 1))
    sleep 2
done
expect_row 15 "*Break*══════╧══════╧═════════════╧═════════════╧═══════════════════════╝"
expect_row 16 "$hit_any_key"
expect_row 14 "   ║    A    │  00  │  07.050.00  │  14.195.00  │  03.750.00  LSB       ║"
expect_break_end

# The main menu: nothing happens.
tty_run "$program --simulate --lock-dir $tty_locks"
tty_to_menu
before=$(tty_view)
tty_keys C-c
sleep 1
[ "$(tty_view)" = "$before" ] || fail "Ctrl+C changed the main menu"
tty_keys M-x
tty_expect_end 0
echo "break in tmux: ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shrinking the terminal below 80x25 on every kind of screen shows the notice;
# growing it back shows the screen exactly as it was, cursor included.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

notice="Please enlarge the terminal to 80x25"

# Shrinks the window to WIDTHxHEIGHT and back; NAME is for the messages.
shrink_and_grow() {
    local name=$1 width=$2 height=$3 before after
    before=$(tty_view)
    tty resize-window -t main -x "$width" -y "$height"
    tty_wait "$notice" 5
    expect_row 1 "$notice"
    [ "$(tty_screen | grep -c .)" = 1 ] || fail "$name: more than the notice on the small screen"
    tty resize-window -t main -x 80 -y 25
    local waited=0
    until after=$(tty_view) && [ "$after" = "$before" ]; do
        sleep 0.1
        waited=$((waited + 1))
        ((waited < 50)) || fail "$name: the screen differs after the resize:
$(diff <(echo "$before") <(echo "$after"))"
    done
}

tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks"

tty_wait "Which Com Port  1 or 2 ?"
tty_keys 2  # half an answer stays on the line
sleep 0.3
shrink_and_grow "port question" 60 20
tty_keys BSpace 1 Enter

tty_wait "Any Key to Continue"
shrink_and_grow "radio message" 79 25
tty_keys Space

tty_wait "ALT X to Exit to Dos"
shrink_and_grow "main menu" 80 24

tty_keys M-d
tty_wait "07.050.00" 15
shrink_and_grow "live display" 60 20
# Still polling: F1's question comes after a complete cycle.
tty_keys F1
tty_wait "Enter Frequency in KHZ. ?"
tty_keys 7
sleep 0.3
shrink_and_grow "frequency question" 40 10
tty_keys 0 5 5 Enter
tty_wait "VFO A or B ?"
expect_row 23 "                        Enter Frequency in KHZ. ? 7055"
tty_keys A Enter
tty_wait "07.055.00  │  14.195.00"
tty_keys M-x

tty_wait "ALT X to Exit to Dos"
tty_keys M-m
tty_wait "CH  Frequency  Mode" 60
shrink_and_grow "memory page" 60 20
tty_keys Down
tty_wait "45  10.136.00  USB"
tty_keys M-x

tty_wait "ALT X to Exit to Dos"
tty_keys M-x
tty_expect_end 0
echo "resize in tmux: ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The live display in a terminal against the simulated radio: the box and
# the legend, a complete cycle's values, F1 to F4 as the next cycles show
# them, and Alt X back to the main menu.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks"
tty_to_menu
tty_keys M-d
# The radio starts on VFO A at 7050 kHz, USB, receiving; memory channel 00
# holds 3750 kHz LSB.
tty_wait "07.050.00" 15
expect_row 1 ""
expect_row 3 ""
expect_row 4 "   ╔════════════════════════════════════════════════════════════════════╗"
row5=$(tty_row 5)
[ "${row5:0:36}" = "   ║   Kenwood TS-440S         Tarno" ] || fail "title row is '$row5'"
[ "${row5:70:3}" = "  ║" ] && [ ${#row5} = 73 ] || fail "title row is '$row5'"
expect_row 6 "   ╠════════════╤════════╤═════════╤═══════╤════════════════════════════╣"
expect_row 7 "   ║ Frequency  │  Mode  │         │       │                            ║"
expect_row 8 "   ╟────────────┼────────┼─────────┼───────┼────────────────────────────╢"
expect_row 9 "   ║  07.050.00 │  USB   │ + 0.00  │       │     Receiving              ║"
expect_row 10 "   ╠════════════╧════════╧═════════╧═══════╧════════════════════════════╣"
expect_row 11 "   ╠═════════╤══════╤═════════════╤═════════════╤═══════════════════════╣"
expect_row 12 "   ║ VFO/MEM │ M-Ch │   VFO A     │    VFO B    │       MEMORY          ║"
expect_row 13 "   ╟─────────┼──────┼─────────────┼─────────────┼───────────────────────╢"
expect_row 14 "   ║    A    │  00  │  07.050.00  │  14.195.00  │  03.750.00  LSB       ║"
expect_row 15 "   ╚═════════╧══════╧═════════════╧═════════════╧═══════════════════════╝"
expect_row 16 ""
expect_row 17 ""
expect_row 18 " F1 - Change Frequency   F2 - Change Mode   F3 - Toggle Split   F4 - VFO/Memory"
expect_row 19 ""
expect_row 20 "                             Alt X for Main Menu"
for row in 21 22 23 24 25; do expect_row $row ""; done
sleep 3  # a few more cycles
tty_capture live_display

# F1: both questions, then the radio's VFO A follows.
tty_keys F1
tty_wait "Enter Frequency in KHZ. ?"
expect_row 23 "                        Enter Frequency in KHZ. ?"
tty_keys 14200 Enter
tty_wait "VFO A or B ?"
expect_row 23 "                        Enter Frequency in KHZ. ? 14200"
expect_row 24 "                        VFO A or B ??"
tty_keys A Enter
tty_wait "14.200.00  │  14.195.00"
expect_row 9 "   ║  14.200.00 │  USB   │ + 0.00  │       │     Receiving              ║"
expect_row 14 "   ║    A    │  00  │  14.200.00  │  14.195.00  │  03.750.00  LSB       ║"
for row in 21 22 23 24 25; do expect_row $row ""; done

# F2: the mode menu, then CW.
tty_keys F2
tty_wait "1. LSB       2. USB"
expect_row 21 "                   1. LSB       2. USB"
expect_row 22 "                   3.  CW       4.  FM"
expect_row 23 "                   5.  AM       6. FSK"
tty_keys 3
tty_wait "│   CW   │"
expect_row 9 "   ║  14.200.00 │   CW   │ + 0.00  │       │     Receiving              ║"
for row in 21 22 23 24 25; do expect_row $row ""; done

# F3: split on.
tty_keys F3
tty_wait "│ Split │"
expect_row 7 "   ║ Frequency  │  Mode  │         │ Split │                            ║"
expect_row 9 "   ║  14.200.00 │   CW   │ + 0.00  │   ON  │     Receiving              ║"

# F4: VFO B, whose frequency the status now shows.
tty_keys F4
tty_wait "║    B    │"
expect_row 9 "   ║  14.195.00 │   CW   │ + 0.00  │   ON  │     Receiving              ║"
expect_row 14 "   ║    B    │  00  │  14.200.00  │  14.195.00  │  03.750.00  LSB       ║"

tty_keys M-x
tty_wait "ALT X to Exit to Dos"
expect_row 2 "                   Kenwood TS-440S Computer Control Program"
! tty_screen | grep -qF "Alt X for Main Menu" || fail "the live display is still on the screen"
tty_capture main_menu
tty_keys M-x
tty_expect_end 0
echo "live display in tmux: ok"

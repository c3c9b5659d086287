#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The memory screens in a terminal against the simulated radio: the read-out,
# the three pages and the keys between them, Alt S and the file it leaves in
# the working directory, then Alt L loading that file back into the radio.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

header="CH  Frequency  Mode       CH  Frequency  Mode       CH  Frequency  Mode"
tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks"
tty_to_menu
tty_keys M-m
tty_wait "Reading Memory" 10
row=$(tty_row 12)
[[ $row =~ ^\ {19}Reading\ Memory\ \ [0-9]{1,2}\ \ [0-9]{2}\.[0-9]{3}\.[0-9]{2}\ (LSB|USB|\ CW|\ FM|\ AM|FSK|───)$ ]] ||
    fail "progress line is '$row'"
# The transmit pass writes over the receive line; channel 99's mode label
# leaves its last two characters behind.
tty_wait "TX Reading Memory" 40
row=$(tty_row 12)
[[ $row =~ ^\ {17}TX\ Reading\ Memory\ \ 9[0-9]\ \ [0-9]{2}\.[0-9]{3}\.[0-9]{2}\ ──$ ]] ||
    fail "transmit progress line is '$row'"
tty_wait "$header" 30

# The 00-44 page. Channels 13 and 14 are empty in the radio.
expect_row 1 ""
expect_row 2 "$header"
expect_row 3 ""
expect_row 4 ""
expect_row 5 "00  03.750.00  LSB        01  07.040.00   CW        02  10.120.00   CW"
expect_row 8 "09  14.080.00  FSK        10  05.000.00   AM        11  09.650.00   AM"
expect_row 9 "12  01.840.00  LSB        13  ──────────────        14  ──────────────"
expect_row 19 "42  ──────────────        43  ──────────────        44  ──────────────"
expect_row 20 ""
expect_row 21 "                 ↑ Split Memories    ↓ Memories 45 to 89"
expect_row 22 "                    Alt S  Save All Memories to Disk"
expect_row 23 "                    Alt X Exit to Main Menu"
tty_capture memory_first_page

tty_keys Down
tty_wait "45  10.136.00  USB"
expect_row 2 "$header"
expect_row 5 "45  10.136.00  USB        46  ──────────────        47  ──────────────"
expect_row 19 "87  ──────────────        88  28.074.00  USB        89  ──────────────"
expect_row 21 "                 ↑ Memories 00 to 44    ↓ Split Memories"

tty_keys Down
tty_wait "Split Frequency Memory Channels"
expect_row 2 "                        Split Frequency Memory Channels"
expect_row 4 "                           Recieve       Transmit"
expect_row 6 "                      90   14.195.00    14.225.00  USB"
expect_row 12 "                      96   29.620.00    29.520.00   FM"
expect_row 15 "                      99   ─────────    ─────────  ───"
expect_row 18 "                 ↑ Memories  45 to 89   ↓ Memories 00 to 44"
expect_row 19 "                    Alt S  Save All Memories to Disk"
expect_row 20 "                    Alt X Exit to Main Menu"
tty_capture memory_split_page

tty_keys Up
tty_wait "45  10.136.00  USB"
expect_row 21 "                 ↑ Memories 00 to 44    ↓ Split Memories"
before=$(tty_view)

# Alt S: the file, and the page exactly as it was.
tty_keys M-s
file="$tty_dir/RXM440.MEM"
tty_wait_file "$file"
sleep 0.5
[ "$(tty_view)" = "$before" ] || fail "the page changed on Alt S"
[ "$(wc -l < "$file")" = 110 ] || fail "RXM440.MEM has $(wc -l < "$file") lines"
[ "$(grep -c $'^"[^"]*"\r$' "$file")" = 110 ] || fail "RXM440.MEM does not hold 110 quoted CR LF records"
[ "$(wc -c < "$file")" = 3080 ] || fail "RXM440.MEM has $(wc -c < "$file") bytes"
[ "$(sed -n 1p "$file")" = $'"MR0 000000375000010    ;"\r' ] || fail "record 1 is $(sed -n 1p "$file" | od -c)"
[ "$(sed -n 101p "$file")" = $'"MR1 900001422500020    ;"\r' ] || fail "record 101 is $(sed -n 101p "$file" | od -c)"
[ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the file does not end with CR LF"

tty_keys M-x
tty_wait "ALT X to Exit to Dos"
expect_row 2 "                   Kenwood TS-440S Computer Control Program"

# Alt L: 110 records sent, the final screen, a key, the menu.
tty_keys M-l
tty_wait "Memory Channel" 10
tty_wait "Memories are now loaded into the radio" 120
expect_row 15 "              Transmit Memory Channel 99    00.000.00   ───"
expect_row 18 "              Memories are now loaded into the radio"
expect_row 19 "                Press Any Key to Continue"
for row in 1 2 14 16 17 20 25; do expect_row $row ""; done
tty_capture memory_load_final
tty_keys Space
tty_wait "ALT X to Exit to Dos"
expect_row 2 "                   Kenwood TS-440S Computer Control Program"
tty_keys M-x
tty_expect_end 0
echo "memory screens in tmux: ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ts440mem end to end, with the real ts440ctl in a terminal (tmux) against the
# simulated radio: read out and save (Alt M, Alt S); export, and import the
# export back to the same bytes; edit the CSV with a script and import it;
# diff the import against the saved read-out: the edit, channel by channel;
# load it into the radio (Alt L); read out again: the pages show the edit,
# and the new save is the imported file byte for byte.
set -euo pipefail
program=$1
ts440mem=$2
. "$(dirname "$0")/../tty/lib.sh"

header="CH  Frequency  Mode       CH  Frequency  Mode       CH  Frequency  Mode"
file="$tty_dir/RXM440.MEM"

read_out_and_save() {
    rm -f "$file"
    tty_keys M-m
    tty_wait "$header" 90
    tty_keys M-s
    tty_wait_file "$file"
}

tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks"
tty_to_menu
read_out_and_save
tty_keys M-x
tty_wait "ALT X to Exit to Dos"

cd "$tty_dir"
"$ts440mem" export > channels.csv 2> export.err || fail "export failed: $(cat export.err)"
[ ! -s export.err ] || fail "export of a saved read-out wrote notes: $(cat export.err)"
"$ts440mem" import channels.csv -o back.MEM || fail "import of the export failed"
cmp -s RXM440.MEM back.MEM || fail "export then import changed the file: $(cmp RXM440.MEM back.MEM)"

# The edit: channel 00 deleted, channel 03 moved to 14.250 MHz CW, channel 13
# added, channel 99 made a split channel.
awk -F, 'BEGIN { OFS = "," }
    NR == 1 { print; next }
    $1 == 0 { next }
    $1 == 3 { $3 = "14.250000"; $13 = "CW" }
    { print }
    END {
        printf "13,New,7.030000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,LSB,0.01,,,,,,,\r\n"
        printf "99,Fifteen,21.200000,split,21.300000,,88.5,88.5,023,NN,023,Tone->Tone,AM,0.01,,,,,,,\r\n"
    }' channels.csv > edited.csv
cp RXM440.MEM saved.MEM
"$ts440mem" import edited.csv 2> import.err || fail "import of the edit failed: $(cat import.err)"
cp RXM440.MEM imported.MEM
# Before Alt L: what the load will change in the radio the read-out saw.
"$ts440mem" diff saved.MEM imported.MEM > diff.out 2> diff.err || fail "diff failed: $(cat diff.err)"
changes=$(cut -c1-11 diff.out | tr '\n' '|')
[ "$changes" = "00  cleared|03  changed|13  new    |99  new    |4 channels |" ] ||
    fail "diff of the edit said: $(cat diff.out)"

tty_keys M-l
tty_wait "Memories are now loaded into the radio" 150
tty_keys Space
tty_wait "ALT X to Exit to Dos"
read_out_and_save
expect_row 5 "00  ──────────────        01  07.040.00   CW        02  10.120.00   CW"
expect_row 6 "03  14.250.00   CW        04  18.110.00  USB        05  21.300.00  USB"
expect_row 9 "12  01.840.00  LSB        13  07.030.00  LSB        14  ──────────────"
tty_keys Up
tty_wait "Split Frequency Memory Channels"
expect_row 6 "                      90   14.195.00    14.225.00  USB"
expect_row 15 "                      99   21.200.00    21.300.00   AM"
cmp -s RXM440.MEM imported.MEM || fail "the radio gave back other records than the imported file: $(cmp RXM440.MEM imported.MEM)"

tty_keys M-x
tty_wait "ALT X to Exit to Dos"
tty_keys M-x
tty_expect_end 0
echo "ts440mem end to end: ok"

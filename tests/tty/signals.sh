#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SIGTERM and SIGHUP on every kind of screen: the program ends with 128 + the
# signal, the terminal modes are as before, nothing holds the radio's
# pseudo-terminal any more and no process of the run is left. The two
# signals go through the screens side by side, each in a tmux server of its
# own, so the real-time read-outs on the way to the memory page overlap.
set -euo pipefail
program=$1
here=$(dirname "$0")
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }

# The receive and transmit records of 110 channels, all of them empty.
write_memory_file() {
    local channel
    for channel in $(seq -w 0 99); do printf '"MR0 %s00000000000000    ;"\r\n' "$channel"; done
    for channel in $(seq 90 99); do printf '"MR1 %s00000000000000    ;"\r\n' "$channel"; done
}

# Brings the program to the screen named by $1.
go_to() {
    case $1 in
        port-question)
            tty_wait "Which Com Port  1 or 2 ?" ;;
        menu)
            tty_to_menu ;;
        live-display)
            tty_to_menu
            tty_keys M-d
            tty_wait "07.050.00" 15 ;;
        read-out)
            tty_to_menu
            tty_keys M-m
            tty_wait "Reading Memory" 10 ;;
        memory-page)
            tty_to_menu
            tty_keys M-m
            tty_wait "CH  Frequency  Mode" 60 ;;
        loading)
            write_memory_file > "$tty_dir/RXM440.MEM"
            tty_to_menu
            tty_keys M-l
            tty_wait "Memory Channel" 10 ;;
    esac
}

# One run: the screen, the signal, and what must be true afterwards.
signal_on() {
    local screen=$1 signal=$2 number controller device
    number=$(kill -l "$signal")
    tty_run "$program --simulate --lock-dir $tty_locks"
    go_to "$screen"
    controller=$(tty_pid_of ts440ctl) || fail "$screen: ts440ctl is not running"
    device=$(tty_radio_device)
    # The live display, the read-out and the loading hold the port; the other
    # screens do not.
    local holders expected
    holders=$(tty_holders "$device" | tr '\n' ' ')
    case $screen in
        live-display | read-out | loading) expected=$(printf '%s\n' "$controller" "$(tty_pid_of ts440sim)" | sort -u | tr '\n' ' ') ;;
        *) expected="$(tty_pid_of ts440sim) " ;;
    esac
    [ "$holders" = "$expected" ] || fail "$screen: $device is held by $holders, expected $expected"
    kill -s "$signal" "$controller"
    tty_expect_end $((128 + number))
    ! tty_screen | grep -qF -e "ALT X to Exit" -e "Alt X" -e "Memory Channel" -e "Com Port" ||
        fail "$screen, SIG$signal: the program's screen is still shown"
    # The freed pseudo-terminal's number may go to somebody else's new one at
    # once, so only a holder of this run would count.
    local left
    left=$(comm -12 <(tty_holders "$device") <(tty_pids | sort -u) | tr '\n' ' ')
    [ -z "$left" ] || fail "$screen, SIG$signal: $device is still held by $left"
    tty_keys clear Enter
    echo "SIG$signal on the $screen: ok"
}

# Every screen with one signal, in a subshell with its own terminal, radio
# and marker (lib.sh sets them up as it is read).
signal_on_every_screen() (
    . "$here/lib.sh"
    tty_start_shell 80 25
    for screen in port-question menu live-display read-out memory-page loading; do
        signal_on "$screen" "$1"
    done
)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for signal in TERM HUP; do
    signal_on_every_screen "$signal" > "$logs/$signal" 2>&1 &
    pids+=($!)
done
failed=0
for index in "${!pids[@]}"; do
    wait "${pids[$index]}" || failed=1
done
cat "$logs"/TERM "$logs"/HUP
[ "$failed" = 0 ] || { echo "FAILED: a signal run failed (see above)" >&2; exit 1; }
echo "signals in tmux: ok"

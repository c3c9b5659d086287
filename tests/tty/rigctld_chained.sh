#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Hamlib's own rigctld chained in front of the control port (model 2, as
# stations do to put a logger and WSJT-X behind one daemon), the live
# display running: rigctl calls through it read and set the radio right, and
# the radio's VFO selection never changes (no FN command reaches it; the
# simulated radio stays on VFO A all along).
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need rigctl rigctld python3

# Two loopback ports nobody listens on now, from the kernel.
port=$(tty_free_port)
chained_port=$(tty_free_port)
while [ "$chained_port" = "$port" ]; do chained_port=$(tty_free_port); done

# The simulated radio, started here to keep its state in a file.
chained_pid=
watcher_pid=
trap 'for pid in $watcher_pid $chained_pid; do kill "$pid" 2>/dev/null || true; done; tty_cleanup' EXIT
tty_start_radio --dump "$tty_dir/radio.state"

rig() { timeout 30 rigctl -m 2 -r "127.0.0.1:$chained_port" "$@" 2>&1; }
expect_rig() {
    local expected=$1 actual
    shift
    actual=$(rig "$@") || fail "rigctl $* failed: $actual"
    [ "$actual" = "$expected" ] || fail "rigctl $* gave '$actual', expected '$expected'"
}

tty_start_shell 80 25
tty_run "$program --com1 $device --rigctld=127.0.0.1:$port --trace $tty_dir/trace --lock-dir $tty_dir"
tty_to_menu
tty_keys M-d
tty_wait "07.050.00 │  USB" 15

# Every state the radio passes through, as the simulator writes it.
(
    while :; do
        grep -s '^function ' "$tty_dir/radio.state" || true
        sleep 0.02
    done
) > "$tty_dir/functions" &
watcher_pid=$!

rigctld -m 2 -r "127.0.0.1:$port" -t "$chained_port" -T 127.0.0.1 > "$tty_dir/rigctld.out" 2>&1 &
chained_pid=$!
waited=0
until $python -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)' \
    "$chained_port" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    ((waited < 100)) || fail "rigctld did not listen on $chained_port: $(cat "$tty_dir/rigctld.out")"
done

# Each call a new client of the chained daemon.
for round in 1 2 3; do
    expect_rig 7050000 f
done
expect_rig $'USB\n2400' m
expect_rig VFOA v
expect_rig "" F 7074000
expect_rig 7074000 f
expect_rig "" M LSB 0
expect_rig $'7074000\nLSB\n2400' f m
tty_wait "07.074.00 │  LSB" 10
expect_row 14 "   ║    A    │  00  │  07.074.00  │  14.195.00  │  03.750.00  LSB       ║"

kill "$chained_pid"
wait "$chained_pid" 2>/dev/null || true
chained_pid=
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
watcher_pid=
tty_keys M-x
tty_wait "ALT X to Exit to Dos" 10
tty_keys M-x
tty_expect_end 0

# The VFO selection was never touched.
! grep -m 5 'sent "FN' "$tty_dir/trace" || fail "the radio was told to switch VFOs"
[ "$(sort -u "$tty_dir/functions")" = "function 0" ] ||
    fail "the radio's VFO selection changed: $(sort -u "$tty_dir/functions" | tr '\n' ' ')"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The flrig port in a terminal, alone (no --rigctld): Hamlib's rigctl -m 4
# (the FLRig backend) sets and reads back frequency and mode at the main
# menu and while the live display runs, which shows the changes; an
# XML-RPC client that keys the radio and is killed leaves it receiving.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need rigctl python3

port=$(tty_free_port)
rig() { timeout 30 rigctl -m 4 -r "127.0.0.1:$port" "$@" 2>&1; }
expect_rig() {
    local expected=$1 actual
    shift
    actual=$(rig "$@") || fail "rigctl -m 4 $* failed: $actual"
    [ "$actual" = "$expected" ] || fail "rigctl -m 4 $* gave '$actual', expected '$expected'"
}

tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks --flrig=127.0.0.1:$port"
tty_to_menu

expect_rig "" F 14074000 M USB 0
expect_rig $'14074000\nUSB\n2400' f m

tty_keys M-d
tty_wait "14.074.00" 15
expect_rig "" F 7074000 M LSB 0
tty_wait "07.074.00 │  LSB" 10
# fldigi's keying: rig.set_ptt over a kept connection, then the client is killed.
$python -c '
import sys, time, xmlrpc.client
rig = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
rig.rig.set_ptt(1)
print(rig.rig.get_ptt(), flush=True)
time.sleep(120)
' "$port" > "$tty_dir/keyer.out" &
keyer_pid=$!
tty_wait_file "$tty_dir/keyer.out" 20
[ "$(cat "$tty_dir/keyer.out")" = "1" ] || fail "the keyer read PTT '$(cat "$tty_dir/keyer.out")'"
tty_wait "Transmitting" 10
kill -9 "$keyer_pid"
wait "$keyer_pid" 2>/dev/null || true
tty_wait "Receiving" 10
expect_rig 0 t
tty_capture flrig_live_display
tty_keys M-x
tty_wait "ALT X to Exit to Dos" 10
tty_keys M-x
tty_expect_end 0

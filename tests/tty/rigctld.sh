#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The control port in a terminal: Hamlib's own rigctl (model 2, NET rigctl)
# sets and reads back frequency, mode, VFO, split and PTT through
# ts440ctl --rigctld against the simulated radio, at the main menu, while
# the live display runs (and shows the changes) and during a memory
# read-out; a client that keys the radio and is killed leaves it receiving.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need rigctl python3

# A loopback port nobody listens on now.
port=$(tty_free_port)
rig() { timeout 30 rigctl -m 2 -r "127.0.0.1:$port" "$@" 2>&1; }
expect_rig() {
    local expected=$1 actual
    shift
    actual=$(rig "$@") || fail "rigctl $* failed: $actual"
    [ "$actual" = "$expected" ] || fail "rigctl $* gave '$actual', expected '$expected'"
}
# A client that keys the transmitter and stays connected until killed.
keyer() {
    $python -c '
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"T 1\n")
answer = b""
while not answer.endswith(b"\n"):
    answer += s.recv(100)
print(answer.decode().strip(), flush=True)
time.sleep(120)
' "$port" > "$tty_dir/keyer.out" &
    keyer_pid=$!
    tty_wait_file "$tty_dir/keyer.out" 20
    [ "$(cat "$tty_dir/keyer.out")" = "RPRT 0" ] || fail "the keyer got '$(cat "$tty_dir/keyer.out")'"
}

tty_start_shell 80 25
tty_run "$program --simulate --lock-dir $tty_locks --rigctld=127.0.0.1:$port"
tty_to_menu

# At the menu. Frequencies read back are the radio's own, in 10 Hz steps.
# The port answers \chk_vfo with 0, as Hamlib's rigctld does, so rigctl
# takes the plain forms an operator types (F 14074005).
# Each read is a rigctl of its own: rigctl answers reads of what it has just
# set from its own cache.
expect_rig "" F 14074005 M CW 0
expect_rig $'14074010\nCW\n500' f m
expect_rig "" V VFOB
expect_rig $'VFOB\n14195000' v f
expect_rig "" V VFOA S 1 VFOB I 21074000
expect_rig $'14074010\n1\nVFOB' f s
# Hamlib's library asks a plain-mode daemon "f" for VFO B's frequency (it
# sends no VFO), as it does Hamlib's own rigctld: "i" on the socket reads it.
split_frequency=$($python -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"i\n")
got = b""
while not got.endswith(b"\n"):
    got += s.recv(1000)
print(got.decode(), end="")
' "$port")
[ "$split_frequency" = 21074000 ] || fail "i read '$split_frequency'"
# A rigctl that keys and ends takes its keying with it.
expect_rig "" S 0 VFOA T 1
expect_rig $'0\nVFOA\n0' s t
# Out of range, not a mode, not a VFO: refused, and nothing reaches the radio.
rig F 31000000 | grep -q "Invalid parameter" || fail "an out-of-range frequency was not refused"
# Lines rigctl would not send, straight onto the socket: each gets its answer.
answers=$($python -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"M XYZ 0\nV VFOC\nzz\nF 99999999999999999999999\n;f\n")
got = b""
while got.count(b"\n") < 5:
    got += s.recv(1000)
print(got.decode(), end="")
' "$port")
[ "$answers" = $'RPRT -1\nRPRT -1\nRPRT -4\nRPRT -1\nget_freq:;Frequency: 14074010;RPRT 0' ] ||
    fail "raw lines were answered '$answers'"
expect_rig $'14074010\nCW\n500' f m

# In the live display: the screen shows what the client set.
tty_keys M-d
tty_wait "14.074.01" 15
expect_rig "" F 7074000 M LSB 0
expect_rig $'7074000\nLSB\n2400' f m
tty_wait "07.074.00 │  LSB" 10
expect_rig "" S 1 VFOB
expect_rig $'1\nVFOB' s
tty_wait "Split" 10
expect_rig "" V VFOB
expect_rig $'VFOB\n21074000' v f
tty_wait "    B    │" 10
expect_rig "" V VFOA
expect_rig $'VFOA\n7074000' v f
keyer
tty_wait "Transmitting" 10
expect_rig 1 t
# Killed without a word: the radio goes back on receive at the next slot.
kill -9 "$keyer_pid"
wait "$keyer_pid" 2>/dev/null || true
tty_wait "Receiving" 10
expect_rig 0 t
expect_rig "" S 0 VFOA
expect_rig $'0\nVFOA' s
tty_capture rigctld_live_display
tty_keys M-x
tty_wait "ALT X to Exit to Dos" 10

# During a memory read-out: the client's exchanges run between channels and
# the read-out still shows the radio's channels.
tty_keys M-m
tty_wait "Reading Memory" 10
expect_rig $'7074000\nLSB\n2400' f m
expect_rig "" F 14230000 M USB 0
expect_rig $'14230000\nUSB\n2400' f m
tty_wait "CH  Frequency  Mode" 60
expect_row 5 "00  03.750.00  LSB        01  07.040.00   CW        02  10.120.00   CW"
expect_row 8 "09  14.080.00  FSK        10  05.000.00   AM        11  09.650.00   AM"
tty_keys M-x
tty_wait "ALT X to Exit to Dos" 10

# Keyed when the program ends: Alt X still puts the radio on receive (the
# radio's state is gone with the simulator, so the wire is not seen here;
# the unit tests pin that down).
tty_keys M-x
tty_expect_end 0

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A receiver through the control port: with a simulated R-5000, Hamlib's own
# rigctl (model 2) is refused every transmit request (T, S) with an error,
# reads PTT and split as 0, finds no transmit range in \dump_state, and the
# radio's end of the line never sees TX;. Reads and tuning work as with the
# transceiver.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need rigctl python3
port=$(tty_free_port)

tty_start_radio --model 5 --received "$tty_dir/received"

rig() { timeout 30 rigctl -m 2 -r "127.0.0.1:$port" "$@" 2>&1; }

tty_start_shell 80 25
tty_run "$program --com1 $device --rigctld=127.0.0.1:$port --lock-dir $tty_dir"
tty_wait "Which Com Port  1 or 2 ?" 10
tty_keys 1 Enter
tty_wait "R-5000" 10
tty_keys Space
tty_wait "ALT X to Exit to Dos" 10

# Transmit requests: an error each (rigctl prints it; its exit status does
# not tell), nothing sent.
for request in "T 1" "S 1 VFOB"; do
    # shellcheck disable=SC2086
    answer=$(rig $request || true)
    echo "$answer" | grep -q "Feature not available" || fail "rigctl $request gave '$answer'"
done
# Reads answer what a receiver has; tuning works.
[ "$(rig t)" = 0 ] || fail "t read '$(rig t)'"
[ "$(rig s)" = $'0\nVFOA' ] || fail "s read '$(rig s)'"
rig F 7074000 >/dev/null || fail "F was refused"
[ "$(rig f)" = 7074000 ] || fail "f read '$(rig f)'"
# The state block lists the receive range only (no line with a power range).
state=$($python -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"\\dump_state\n")
got = b""
while not got.endswith(b"done\n"):
    got += s.recv(4096)
print(got.decode(), end="")
' "$port")
echo "$state" | grep -q " 5000 100000 " && fail "\\dump_state lists a transmit range: $state"
echo "$state" | grep -q "^ptt_type=0x0$" || fail "\\dump_state offers PTT: $state"
grep -q "TX;" "$tty_dir/received" && fail "the radio received TX;: $(cat "$tty_dir/received")"
grep -q "FA00007074000;" "$tty_dir/received" || fail "the tuning did not reach the radio"

tty_keys M-x
tty_expect_end 0

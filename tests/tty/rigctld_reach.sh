#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The control port's reach in a terminal: ts440ctl --rigctld --allow
# 127.0.0.2/32 --read-only 127.0.0.3 at the main menu, with clients bound to
# loopback source addresses (127.0.0.0/8 has many): an outsider from
# 127.0.0.4 is closed unanswered, the read-only client reads but its T 1 is
# refused and no TX; goes out, the allowed one keys and unkeys. The trace
# says where the port listens, for whom, and the refusal.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need python3
simulator="$(dirname "$program")/ts440sim"

# A loopback port nobody listens on now.
port=$(tty_free_port)
# client SOURCE LINE...: sends each line from SOURCE and prints the answers
# joined by "|", "<closed>" where the port closed the connection.
client() {
    $python - "$port" "$@" <<'EOF'
import socket, sys
port, source, lines = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
s = socket.socket()
s.settimeout(10)
s.bind((source, 0))
s.connect(("127.0.0.1", port))
out = []
try:
    for line in lines:
        s.sendall(line.encode() + b"\n")
        got = b""
        while not got.endswith(b"\n"):
            chunk = s.recv(1000)
            if not chunk:
                raise ConnectionResetError
            got += chunk
        out.append(got.decode().strip())
except (ConnectionResetError, BrokenPipeError):
    out.append("<closed>")
except socket.timeout:
    out.append("<no answer>")
print("|".join(out))
EOF
}
expect_client() {
    local expected=$1 actual
    shift
    actual=$(client "$@") || fail "client $* failed: $actual"
    [ "$actual" = "$expected" ] || fail "client $* got '$actual', expected '$expected'"
}

tty_start_shell 80 25
tty_keys "$tty_marker $simulator --no-pacing --path-file radio.path & " Enter
tty_wait_file "$tty_dir/radio.path"
device=$(cat "$tty_dir/radio.path")
tty_keys "clear" Enter
tty_run "$program --com1 $device --lock-dir $tty_dir --trace radio.trace --rigctld=127.0.0.1:$port --allow 127.0.0.2/32 --read-only 127.0.0.3"
tty_to_menu

expect_client "<closed>" 127.0.0.4 f
expect_client "<closed>" 127.0.0.4 "T 1"
expect_client "7050000|RPRT -19|RPRT -19|0" 127.0.0.3 f "T 1" "F 14074000" t
expect_client "RPRT 0|1|RPRT 0|0" 127.0.0.2 "T 1" t "T 0" t
# This machine's own address is always served.
expect_client "7050000" 127.0.0.1 f

tty_keys M-x
tty_wait_file "$tty_dir/status"
kill "$(tty_pid_of ts440sim)"
tty_expect_end 0
trace="$tty_dir/radio.trace"
grep -qF "control port: listening at 127.0.0.1:$port; may transmit: 127.0.0.1, ::1, 127.0.0.2; read only: 127.0.0.3; every other client refused" "$trace" ||
    fail "the trace does not say the reach: $(grep 'control port' "$trace")"
[ "$(grep -c 'refused a client from 127.0.0.4' "$trace")" = 1 ] ||
    fail "the outsider's refusal is not said once: $(grep 'refused a client' "$trace")"
# One TX; only, the allowed client's, and its RX;.
[ "$(grep -o 'sent "TX;' "$trace" | wc -l)" = 1 ] || fail "TX; went out other than once: $(grep 'TX;' "$trace")"
grep -q 'sent "RX;' "$trace" || fail "no RX; went out"
! grep -q 'sent "FA00014074000;' "$trace" || fail "the read-only client's frequency went out"
echo "control port reach in tmux: ok"

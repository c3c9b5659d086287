#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The control port with a radio whose replies come late: ts440sim --late 300
# behind --link-delay 400, the live display running, and a client sending the
# burst WSJT-X sends when it tunes (frequency and mode set, each read back,
# twice). Every answer is the radio's own, the screen follows the radio to
# 14.074.00 LSB, reads afterwards stay right, and the trace shows no exchange
# taking the reply to another command (a late one is dropped, traced "drop").
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need rigctl python3
client="$python $(dirname "$0")/rigctld_client.py"

# A loopback port nobody listens on now, from the kernel.
port=$(tty_free_port)

# The simulated radio, started here to take its options.
tty_start_radio --late 300 --dump "$tty_dir/radio.state"

# Each request's answer is checked as it comes: "want REQUEST ANSWER ...".
want() {
    local requests=() expected=() answers n
    while (($#)); do
        requests+=("$1")
        expected+=("$2")
        shift 2
    done
    answers=$($client ask "$port" "${requests[@]}") || fail "the client failed: $answers"
    mapfile -t answers <<< "$answers"
    for n in "${!requests[@]}"; do
        [ "${answers[$n]:-}" = "${expected[$n]}" ] ||
            fail "'${requests[$n]}' was answered '${answers[$n]:-}', expected '${expected[$n]}' (all: ${answers[*]})"
    done
}

tty_start_shell 80 25
tty_run "$program --com1 $device --link-delay 400 --rigctld=127.0.0.1:$port --trace $tty_dir/trace --lock-dir $tty_dir"
tty_to_menu 20
tty_keys M-d
tty_wait "07.050.00 │  USB" 20

# The burst, each request sent once the one before is answered.
want "F 7074000" "RPRT 0" f 7074000 "M USB 0" "RPRT 0" m "USB|2400" \
    "F 14074000" "RPRT 0" f 14074000 "M LSB 0" "RPRT 0" m "LSB|2400"
tty_wait "14.074.00 │  LSB" 20
grep -qx "vfoA 00014074000" "$tty_dir/radio.state" || fail "the radio holds $(grep vfoA "$tty_dir/radio.state")"

# Later reads, over several cycles of the live display, each a client of its own.
for round in 1 2 3; do
    want f 14074000 m "LSB|2400" v VFOA
    sleep 1
done
expect_row 9 "   ║  14.074.00 │  LSB   │ + 0.00  │       │     Receiving              ║"
expect_row 14 "   ║    A    │  00  │  14.074.00  │  14.195.00  │  03.750.00  LSB       ║"
tty_keys M-x
tty_wait "ALT X to Exit to Dos" 20
tty_keys M-x
tty_expect_end 0 20

# No exchange took another command's reply. Each command sent owns the
# pieces received after it up to the next one (drops left out): they answer
# its own letters (a write has none), and begin no sooner than the radio's
# 300 ms lateness allows, since anything earlier was left from before.
$python - "$tty_dir/trace" <<'EOF' || fail "the trace shows replies taken by the wrong exchange"
import re, sys
wrong = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    for part in re.split(r' (?=[0-9.]+ sent ")', " " + line.strip())[1:]:
        sent = re.match(r'([0-9.]+) sent "([^"]*)"', part)
        at, command = float(sent.group(1)), sent.group(2).replace("\\r", "")
        pieces = re.findall(r' ([0-9.]+) recv "([^"]*)"', part)
        reply = "".join(text for _, text in pieces)
        if reply and (not reply.startswith(command[:2]) or float(pieces[0][0]) < at + 300):
            print("wrong reply:", part.strip()[:100], file=sys.stderr)
            wrong += 1
sys.exit(1 if wrong else 0)
EOF

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ts440ctl --check against ts440sim on a pseudo-terminal: one run for each
# verdict the simulated radio can give (a pty has no modem lines and counts
# no framing errors; those verdicts are covered through the scripted port).
# Each case: the simulator's faults, the check's options, the exit status and
# a text its report must hold.
set -euo pipefail
program=$1
simulator=$2

work=$(mktemp -d)
pid=
stop_simulator() {
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    pid=
}
trap 'stop_simulator; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

start_simulator() {
    rm -f "$work/path"
    "$simulator" --no-pacing --path-file "$work/path" "$@" > /dev/null 2> "$work/sim.err" &
    pid=$!
    for _ in $(seq 100); do
        [ -s "$work/path" ] && break
        sleep 0.05
    done
    [ -s "$work/path" ] || fail "ts440sim $* printed no path: $(cat "$work/sim.err")"
    device=$(head -n 1 "$work/path")
}

# The report with its wrapped lines joined again.
joined() { sed -e ':a' -e 'N' -e '$!ba' -e 's/\n           / /g' "$1"; }

# check NAME "SIMULATOR OPTIONS" "CHECK OPTIONS" STATUS TEXT
check() {
    local name=$1 faults=$2 options=$3 status=$4 text=$5 got=0
    # shellcheck disable=SC2086
    start_simulator $faults
    # shellcheck disable=SC2086
    timeout 60 "$program" --check --com1 "$device" $options > "$work/out" 2> "$work/err" || got=$?
    stop_simulator
    local report
    report=$(joined "$work/out")
    [ "$got" = "$status" ] || fail "$name: exit status $got, not $status: $report $(cat "$work/err")"
    grep -qF -- "$text" <<< "$report" || fail "$name: no \"$text\" in: $report"
    [ "$(grep -c '^Verdict:' "$work/out")" = 1 ] || fail "$name: not one verdict: $report"
    # Whatever the radio sent, nothing but printing text and line ends reaches the terminal.
    if LC_ALL=C grep -q '[^[:print:]]' "$work/out"; then fail "$name: control bytes in the report"; fi
    echo "ok: $name"
}

check identified "" "" 0 "Verdict:   the radio answered: a Kenwood TS-440S."
check r5000 "--model 5" "" 0 "a Kenwood R-5000."
check unknown_identity "--model 9" "" 1 'an identity this program does not know: "ID009;"'
check silent "--silent" "" 1 "nothing came back at all"
check garbage "--garbage" "" 1 "bytes came back that are not a reply:"
check hostile_bytes "--escapes" "" 1 "bytes came back that are not a reply: "
check flood "--flood 600" "" 1 "Received:  more than 512 bytes at once"
check slow_link_waited_for "--late 300" "--link-delay 400" 0 "a Kenwood TS-440S."
check extra_bytes "--flood 40" "" 0 "But 40 more bytes came after its reply: \"$(printf '#%.0s' $(seq 40))\""
check cut_reply "--cut 3" "" 1 "a reply started right but stopped short: \"ID0\" and nothing more within 2 s"
check noise_first "--noise 3" "" 1 "the radio answered (a Kenwood TS-440S), but noise came before its reply: FF FF FF, then \"ID004;\""
check no_handshake "" "--handshake none" 0 "Handshake: none (no modem line waited for)"

# A late reply: the check names the link delay that catches it, and with that
# delay the same radio passes.
check late_reply "--late 300" "" 1 "a Kenwood TS-440S answered, but its reply ended only after "
delay=$(joined "$work/out" | sed -n 's/.*use --link-delay \([0-9]*\)\.$/\1/p')
[ -n "$delay" ] || fail "late_reply: no link delay suggested: $(cat "$work/out")"
[ "$delay" -ge 400 ] && [ $((delay % 100)) = 0 ] || fail "late_reply: --link-delay $delay for a reply after 320 ms"
check late_reply_with_the_delay_suggested "--late 300" "--link-delay $delay" 0 "a Kenwood TS-440S."
check pseudo_terminal_lines "" "" 0 "Lines:     none on this device (a pseudo-terminal): counted as up"

# No device at all: at once, and nothing is sent.
got=0
"$program" --check --com1 "$work/no-such-tty" > "$work/out" 2>&1 || got=$?
[ "$got" = 1 ] || fail "missing device: exit status $got"
joined "$work/out" | grep -qF "cannot open COM1 ($work/no-such-tty): No such file or directory" ||
    fail "missing device: $(cat "$work/out")"
grep -q '^Sent:' "$work/out" && fail "missing device: a query was reported sent"
echo "ok: missing_device"

# A port another program holds through its lock file: refused before it is
# opened, naming the holder; a lock folder that is not there: the check goes
# on without a lock and says so on stderr.
mkdir "$work/locks"
start_simulator
sleep 60 &
holder=$!
lock_name=${device#/dev/}
printf '%10d\n' "$holder" > "$work/locks/LCK..${lock_name//\//_}"
got=0
"$program" --check --com1 "$device" --lock-dir "$work/locks" > "$work/out" 2>&1 || got=$?
kill "$holder"; wait "$holder" 2>/dev/null || true
[ "$got" = 1 ] && joined "$work/out" | grep -qF "it is in use by another program (process $holder," ||
    fail "locked port: $(cat "$work/out")"
got=0
"$program" --check --com1 "$device" --lock-dir "$work/no-locks" > "$work/out" 2> "$work/err" || got=$?
stop_simulator
[ "$got" = 0 ] && grep -qF "no lock file taken" "$work/err" || fail "no lock folder: $(cat "$work/out" "$work/err")"
echo "ok: lock_files"

# A device name with an escape sequence in it is shown, not sent to the
# terminal: in the report and on stderr.
got=0
"$program" --check --com1 "$work/"$'\e[2J' > "$work/out" 2>&1 || got=$?
[ "$got" = 1 ] && grep -qF "$work/\x1B[2J" "$work/out" || fail "escape in a path: $(cat -v "$work/out")"
if LC_ALL=C grep -q $'\e' "$work/out"; then fail "escape in a path: a raw ESC in the report"; fi
got=0
"$program" $'--x\e[2J' > /dev/null 2> "$work/err" || got=$?
[ "$got" = 2 ] && grep -qF 'unknown option: --x\x1B[2J' "$work/err" || fail "escape in an option: $(cat -v "$work/err")"
echo "ok: escapes_in_names"

# Port 2, and the simulated radio the program starts itself.
start_simulator
got=0
"$program" --check --com2 "$device" > "$work/out" 2>&1 || got=$?
stop_simulator
[ "$got" = 0 ] && grep -qF "Port:      COM2 ($device)" "$work/out" || fail "port 2: $(cat "$work/out")"
echo "ok: port_2"
got=0
timeout 60 "$program" --check --simulate > "$work/out" 2>&1 || got=$?
[ "$got" = 0 ] || fail "--simulate: exit status $got: $(cat "$work/out")"
echo "ok: simulate"

# A signal ends a check that is still waiting for a reply, at once.
start_simulator --silent
"$program" --check --com1 "$device" --link-delay 20000 > "$work/out" 2>&1 &
checker=$!
sleep 0.5
started=$(date +%s%N)
kill -TERM "$checker"
got=0
wait "$checker" || got=$?
ended=$(date +%s%N)
stop_simulator
[ "$got" = 143 ] || fail "SIGTERM: exit status $got: $(cat "$work/out")"
[ $(( (ended - started) / 1000000 )) -lt 10000 ] || fail "SIGTERM: the check went on waiting for the 20 s delay"
grep -q '^Verdict:' "$work/out" && fail "SIGTERM: a verdict after the signal"
echo "ok: signal"

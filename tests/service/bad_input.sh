#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ts440ctl --serve given what it cannot run with: a clear answer on stderr,
# its exit status, and nothing changed: no lock file taken, no port left
# listening, a service already running undisturbed.
set -euo pipefail
program=$1
simulator=$2

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log:"; cat "$log"; } >&2; done
    exit 1
}
mkdir "$work/locks"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# A simulated radio on a pty; its path in $device.
start_radio() {
    rm -f "$work/path"
    "$simulator" --no-pacing --path-file "$work/path" > /dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/path" ] && break; sleep 0.05; done
    [ -s "$work/path" ] || fail "ts440sim printed no path"
    device=$(head -n 1 "$work/path")
}

# One request on a fresh connection: its first answer line.
ask() {
    local port=$1 request=$2 answer
    exec 3<> "/dev/tcp/127.0.0.1/$port" || return 1
    printf '%s\n' "$request" >&3
    IFS= read -r -t 5 answer <&3 || answer=
    exec 3<&-
    printf '%s\n' "$answer"
}

listening() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# case NAME STATUS TEXT -- ARGUMENTS...
refused() {
    local name=$1 status=$2 text=$3 got=0
    shift 4
    "$program" "$@" > "$work/out" 2> "$work/err" < /dev/null || got=$?
    [ "$got" = "$status" ] || fail "$name: exit status $got, not $status: $(cat "$work/err")"
    grep -qF -- "$text" "$work/err" || fail "$name: no \"$text\" in: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$name: wrote to stdout: $(cat "$work/out")"
    [ -z "$(ls -A "$work/locks")" ] || fail "$name: left a lock file: $(ls "$work/locks")"
    if LC_ALL=C grep -q '[^[:print:]]' "$work/err"; then fail "$name: control bytes on stderr"; fi
    echo "ok: $name"
}

spare=$(free_port)
locks=(--lock-dir "$work/locks")
# The usage errors: status 2, before anything is opened.
refused screen_only_option 2 "--port answers the screens' port question; --serve uses the port" \
    -- --serve --simulate --port 1 "${locks[@]}"
refused both_ports 2 "--serve uses one port: give --com1 DEVICE, --com2 DEVICE or --simulate, only one" \
    -- --serve --com1 /dev/null --com2 /dev/null "${locks[@]}"
refused port_and_simulate 2 "--serve uses one port" -- --serve --simulate --com2 /dev/null "${locks[@]}"
refused no_port 2 "--serve needs its port: give --com1 DEVICE, --com2 DEVICE or --simulate" -- --serve "${locks[@]}"
refused with_check 2 "--serve and --check each run alone" -- --serve --check --com1 /dev/null "${locks[@]}"
refused bad_port_answer 2 "--port takes 1 or 2" -- --port 3
refused port_with_check 2 "--port answers the screens' port question; --check uses" -- --check --port 2
listening "$spare" && fail "a refused start left port $spare listening"

# A missing device is a link not yet found: the control port listens and
# answers RPRT -5 until the device comes, then the radio is served.
"$program" --serve --com1 "$work/later-tty" --rigctld="127.0.0.1:$spare" "${locks[@]}" 2> "$work/waiting.log" &
waiting=$!
pids+=("$waiting")
for _ in $(seq 100); do grep -q "waiting for the device:" "$work/waiting.log" && break; sleep 0.05; done
grep -qF "waiting for the device: Device unavailable: cannot open COM1 ($work/later-tty): No such file or directory" \
    "$work/waiting.log" || fail "missing_device: $(cat "$work/waiting.log")"
[ "$(ask "$spare" f)" = "RPRT -5" ] || fail "missing_device: no RPRT -5 while the device is missing"
start_radio
ln -s "$device" "$work/later-tty"
for _ in $(seq 200); do grep -q "link back:" "$work/waiting.log" && break; sleep 0.05; done
grep -q "link back: a Kenwood TS-440S on COM1" "$work/waiting.log" || fail "missing_device: $(cat "$work/waiting.log")"
[ "$(ask "$spare" f)" = 7050000 ] || fail "missing_device: the radio that came is not served"
kill -TERM "$waiting"
wait "$waiting" || fail "missing_device: the service did not stop cleanly"
[ -z "$(ls -A "$work/locks")" ] || fail "missing_device: left a lock file: $(ls "$work/locks")"
echo "ok: missing_device"

# A running service, then a second one on the same device: refused, the
# lock naming the first; the first serves on.
start_radio
first_port=$(free_port)
"$program" --serve --com1 "$device" --rigctld="127.0.0.1:$first_port" "${locks[@]}" --trace "$work/trace" \
    2> "$work/first.log" &
first=$!
pids+=("$first")
for _ in $(seq 100); do grep -q "identified:" "$work/first.log" && break; sleep 0.05; done
grep -q "identified: a Kenwood TS-440S on COM1" "$work/first.log" || fail "the first service did not identify"
before=$(ls "$work/locks")
traced=$(cat "$work/trace")
got=0
"$program" --serve --com2 "$device" --rigctld="127.0.0.1:$spare" "${locks[@]}" --trace "$work/trace" \
    > /dev/null 2> "$work/err" || got=$?
[ "$got" = 1 ] || fail "second_service: exit status $got: $(cat "$work/err")"
grep -qF "cannot open COM2 ($device): it is in use by another program" "$work/err" ||
    fail "second_service: $(cat "$work/err")"
grep -qF "$first" "$work/err" || fail "second_service: the holder (process $first) is not named: $(cat "$work/err")"
[ "$(ls "$work/locks")" = "$before" ] || fail "second_service: the lock files changed"
listening "$spare" && fail "second_service: port $spare left listening"
[ "$(ask "$first_port" f)" = 7050000 ] || fail "second_service: the first service no longer answers"
# The refused start left the first one's trace as it was, and the first
# goes on writing it from where it was, with no hole.
now=$(cat "$work/trace")
[ "${now:0:${#traced}}" = "$traced" ] || fail "second_service: the first service's trace was changed"
[ "$(grep -c '^# ts440ctl trace: ' "$work/trace")" = 1 ] || fail "second_service: a second header in the trace"
[ "$(tr -d '\000' < "$work/trace" | wc -c)" = "$(wc -c < "$work/trace")" ] || fail "second_service: NUL bytes in the trace"
got=0
"$program" --check --com2 "$device" "${locks[@]}" --trace "$work/trace" > /dev/null 2>&1 || got=$?
[ "$got" = 1 ] || fail "second_check: exit status $got"
now=$(cat "$work/trace")
[ "${now:0:${#traced}}" = "$traced" ] || fail "second_check: the first service's trace was emptied"
[ "$(grep -c '^# ts440ctl trace: ' "$work/trace")" = 1 ] || fail "second_check: the refused check wrote to the trace"
echo "ok: second_service"

# The address the first service listens at: refused before the device is
# touched; the first serves on.
start_radio
got=0
"$program" --serve --com1 "$device" --rigctld="127.0.0.1:$first_port" "${locks[@]}" > /dev/null 2> "$work/err" || got=$?
[ "$got" = 1 ] || fail "address_in_use: exit status $got: $(cat "$work/err")"
grep -qF "cannot listen at 127.0.0.1:$first_port" "$work/err" || fail "address_in_use: $(cat "$work/err")"
[ "$(ls "$work/locks")" = "$before" ] || fail "address_in_use: a lock file was taken"
grep -q "identified:\|start:" "$work/err" && fail "address_in_use: it went on to the radio: $(cat "$work/err")"
[ "$(ask "$first_port" f)" = 7050000 ] || fail "address_in_use: the first service no longer answers"
echo "ok: address_in_use"

# SIGINT ends it as SIGTERM does (the other test stops its service so).
kill -INT "$first"
got=0
wait "$first" || got=$?
[ "$got" = 0 ] || fail "the first service exited $got after SIGINT"
grep -q "stopping: SIGINT" "$work/first.log" || fail "no stopping line: $(cat "$work/first.log")"
[ -z "$(ls -A "$work/locks")" ] || fail "the first service left its lock file: $(ls "$work/locks")"
echo "ok: stopped"

#!/usr/bin/env bash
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

# A missing device: status 1, the device and the reason named.
refused missing_device 1 "cannot open COM1 ($work/no-such-tty): No such file or directory" \
    -- --serve --com1 "$work/no-such-tty" --rigctld="127.0.0.1:$spare" "${locks[@]}"
listening "$spare" && fail "missing_device: port $spare left listening"

# A running service, then a second one on the same device: refused, the
# lock naming the first; the first serves on.
start_radio
first_port=$(free_port)
"$program" --serve --com1 "$device" --rigctld="127.0.0.1:$first_port" "${locks[@]}" 2> "$work/first.log" &
first=$!
pids+=("$first")
for _ in $(seq 100); do grep -q "identified:" "$work/first.log" && break; sleep 0.05; done
grep -q "identified: a Kenwood TS-440S on COM1" "$work/first.log" || fail "the first service did not identify"
before=$(ls "$work/locks")
got=0
"$program" --serve --com2 "$device" --rigctld="127.0.0.1:$spare" "${locks[@]}" > /dev/null 2> "$work/err" || got=$?
[ "$got" = 1 ] || fail "second_service: exit status $got: $(cat "$work/err")"
grep -qF "cannot open COM2 ($device): it is in use by another program" "$work/err" ||
    fail "second_service: $(cat "$work/err")"
grep -qF "$first" "$work/err" || fail "second_service: the holder (process $first) is not named: $(cat "$work/err")"
[ "$(ls "$work/locks")" = "$before" ] || fail "second_service: the lock files changed"
listening "$spare" && fail "second_service: port $spare left listening"
[ "$(ask "$first_port" f)" = 7050000 ] || fail "second_service: the first service no longer answers"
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

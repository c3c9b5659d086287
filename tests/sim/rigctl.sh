#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Hamlib's TS-440S backend (rigctl -m 2002) against ts440sim at 4800 baud:
# it sets frequency, mode, VFO, split and PTT, then reads each back, and what
# it reads must be what it set. Each run opens the port afresh, so the second
# run also shows that the settings stayed with the radio.
# Exit status 77: rigctl is not installed.
set -euo pipefail
simulator=$1
rigctl=${RIGCTL:-rigctl}
command -v "$rigctl" >/dev/null 2>&1 || { echo "rigctl is not installed"; exit 77; }

work=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$simulator" --path-file "$work/path" --dump "$work/state" > /dev/null 2> "$work/sim.err" &
pid=$!
for _ in $(seq 100); do
    [ -s "$work/path" ] && break
    sleep 0.05
done
[ -s "$work/path" ] || fail "ts440sim printed no path: $(cat "$work/sim.err")"
device=$(head -n 1 "$work/path")

# rig ARGS...: rigctl's output lines for the commands, or a failure.
rig() {
    timeout 60 "$rigctl" -m 2002 -r "$device" -s 4800 "$@" > "$work/out" 2> "$work/err" ||
        fail "rigctl $* failed: $(cat "$work/err")"
}

# The five values rigctl read for `f m v s t`: frequency, mode, VFO, split,
# PTT. The passband and the TX VFO are Hamlib's own guesses (the radio reports
# neither), so they are left out.
readings() {
    mapfile -t got < "$work/out"
    [ "${#got[@]}" = 7 ] || fail "rigctl printed ${#got[@]} lines: ${got[*]}"
    echo "${got[0]} ${got[1]} ${got[3]} ${got[4]} ${got[6]}"
}

# check NAME FREQUENCY MODE VFO SPLIT TX-VFO PTT
check() {
    local name=$1 frequency=$2 mode=$3 vfo=$4 split=$5 txvfo=$6 ptt=$7
    local wanted="$frequency $mode $vfo $split $ptt" got again
    rig V "$vfo" F "$frequency" M "$mode" 0 S "$split" "$txvfo" T "$ptt" f m v s t
    got=$(readings)
    [ "$got" = "$wanted" ] || fail "$name: read back '$got', set '$wanted'"
    # A fresh rigctl that sets nothing reads the same from the radio.
    rig f m v s t
    again=$(readings)
    [ "$again" = "$wanted" ] || fail "$name: a second look reads '$again', set '$wanted'"
    echo "$name: $got"
}

check "VFO B, CW, split, transmitting" 21074000 CW VFOB 1 VFOA 1
grep -qx 'vfoB 00021074000' "$work/state" || fail "the radio's VFO B is not 21.074 MHz: $(head -n 6 "$work/state")"
check "VFO A, LSB, no split, receiving" 3573000 LSB VFOA 0 VFOA 0
check "VFO A, FM" 29600000 FM VFOA 0 VFOA 0
check "VFO B, AM" 5000000 AM VFOB 0 VFOA 0
echo "rigctl: ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Clients flooding the control port while the live display runs: 300
# frequency writes pipelined by one client, then 256 by each of 4 clients.
# The live display keeps polling the radio all along (its FB; and MR polls go
# out between the clients' writes), Alt X acts within a few cycles, and the
# clients' answers and a later read stay right.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
tty_need rigctl python3
client="$python $(dirname "$0")/rigctld_client.py"

# A loopback port nobody listens on now, from the kernel.
port=$(tty_free_port)
trace=$tty_dir/trace
# Alt X must act this soon (a cycle is four exchanges in 300 ms pauses)...
alt_x_limit=10
# ... after this long a flood (some four cycles).
flood_time=9
flooders=()
trap 'for pid in "${flooders[@]}"; do kill "$pid" 2>/dev/null || true; done; tty_cleanup' EXIT

# Starts N clients of COUNT pipelined frequency writes each.
flood() {
    local clients=$1 count=$2 n
    flooders=()
    # Where this flood's part of the trace begins.
    flood_start=$(($(wc -l < "$trace") + 1))
    for ((n = 1; n <= clients; n++)); do
        rm -f "$tty_dir/flood$n.out"
        $client flood "$port" "$count" "F 7050000" > "$tty_dir/flood$n.out" &
        flooders+=($!)
    done
}
# The answers client N has had so far.
answered() { tail -n 1 "$tty_dir/flood$1.out" 2>/dev/null | sed -n 's/^answers //p'; }
# Waits until every client has had at least N answers.
wait_answers() {
    local want=$1 n waited=0 got
    for ((n = 1; n <= ${#flooders[@]}; n++)); do
        until got=$(answered "$n") && [ -n "$got" ] && ((got >= want)); do
            sleep 0.1
            waited=$((waited + 1))
            ((waited < 300)) || fail "client $n had ${got:-no} answers, waited for $want"
        done
    done
}
# While the clients push, for a few of the display's cycles: its polls of
# VFO B and memory keep going out between the clients' writes, and every
# client is served. Then Alt X: back at the menu within the limit.
leave_while_flooded() {
    local name=$1 pressed left poll polls n got
    wait_answers 1
    sleep "$flood_time"
    # The trace from the flood's first write to now.
    tail -n +"$flood_start" "$trace" | sed -n '/sent "FA00007050000;/,$p' > "$tty_dir/$name.trace"
    for poll in FB MR0000; do
        polls=$(grep -c "sent \"$poll;" "$tty_dir/$name.trace" || true)
        ((polls >= 2)) || fail "$name: $polls $poll polls went out in ${flood_time}s of flood"
    done
    for ((n = 1; n <= ${#flooders[@]}; n++)); do
        got=$(answered "$n")
        echo "$name: client $n had ${got:-no} answers in ${flood_time}s"
        [ -n "$got" ] && ((got >= 2)) || fail "$name: client $n was served ${got:-no} times"
    done
    pressed=$(date +%s%N)
    tty_keys M-x
    tty_wait "ALT X to Exit to Dos" 60
    left=$((($(date +%s%N) - pressed) / 1000000))
    echo "$name: Alt X acted after $left ms"
    ((left < alt_x_limit * 1000)) || fail "$name: Alt X acted after $left ms"
    # Every answer the clients had was an acknowledgement.
    for n in "${!flooders[@]}"; do
        kill "${flooders[$n]}" 2>/dev/null || true
        wait "${flooders[$n]}" 2>/dev/null || true
        ! grep '^odd' "$tty_dir/flood$((n + 1)).out" || fail "$name: client $((n + 1)) had odd answers"
    done
}

tty_start_shell 80 25
tty_run "$program --simulate --rigctld=127.0.0.1:$port --trace $trace --lock-dir $tty_dir"
tty_to_menu
tty_keys M-d
tty_wait "07.050.00 │  USB" 15

# One client, 300 lines at once.
flood 1 300
leave_while_flooded one_client

# Four clients, 256 lines each.
tty_keys M-d
tty_wait "07.050.00 │  USB" 15
flood 4 256
leave_while_flooded four_clients

# The clients gone, the radio answers as before.
answer=$($client ask "$port" f m)
[ "$answer" = $'7050000\nUSB|2400' ] || fail "after the flood, f m answered '$answer'"
tty_keys M-x
tty_expect_end 0

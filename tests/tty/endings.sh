#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A keyed transmitter is released on every ending. A control-port client
# keys the radio (`T 1`), reads it back (`t` gives 1) and stays connected;
# then the program ends: Alt X from the live display and from the menu,
# SIGTERM, SIGHUP and SIGINT in the live display, the terminal closed (the
# window in the live display, the session in the menu), a port failure (a
# flood that overflows the receive buffer with the status that reads T 1
# back, so the client gets no answer: the RX; must be out before the report
# waits for a key), SIGINT and SIGTERM during a memory read-out. For
# each, the bytes the simulated radio received (logged at the radio's end,
# since a pseudo-terminal's drain does not wait for the reader) end with RX;
# after the TX;, and the trace records that RX; and ends with its close line.
#
# The program runs as --simulate does for a user; a copy of it sits beside
# a ts440sim that starts the real simulator with the test's log options, so
# the whole chain (the simulator as the program's child, in the terminal the
# window closes) is the real one. Every run has its own TCP port, folder,
# lock folder and tmux server: the script runs beside the other tty tests.
set -euo pipefail
program=$1
shift
# Names given after the program: only those endings run.
only=("$@")
here=$(dirname "$0")
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
python=/usr/bin/python3
[ -x $python ] || { echo "$python is missing: skipped"; exit 77; }
simulator=$(cd "$(dirname "$program")" && pwd)/ts440sim
[ -x "$simulator" ] || { echo "no ts440sim beside $program"; exit 1; }

# The client: keys, optionally reads PTT back, then holds the connection
# until the program closes it (bounded). Its answers go to $2, one a line.
client_script='
import socket, sys
port, out, read_back = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
s = socket.create_connection(("127.0.0.1", port), timeout=30)
log = open(out, "w")
def ask(line):
    s.sendall(line)
    answer = b""
    while not answer.endswith(b"\n"):
        piece = s.recv(100)
        if not piece:
            return "(closed)"
        answer += piece
    return answer.decode().strip()
print(ask(b"T 1\n"), file=log, flush=True)
if read_back:
    print(ask(b"t\n"), file=log, flush=True)
s.settimeout(60)
try:
    while s.recv(100):
        pass
except OSError:
    pass
'

# The commands the radio received, one a line, without their ";" (CR and LF dropped).
received_commands() { tr -d '\r\n' < "$1" | tr ';' '\n'; }

# The log ends with RX;, and a TX; came before it.
expect_released() {
    local what=$1 log=$2 last
    [ -s "$log" ] || fail "$what: the radio received nothing"
    received_commands "$log" | grep -qx TX || fail "$what: the radio never got TX; ($(tail -c 80 "$log"))"
    last=$(received_commands "$log" | tail -n 1)
    [ "$last" = RX ] || fail "$what: the radio's last command was '$last;', not RX; (log ends: $(tail -c 80 "$log" | tr '\r' '|'))"
    tail -c 4 "$log" | cmp -s - <(printf 'RX;\r') || fail "$what: the log does not end with RX;"
    local after_tx
    after_tx=$(received_commands "$log" | sed -n '/^TX$/,$p' | grep -cx RX || true)
    ((after_tx >= 1)) || fail "$what: no RX; after the TX;"
}

# The trace holds the RX; sent and ends with the port's close.
expect_trace_closed() {
    local what=$1 trace=$2
    grep -qF 'sent "RX;\r"' "$trace" || fail "$what: the trace has no RX;"
    tail -n 1 "$trace" | grep -q ' close COM1$' || fail "$what: the trace ends with '$(tail -n 1 "$trace")'"
}

# One ending in a run of its own: a fresh shell, folder, port and radio.
# $1 the name, $2 the screen (menu, live-display, read-out), $3 the ending,
# $4 the simulator's extra options.
ending() (
    local name=$1 screen=$2 how=$3 sim_options=${4:-}
    . "$here/lib.sh"
    local bin=$tty_dir/bin locks=$tty_dir/locks
    mkdir -p "$bin" "$locks"
    cp "$program" "$bin/ts440ctl"
    printf '#!/bin/sh\nexec %q --received %q %s "$@"\n' "$simulator" "$tty_dir/received" "$sim_options" > "$bin/ts440sim"
    chmod +x "$bin/ts440sim"
    local port
    port=$(tty_free_port)

    tty_start_shell 80 25
    tty_run "$bin/ts440ctl --simulate --rigctld=127.0.0.1:$port --trace $tty_dir/trace --lock-dir $locks"
    tty_to_menu
    tty_wait_file "$tty_dir/received"
    local read_back=1
    [ "$how" = failure ] && read_back=0
    $python -c "$client_script" "$port" "$tty_dir/client.out" "$read_back" &
    local client=$!
    trap 'kill $client 2>/dev/null || true; tty_cleanup' EXIT
    local want=1
    [ "$read_back" = 1 ] && want=2
    # The read-back of T 1 is what fails: the report comes before any answer.
    [ "$how" = failure ] && want=0
    local waited=0
    while [ "$(cat "$tty_dir/client.out" 2>/dev/null | wc -l)" -lt "$want" ]; do
        sleep 0.1
        waited=$((waited + 1))
        ((waited < 200)) || fail "$name: the client got no answers ($(cat "$tty_dir/client.out" 2>/dev/null))"
    done
    if [ "$how" != failure ]; then
        [ "$(sed -n 1p "$tty_dir/client.out")" = "RPRT 0" ] || fail "$name: T 1 answered '$(sed -n 1p "$tty_dir/client.out")'"
    fi
    if [ "$read_back" = 1 ]; then
        [ "$(sed -n 2p "$tty_dir/client.out")" = 1 ] || fail "$name: t answered '$(sed -n 2p "$tty_dir/client.out")'"
    fi

    [ "$how" = failure ] && screen=menu
    case $screen in
        live-display)
            tty_keys M-d
            # A failing radio's live display fails at its first status.
            [ "$how" = failure ] || tty_wait "Transmitting" 15 ;;
        read-out)
            tty_keys M-m
            tty_wait "Reading Memory" 10 ;;
    esac
    local controller
    controller=$(tty_pid_of ts440ctl) || fail "$name: ts440ctl is not running"
    case $how in
        alt-x)
            [ "$screen" = live-display ] && { tty_keys M-x; tty_wait "ALT X to Exit to Dos" 10; }
            tty_keys M-x
            tty_expect_end 0 ;;
        TERM | HUP | INT)
            kill -s "$how" "$controller"
            tty_expect_end $((128 + $(kill -l "$how"))) ;;
        kill-window | kill-session)
            tty "$how" -t main
            tty_wait_no_processes ;;
        failure)
            # The first status reply and its flood overflow the buffer; the
            # release is due before the report waits for a key.
            tty_wait "Communication-buffer overflow" 15
            tty_wait "Hit any key to return to system" 5
            expect_released "$name, while the report waits" "$tty_dir/received"
            # Keys in the report's first moments count as typed before it.
            sleep 0.5
            tty_keys Space
            tty_expect_end 1 ;;
    esac
    expect_released "$name" "$tty_dir/received"
    expect_trace_closed "$name" "$tty_dir/trace"
    echo "$name: ok"
)

# The simulator's flood: the 6 bytes of the ID reply and their flood fit the
# 512-byte buffer, the 38 of a status reply (T 1's read-back) and theirs do
# not; unpaced, all of them are waiting at the read.
overflow="--flood 490 --no-pacing"

cases=(
    "alt-x-live-display live-display alt-x"
    "alt-x-menu menu alt-x"
    "sigterm-live-display live-display TERM"
    "sighup-live-display live-display HUP"
    "sigint-live-display live-display INT"
    "window-closed-live-display live-display kill-window"
    "session-closed-menu menu kill-session"
    "port-failure-live-display live-display failure"
    "sigint-read-out read-out INT"
    "sigterm-read-out read-out TERM"
)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Side by side, a few at a time: each waits mostly for the radio's pauses.
pids=()
names=()
for entry in "${cases[@]}"; do
    read -r name screen how <<< "$entry"
    if ((${#only[@]} > 0)) && ! printf '%s\n' "${only[@]}" | grep -qx "$name"; then continue; fi
    extra=
    [ "$how" = failure ] && extra=$overflow
    ending "$name" "$screen" "$how" "$extra" > "$logs/$name" 2>&1 &
    pids+=($!)
    names+=("$name")
    while (($(jobs -rp | wc -l) >= 4)); do sleep 0.2; done
done
failed=0
for index in "${!pids[@]}"; do
    wait "${pids[$index]}" || failed=1
done
for name in "${names[@]}"; do cat "$logs/$name"; done
[ "$failed" = 0 ] || { echo "FAILED: an ending lost the release (see above)" >&2; exit 1; }
echo "endings: ok"

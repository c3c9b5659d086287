# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for driving the real ts440ctl inside a private tmux server.
# Source it, then tty_start_shell; tty_run "COMMAND"; tty_wait TEXT;
# tty_keys KEYS...; expect_row N TEXT; tty_expect_end STATUS.

command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }

# Everything a script makes is its own, so the scripts can run side by side:
# the temporary directory (the pane's home and working directory), the tmux
# server's socket in it, the serial ports' lock folder (--lock-dir) in it,
# and the marker on the run's processes below.
tty_dir=$(mktemp -d)
tty_socket="$tty_dir/tmux.socket"
tty_locks="$tty_dir/locks"
mkdir "$tty_locks"
tty() { tmux -S "$tty_socket" -f /dev/null "$@"; }
tty_cleanup() {
    local shell_pid waited=0
    [ -z "${radio_pid:-}" ] || kill "$radio_pid" 2>/dev/null || true
    shell_pid=$(tty display-message -p -t main '#{pane_pid}' 2>/dev/null) || shell_pid=
    tty kill-server >/dev/null 2>&1 || true
    # The pane's shell may still be writing into the directory as it ends.
    while [ -n "$shell_pid" ] && kill -0 "$shell_pid" 2>/dev/null && ((waited < 50)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    rm -rf "$tty_dir" || true
}
trap tty_cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    echo "--- screen:" >&2
    tty capture-pane -p -t main >&2 || true
    exit 1
}

# Starts an interactive shell in an 80x25 pane (or a given size) inside $tty_dir.
tty_start_shell() {
    local width=${1:-80} height=${2:-25}
    tty new-session -d -s main -x "$width" -y "$height" -c "$tty_dir" "env -i PATH=$PATH HOME=$tty_dir HISTFILE= TERM=screen LANG=C.UTF-8 bash --norc --noprofile"
    tty set-option -g -t main status off >/dev/null
    tty set-option -g escape-time 0 >/dev/null
    tty resize-window -t main -x "$width" -y "$height" >/dev/null 2>&1 || true
    tty send-keys -t main "PS1='$ '" Enter
    tty_wait '$ '
}

tty_keys() { tty send-keys -t main "$@"; }
tty_screen() { tty capture-pane -p -t main; }
# Row N of the pane, 1-based.
tty_row() { tty_screen | sed -n "${1}p"; }

# Waits up to ${2:-10} s for the text to show anywhere on the pane.
tty_wait() {
    local text=$1 limit=${2:-10} waited=0
    until tty_screen | grep -qF -- "$text"; do
        sleep 0.1
        waited=$((waited + 1))
        ((waited < limit * 10)) || fail "waited ${limit}s for: $text"
    done
}

# Waits for a file to appear.
tty_wait_file() {
    local file=$1 limit=${2:-10} waited=0
    until [ -s "$file" ]; do
        sleep 0.1
        waited=$((waited + 1))
        ((waited < limit * 10)) || fail "waited ${limit}s for $file"
    done
}

expect_row() {
    local row=$1 expected=$2 actual
    actual=$(tty_row "$row")
    [ "${actual%"${actual##*[! ]}"}" = "$expected" ] || fail "row $row is '$actual', expected '$expected'"
}

# ---- Tools some scripts need.
# Skips the script (status 77) without each named tool; tty_need python3
# also sets $python.
tty_need() {
    local tool
    for tool in "$@"; do
        if [ "$tool" = python3 ]; then
            python=/usr/bin/python3
            [ -x $python ] || { echo "$python is missing: skipped"; exit 77; }
        else
            command -v "$tool" >/dev/null 2>&1 || { echo "$tool (libhamlib-utils) is not installed: skipped"; exit 77; }
        fi
    done
}
# A loopback TCP port nobody listens on now, from the kernel (needs python3).
tty_free_port() { $python -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts the simulated radio beside $program with the given options, on a
# pty of its own; it ends with the script. Sets $radio_pid and $device.
tty_start_radio() {
    "$(dirname "$program")/ts440sim" "$@" --path-file "$tty_dir/radio.path" --exit-with-parent \
        > /dev/null 2> "$tty_dir/radio.err" &
    radio_pid=$!
    tty_wait_file "$tty_dir/radio.path"
    device=$(cat "$tty_dir/radio.path")
}

# ---- Running the program and checking how it ended.
# Every process of a run carries this marker in its environment (the
# simulated radio inherits it), so the run's processes can be found and
# counted without looking at anybody else's.
# $BASHPID, not $$: a script may run several of these side by side in subshells.
tty_marker="TS440_TTY_TEST=$BASHPID-$RANDOM"

# The terminal's own modes as tmux sees them: alternate screen, cursor
# visibility, keypad modes and the like.
tty_modes() {
    tty display-message -p -t main \
        'alternate #{alternate_on} cursor #{cursor_flag} keypad #{keypad_flag} #{keypad_cursor_flag} insert #{insert_flag} wrap #{wrap_flag} mouse #{mouse_any_flag} origin #{origin_flag} scroll #{scroll_region_upper}-#{scroll_region_lower}'
}
# Starts "$@" in the pane with the marker; the shell records the line
# settings before and after, and the exit status. Earlier records are removed.
tty_run() {
    tty_modes_before=$(tty_modes)
    tty_keys "rm -f before after status; stty -g > before; $tty_marker $*; echo \$? > status; stty -g > after" Enter
}

# The pids of the run's live processes (zombies are gone as far as a
# terminal or a device is concerned, and are not counted).
tty_pids() {
    local environ pid
    for environ in $(grep -lsx -z -F "$tty_marker" /proc/[0-9]*/environ 2>/dev/null || true); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" != $$ ] || continue
        grep -qs '^State:[[:space:]]*Z' "/proc/$pid/status" && continue
        [ -e "/proc/$pid" ] && echo "$pid"
    done
    return 0
}

# The pid of the run's process with this command name (ts440ctl, ts440sim).
tty_pid_of() {
    local pid
    for pid in $(tty_pids); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && { echo "$pid"; return 0; }
    done
    return 1
}

# The pseudo-terminal the simulated radio serves on: its one /dev/pts entry.
tty_radio_device() {
    local pid fd target
    pid=$(tty_pid_of ts440sim) || fail "no simulated radio is running"
    for fd in /proc/"$pid"/fd/*; do
        target=$(readlink "$fd" 2>/dev/null) || continue
        case $target in /dev/pts/*) echo "$target"; return 0 ;; esac
    done
    fail "the simulated radio holds no pseudo-terminal"
}

# The pids of every process that holds the device open. One find over all
# the descriptors, not a readlink for each: this runs often, on busy machines.
tty_holders() {
    local device=$1
    { find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$device" 2>/dev/null || true; } |
        sed -n 's|^/proc/\([0-9]*\)/fd/.*|\1|p' | sort -u
    return 0
}

# Waits until the run has left no process behind.
tty_wait_no_processes() {
    local waited=0
    while [ -n "$(tty_pids)" ]; do
        sleep 0.1
        waited=$((waited + 1))
        ((waited < 50)) || fail "processes left behind: $(tty_pids | tr '\n' ' ')"
    done
}

# The end of a run: the exit status, the line settings and the pane's modes
# as before, no process left.
tty_expect_end() {
    local expected=$1 limit=${2:-10}
    tty_wait_file "$tty_dir/status" "$limit"
    [ "$(cat "$tty_dir/status")" = "$expected" ] || fail "exit status $(cat "$tty_dir/status"), expected $expected"
    tty_wait_file "$tty_dir/after"
    cmp -s "$tty_dir/before" "$tty_dir/after" ||
        fail "terminal modes changed: $(cat "$tty_dir/before") -> $(cat "$tty_dir/after")"
    [ "$(tty_modes)" = "$tty_modes_before" ] || fail "pane modes changed: $tty_modes_before -> $(tty_modes)"
    tty_wait_no_processes
}

# From the port question to the main menu, answering port 1.
tty_to_menu() {
    tty_wait "Which Com Port  1 or 2 ?" "${1:-10}"
    tty_keys 1 Enter
    tty_wait "Any Key to Continue" "${1:-10}"
    tty_keys Space
    tty_wait "ALT X to Exit to Dos" "${1:-10}"
}

# The pane's text and its cursor, to compare a screen before and after.
tty_view() {
    tty_screen
    tty display-message -p -t main '#{cursor_y},#{cursor_x}'
}

# Keeps the pane's text in $TS440_TTY_CAPTURES/NAME.txt when that is set.
tty_capture() {
    [ -z "${TS440_TTY_CAPTURES:-}" ] && return 0
    mkdir -p "$TS440_TTY_CAPTURES"
    tty_screen > "$TS440_TTY_CAPTURES/$1.txt"
}

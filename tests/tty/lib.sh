# Helpers for driving the real ts440ctl inside a private tmux server.
# Source it, then call tty_start "COMMAND"; tty_wait TEXT; tty_keys KEYS...; tty_row N.

command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }

tty_socket="ts440-$$-$RANDOM"
tty_dir=$(mktemp -d)
tty() { tmux -L "$tty_socket" -f /dev/null "$@"; }
tty_cleanup() {
    tty kill-server >/dev/null 2>&1 || true
    rm -rf "$tty_dir"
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
    tty new-session -d -s main -x "$width" -y "$height" -c "$tty_dir" "env -i PATH=$PATH HOME=$tty_dir TERM=screen LANG=C.UTF-8 bash --norc --noprofile"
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

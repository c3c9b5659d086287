#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the systemd unit names the
# installed program and passes systemd-analyze verify (when systemd's tools
# are there), the udev rule example names a unit whose device is a by-id
# path, and the installed program serves with no terminal.
set -euo pipefail
program=$1
build=$(cd "$(dirname "$program")" && pwd)
work=$(mktemp -d)
service=
trap '[ -z "$service" ] || kill "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
prefix=$work/prefix

cmake=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$build/CMakeCache.txt")
[ -x "$cmake" ] || cmake=cmake
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"

unit="$prefix/lib/systemd/system/ts440ctl@.service"
[ -f "$unit" ] || fail "no unit installed: $(cd "$prefix" && find . -type f)"
grep -qxF "ExecStart=$prefix/bin/ts440ctl --serve --com1 /dev/%I --lock-dir /run/lock \$TS440CTL_OPTIONS" "$unit" ||
    fail "the unit does not start the installed program: $(grep ExecStart "$unit")"
for line in DynamicUser=yes SupplementaryGroups=dialout Restart=on-failure; do
    grep -qxF "$line" "$unit" || fail "the unit has no $line"
done
if command -v systemd-analyze > /dev/null 2>&1; then
    systemd-analyze verify --man=no "$unit" > "$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
    [ ! -s "$work/verify" ] || fail "systemd-analyze verify says: $(cat "$work/verify")"
else
    echo "systemd-analyze is not installed: the unit was not verified"
fi

rule="$prefix/share/doc/ts440ctl/examples/99-ts440ctl.rules"
[ -f "$rule" ] || fail "no udev rule example installed"
wanted=$(sed -n 's/.*ENV{SYSTEMD_WANTS}+="\([^"]*\)".*/\1/p' "$rule")
[ -n "$wanted" ] && grep -qF 'TAG+="systemd"' "$rule" || fail "the rule starts no unit: $(grep -v '^#' "$rule")"
if command -v systemd-escape > /dev/null 2>&1; then
    device=$(systemd-escape --unescape --instance "$wanted")
    [[ $device == serial/by-id/usb-* ]] || fail "the rule's unit is for /dev/$device, not a by-id name"
fi
for page in ts440ctl ts440sim ts440mem; do
    [ -f "$prefix/share/man/man1/$page.1" ] || fail "the $page manual page is not installed"
done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/locks"
setsid "$prefix/bin/ts440ctl" --serve --simulate --rigctld="127.0.0.1:$port" --lock-dir "$work/locks" \
    < /dev/null > "$work/out" 2> "$work/log" &
service=$!
for _ in $(seq 100); do grep -q "identified:" "$work/log" && break; sleep 0.05; done
grep -q "identified: a Kenwood TS-440S on COM1" "$work/log" || fail "the installed service did not identify: $(cat "$work/log")"
kill -TERM "$service"
got=0
wait "$service" || got=$?
service=
[ "$got" = 0 ] || fail "the installed service exited $got after SIGTERM: $(cat "$work/log")"
[ ! -s "$work/out" ] || fail "the service wrote to stdout: $(cat "$work/out")"
echo "install_unit: ok"
